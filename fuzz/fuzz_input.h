// Helpers shared by the fuzz targets: the entry point libFuzzer calls and a
// reader that splits one input into the pieces a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace velmora::fuzz {

// Takes bytes from the front of the input; past its end, takes nothing.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : rest_(data, size) {}
    uint8_t byte() {
        if (rest_.empty()) return 0;
        uint8_t b = rest_.front();
        rest_ = rest_.subspan(1);
        return b;
    }
    uint16_t be16() { return uint16_t(byte() << 8 | byte()); }
    std::span<const uint8_t> take(size_t n) {
        n = n < rest_.size() ? n : rest_.size();
        auto part = rest_.first(n);
        rest_ = rest_.subspan(n);
        return part;
    }
    std::span<const uint8_t> rest() const { return rest_; }
    bool empty() const { return rest_.empty(); }

private:
    std::span<const uint8_t> rest_;
};

}  // namespace velmora::fuzz
