// The shape of every command the simulated recorder answers: which way its data go and
// which CDB field says how many bytes. A transport that is not told the direction (a
// target's ring, which carries only the CDB and the buffers) takes it from here rather
// than guessing: a wrong guess hands the recorder zeros with no error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/recorder.h"

namespace velmora::sim {

struct CommandShape {
    DataDirection direction = DataDirection::None;
    uint8_t lengthOffset = 0;   // first byte of the length field in the CDB (0: no data)
    uint8_t lengthWidth = 0;    // its width in bytes, big-endian
    uint32_t unit = 1;          // bytes per count: 1 for lengths, 2048 for blocks, 0 when the sector
                                // size depends on other fields (READ CD)
};

// The CDB length of an operation code's group (SPC-4 4.2.5.1): 6, 10, 12 or 16 bytes.
// Reserved and vendor groups: 6.
size_t cdbLengthOfGroup(uint8_t opcode);

// The shape of `opcode`, or nothing when the recorder does not know the command.
std::optional<CommandShape> commandShape(uint8_t opcode);

// Bytes the CDB asks to move, when its length field alone says so.
std::optional<uint32_t> expectedBytes(const CommandShape& shape, std::span<const uint8_t> cdb);

}  // namespace velmora::sim
