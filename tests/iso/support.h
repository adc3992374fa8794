// Helpers of the image builder tests: scratch folders, local files with known
// contents, image sectors, and running the independent ISO readers.
#pragma once

#include "tests/support/shell.h"

#include <cstdint>
#include <string>

#include "iso/local_time.h"

namespace velmora::iso::test {

// A fresh folder below the build tree, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
    // Writes `bytes` bytes of the pattern of `relative` (folders made as needed); returns the path.
    std::string file(const std::string& relative, size_t bytes) const;
    std::string folder(const std::string& relative) const;

private:
    std::string path_;
};

// Bytes that differ from file to file and from offset to offset.
std::string patternBytes(const std::string& seed, size_t bytes);
std::string readAll(const std::string& path);
void writeAll(const std::string& path, const std::string& bytes);

// Sector `n` (2048 bytes) of an image file; empty past its end.
std::string sector(const std::string& image, int64_t n);
inline uint32_t le32(const std::string& s, size_t at) {
    auto b = [&](size_t i) { return uint32_t(uint8_t(s[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
inline uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

// The same moment for every build of a test.
LocalTime fixedTime();

using RunResult = velmora::testing::ShellResult;
inline RunResult run(const std::string& command) { return velmora::testing::runShell(command); }
std::string shellQuoted(const std::string& text);
// True when `tool` can be run; tests that need it fail with a message naming it otherwise.
bool haveTool(const std::string& tool);

}  // namespace velmora::iso::test
