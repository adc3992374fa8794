/*
 * Maps disc blocks to byte offsets in an ordinary file and moves whole buffers with positioned
 * reads and writes, so no file position is shared between calls. Interrupted or partial transfers
 * are continued until done. A system error ends in fail(), which builds its message from errno and
 * therefore must run before another call changes it.
 */
#include "sim/data_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/failure.h"

namespace velmora::sim {

DataFile::DataFile(const std::string& path) : path_(path) {
    // O_NONBLOCK keeps the open from waiting on something like a FIFO, which the fstat check below
    // then rejects.
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        readOnly_ = true;
    }
    if (fd_ < 0)
        raise(errno == ENOENT ? kFileNotFound : kPathFileAccess, "sim disc",
              "cannot open disc data file " + path + ": " + std::strerror(errno));
    struct stat st {};
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        raise(kPathFileAccess, "sim disc", "disc data file " + path + " is not an ordinary file");
    }
}

DataFile::~DataFile() {
    if (ownsFd_ && fd_ >= 0) ::close(fd_);
}

void DataFile::fail(const char* what) const {
    raise(kPathFileAccess, "sim disc", std::string("cannot ") + what + " disc data file " + path_ + ": " +
                                           std::strerror(errno));
}

void DataFile::write(int32_t lba, std::span<const uint8_t> bytes) {
    // Widened before multiplying: block 4173823 starts at byte 8547989504, which needs more than
    // 32 bits.
    off_t at = off_t(lba) * kBlockSize;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, at + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        // A zero return sets no errno; without this, fail() would report a stale error.
        if (n == 0) errno = ENOSPC;
        if (n <= 0) fail("write");
        done += size_t(n);
    }
}

size_t DataFile::read(int32_t lba, std::span<uint8_t> out) {
    off_t at = off_t(lba) * kBlockSize;
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, at + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("read");
        if (n == 0) break;  // the file ends here
        done += size_t(n);
    }
    return done;
}

void DataFile::zero(int32_t lba, int32_t blocks) {
    // One shared buffer of 64 blocks serves all calls: 150 blocks go out as 64, 64 and 22.
    static const std::vector<uint8_t> zeros(64 * kBlockSize, 0);
    while (blocks > 0) {
        int32_t n = blocks < 64 ? blocks : 64;
        write(lba, std::span<const uint8_t>(zeros.data(), size_t(n) * kBlockSize));
        lba += n;
        blocks -= n;
    }
}

void DataFile::truncate(int64_t bytes) {
    if (::ftruncate(fd_, off_t(bytes)) != 0) fail("truncate");
}

void DataFile::sync() {
    if (::fsync(fd_) != 0) fail("sync");
}

FileStamp fileStamp(const std::string& path) {
    struct stat st {};
    // Any stat failure gives the empty stamp, whose size of -1 no real file has.
    if (::stat(path.c_str(), &st) != 0) return {};
    return {uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
            int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace velmora::sim
