// POSIX side of writing an image: open flags, write, copy_file_range.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/failure.h"
#include "iso/image_output.h"

namespace velmora::iso {

namespace {
constexpr const char* kSource = "clsISO9660Writer.CreateISO";
constexpr size_t kBufferBytes = size_t(1) << 20;
// Below this a read into the buffer costs fewer calls than a kernel copy, which needs the buffer flushed first.
constexpr int64_t kKernelCopyFrom = int64_t(256) << 10;
// The disk writes while we copy: writeback is started after every this much.
constexpr int64_t kWritebackEvery = int64_t(16) << 20;
}  // namespace

ImageOutput::ImageOutput(const std::string& path) : file_(path, kSource), buffer_(kBufferBytes) {}

void ImageOutput::fail(const char* what) {
    std::string reason = std::strerror(errno);
    raise(kPathFileAccess, kSource, std::string(what) + " image file " + file_.target() + ": " + reason);
}

void ImageOutput::flush() {
    if (used_ > 0) file_.write(buffer_.data(), used_);
    used_ = 0;
    keepWritebackGoing();
}

void ImageOutput::keepWritebackGoing() {
    if (position_ - writebackAt_ < kWritebackEvery) return;
    file_.startWriteback();
    writebackAt_ = position_;
}

void ImageOutput::write(const uint8_t* data, size_t length) {
    if (length == 0) return;
    position_ += int64_t(length);
    if (length >= buffer_.size()) {
        flush();
        file_.write(data, length);
        return;
    }
    if (used_ + length > buffer_.size()) flush();
    std::memcpy(buffer_.data() + used_, data, length);
    used_ += length;
}

void ImageOutput::writeZeros(size_t length) {
    while (length > 0) {
        if (used_ == buffer_.size()) flush();
        size_t piece = std::min(length, buffer_.size() - used_);
        std::memset(buffer_.data() + used_, 0, piece);
        used_ += piece;
        position_ += int64_t(piece);
        length -= piece;
    }
}

// The kernel copies between the files without passing the data through us.
// Returns false when it cannot be used for this pair of files.
bool ImageOutput::copyInKernel(int in, int64_t& remaining) {
    while (remaining > 0) {
        ssize_t done = ::copy_file_range(in, nullptr, file_.fd(), nullptr, size_t(remaining), 0);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                         errno == EBADF || errno == EPERM)) {
            kernelCopyWorks_ = false;
            return false;
        }
        if (done < 0 && errno == EIO) return false;  // unreadable: the caller fills up with zeros
        if (done < 0) fail("cannot write");
        if (done == 0) return true;  // the file ended early
        remaining -= done;
        position_ += done;
        keepWritebackGoing();
    }
    return true;
}

bool ImageOutput::copyThroughBuffer(int in, int64_t& remaining) {
    while (remaining > 0) {
        if (used_ == buffer_.size()) flush();
        size_t want = size_t(std::min<int64_t>(remaining, int64_t(buffer_.size() - used_)));
        ssize_t got = ::read(in, buffer_.data() + used_, want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        used_ += size_t(got);
        position_ += got;
        remaining -= got;
    }
    return true;
}

namespace {

// A local file open for copying; closed however the copy ends (a full disk raises).
struct OpenInput {
    explicit OpenInput(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~OpenInput() {
        if (fd >= 0) ::close(fd);
    }
    OpenInput(const OpenInput&) = delete;
    OpenInput& operator=(const OpenInput&) = delete;
    const int fd;
};

}  // namespace

std::string ImageOutput::copyFrom(const std::string& localPath, int64_t length) {
    int64_t remaining = length;
    std::string problem;
    // Non-blocking, so that a pipe put in the file's place cannot stall the build.
    const OpenInput input(localPath);
    const int in = input.fd;
    struct stat st {};
    if (in < 0) {
        problem = std::string("cannot be read: ") + std::strerror(errno);
    } else if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "is no longer a regular file";
    } else {
        if (int64_t(st.st_size) != length)
            problem = "is " + std::to_string(st.st_size) + " bytes long, not the " + std::to_string(length) +
                      " recorded when it was added";
        bool ok = false;
        if (kernelCopyWorks_ && length >= kKernelCopyFrom) {
            ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
            flush();
            ok = copyInKernel(in, remaining);
            if (!kernelCopyWorks_) ok = copyThroughBuffer(in, remaining);
        } else {
            ok = copyThroughBuffer(in, remaining);
        }
        if (!ok && problem.empty()) problem = std::string("could not be read to its end: ") + std::strerror(errno);
    }
    if (remaining > 0) {
        if (problem.empty()) problem = "ended " + std::to_string(remaining) + " bytes early";
        writeZeros(size_t(remaining));
    }
    return problem;
}

void ImageOutput::close() {
    flush();
    file_.commit();
}

}  // namespace velmora::iso
