// A 64-bit digest of a run of bytes (FNV-1a): what a verify compares a read-back against.
#pragma once

#include <cstdint>
#include <span>

namespace velmora::control {

inline uint64_t digestOf(std::span<const uint8_t> data) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : data) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

}  // namespace velmora::control
