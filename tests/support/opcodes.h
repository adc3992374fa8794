// The operation codes of the drive commands that tests look for in a recorder's
// command log, written from the MMC and SPC command tables (not from our own
// command code, so that a wrong opcode there shows).
#pragma once

#include <cstdint>

namespace velmora::testing::opcodes {

inline constexpr uint8_t kOpTestUnitReady = 0x00;
inline constexpr uint8_t kOpInquiry = 0x12;
inline constexpr uint8_t kOpStartStopUnit = 0x1B;
inline constexpr uint8_t kOpPreventAllow = 0x1E;
inline constexpr uint8_t kOpReadCapacity = 0x25;
inline constexpr uint8_t kOpWrite10 = 0x2A;
inline constexpr uint8_t kOpSynchronizeCache = 0x35;
inline constexpr uint8_t kOpReadTOC = 0x43;
inline constexpr uint8_t kOpGetConfiguration = 0x46;
inline constexpr uint8_t kOpEventStatus = 0x4A;
inline constexpr uint8_t kOpReadDiscInformation = 0x51;
inline constexpr uint8_t kOpModeSelect10 = 0x55;
inline constexpr uint8_t kOpModeSense10 = 0x5A;
inline constexpr uint8_t kOpCloseTrackSession = 0x5B;
inline constexpr uint8_t kOpReadBufferCapacity = 0x5C;
inline constexpr uint8_t kOpReadDiscStructure = 0xAD;

}  // namespace velmora::testing::opcodes
