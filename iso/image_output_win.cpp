// Windows side of writing an image: the local files read through the C runtime's descriptors,
// opened by their wide names.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/utf16_win.h"
#include "iso/image_output.h"

namespace velmora::iso {

long ImageOutput::readSome(int in, uint8_t* into, size_t want) {
    // _read takes an unsigned count and returns an int; the cap of 2^30 keeps a large size_t from
    // being truncated and the result from turning negative.
    return ::_read(in, into, unsigned(std::min<size_t>(want, 1u << 30)));
}

int ImageOutput::openInput(const std::string& localPath, int64_t& size, std::string& problem) {
    const int in = ::_wopen(toUtf16(localPath).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (in < 0) {
        problem = std::string("cannot be read: ") + std::strerror(errno);
        return -1;
    }
    struct _stati64 st {};
    if (::_fstati64(in, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        problem = "is no longer a regular file";
        ::_close(in);
        return -1;
    }
    size = int64_t(st.st_size);
    return in;
}

bool ImageOutput::copyInput(int in, int64_t& remaining) { return copyThroughBuffer(in, remaining); }

void ImageOutput::closeInput(int in) { ::_close(in); }

}  // namespace velmora::iso
