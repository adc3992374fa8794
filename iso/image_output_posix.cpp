// POSIX side of writing an image: open flags, read, copy_file_range.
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
// Below this a read into the buffer costs fewer calls than a kernel copy, which needs the buffer flushed first.
constexpr int64_t kKernelCopyFrom = int64_t(256) << 10;
}  // namespace

long ImageOutput::readSome(int in, uint8_t* into, size_t want) {
    for (;;) {
        const ssize_t got = ::read(in, into, want);
        if (got >= 0 || errno != EINTR) return long(got);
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

// Non-blocking, so that a pipe put in the file's place cannot stall the build.
int ImageOutput::openInput(const std::string& localPath, int64_t& size, std::string& problem) {
    const int in = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (in < 0) {
        problem = std::string("cannot be read: ") + std::strerror(errno);
        return -1;
    }
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "is no longer a regular file";
        ::close(in);
        return -1;
    }
    size = int64_t(st.st_size);
    return in;
}

bool ImageOutput::copyInput(int in, int64_t& remaining) {
    if (!kernelCopyWorks_ || remaining < kKernelCopyFrom) return copyThroughBuffer(in, remaining);
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    flush();
    const bool ok = copyInKernel(in, remaining);
    return kernelCopyWorks_ ? ok : copyThroughBuffer(in, remaining);
}

void ImageOutput::closeInput(int in) { ::close(in); }

}  // namespace velmora::iso
