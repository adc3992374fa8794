// The image file being written: one forward pass, header pieces buffered,
// file data copied from the local files. It is written beside the output and
// takes the output's name only when closed, complete and on disk; until then
// an old image stays as it was, and an image not closed is never seen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/safe_file.h"

namespace velmora::iso {

class ImageOutput {
public:
    // Starts the new image; raises 75 naming the output when it cannot be, or
    // when something other than an ordinary file stands in the output's place.
    explicit ImageOutput(const std::string& path);
    ImageOutput(const ImageOutput&) = delete;
    ImageOutput& operator=(const ImageOutput&) = delete;

    void write(const uint8_t* data, size_t length);
    void write(const std::vector<uint8_t>& bytes) { write(bytes.data(), bytes.size()); }
    void writeZeros(size_t length);

    // Appends exactly `length` bytes of the local file: a longer file is cut, a
    // shorter or unreadable one is filled up with zeros. Returns an empty text
    // when the file gave exactly `length` bytes, else what went wrong.
    std::string copyFrom(const std::string& localPath, int64_t length);

    // Bytes written so far, buffered ones included.
    int64_t position() const { return position_; }
    // Writes what is buffered and puts the image in the output's place; raises
    // 75 on failure, leaving the output as it was.
    void close();

private:
    void flush();
    void keepWritebackGoing();
    [[noreturn]] void fail(const char* what);
    // The system's side (image_output_posix.cpp, image_output_win.cpp): the local file opened
    // for reading (its descriptor and size, or -1 with `problem` set), copied, closed.
    static int openInput(const std::string& localPath, int64_t& size, std::string& problem);
    bool copyInput(int in, int64_t& remaining);
    static void closeInput(int in);
    bool copyInKernel(int in, int64_t& remaining);
    bool copyThroughBuffer(int in, int64_t& remaining);
    // Reads up to `want` bytes of the descriptor `in`: the count, 0 at its end, negative on an error.
    static long readSome(int in, uint8_t* into, size_t want);

    SafeFile file_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    int64_t position_ = 0;
    int64_t writebackAt_ = 0;  // position of the last writeback started
    bool kernelCopyWorks_ = true;
};

}  // namespace velmora::iso
