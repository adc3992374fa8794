// Writing an image, whatever the system: the buffer, zeros, the copy through the buffer.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/failure.h"
#include "iso/image_output.h"

namespace velmora::iso {

namespace {
constexpr const char* kSource = "clsISO9660Writer.CreateISO";
constexpr size_t kBufferBytes = size_t(1) << 20;
// The disk writes while we copy: writeback is started after every this much.
constexpr int64_t kWritebackEvery = int64_t(16) << 20;
}  // namespace

ImageOutput::ImageOutput(const std::string& path) : file_(path, kSource), buffer_(kBufferBytes) {}

void ImageOutput::fail(const char* what) {
    // Taken before the message is built, because the string work or target() could overwrite
    // errno.
    std::string reason = std::strerror(errno);
    raise(kPathFileAccess, kSource, std::string(what) + " image file " + file_.target() + ": " + reason);
}

// Leaves position_ alone, since buffered bytes were counted when they entered the buffer.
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
    // A piece as large as the buffer goes straight to the file, but only after the flush, so that
    // earlier bytes stay ahead of it.
    if (length >= buffer_.size()) {
        flush();
        file_.write(data, length);
        return;
    }
    // With 1,048,000 bytes held, 2,048 more would pass 1,048,576, so the buffer is emptied first;
    // a piece that gets here is shorter than the buffer and then fits.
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

bool ImageOutput::copyThroughBuffer(int in, int64_t& remaining) {
    while (remaining > 0) {
        if (used_ == buffer_.size()) flush();
        size_t want = size_t(std::min<int64_t>(remaining, int64_t(buffer_.size() - used_)));
        const long got = readSome(in, buffer_.data() + used_, want);
        // End of file counts as success and leaves `remaining` above zero for copyFrom to notice;
        // false means a read error, with errno telling which.
        if (got <= 0) return got == 0;
        used_ += size_t(got);
        position_ += got;
        remaining -= got;
    }
    return true;
}

std::string ImageOutput::copyFrom(const std::string& localPath, int64_t length) {
    int64_t remaining = length;
    std::string problem;
    int64_t size = 0;
    const int in = openInput(localPath, size, problem);
    if (in >= 0) {
        // Closed however the copy ends: a full disk under the image raises.
        struct Closer {
            int fd;
            ~Closer() { closeInput(fd); }
        } closer{in};
        // A wrong length is noted but the copy goes on; `remaining` started at `length`, so a
        // longer file is cut there.
        if (size != length)
            problem = "is " + std::to_string(size) + " bytes long, not the " + std::to_string(length) +
                      " recorded when it was added";
        if (!copyInput(in, remaining) && problem.empty())
            problem = std::string("could not be read to its end: ") + std::strerror(errno);
    }
    // Also reached when the file never opened, with `remaining` still the full length. If 3,000 of
    // 5,000 bytes came, 2,000 zeros follow, so position() still advances by exactly `length`.
    if (remaining > 0) {
        if (problem.empty()) problem = "ended " + std::to_string(remaining) + " bytes early";
        writeZeros(size_t(remaining));
    }
    return problem;
}

// The flush has to come first, or the buffered tail would be missing from the file that commit()
// puts in place.
void ImageOutput::close() {
    flush();
    file_.commit();
}

}  // namespace velmora::iso
