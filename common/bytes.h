// Byte order of wire and disc formats: MMC fields are big-endian, ECMA-119
// fields are little-endian, big-endian or both (7.2.3 / 7.3.3: LSB first, then MSB).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::bytes {

inline uint16_t getBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t getBe24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t getBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t getLe16(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }
inline uint32_t getLe32(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

inline void putBe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void putBe24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 16); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v); }
inline void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline void putLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void putLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
// Both-byte orders: the little-endian copy first, then the big-endian one.
inline void putBoth16(uint8_t* p, uint16_t v) { putLe16(p, v); putBe16(p + 2, v); }
inline void putBoth32(uint8_t* p, uint32_t v) { putLe32(p, v); putBe32(p + 4, v); }

}  // namespace velmora::bytes
