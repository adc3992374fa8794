// Reading user data back from a disc: READ(10) of 2048-byte blocks.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "mmc/command.h"

namespace velmora::mmc {

inline constexpr int32_t kUserDataBlock = 2048;

// READ(10) of `Blocks` blocks from `LBA`; the transfer is Blocks x 2048 bytes.
Command buildRead10(int32_t LBA, int32_t Blocks);

// Reads `Blocks` blocks from `LBA` into `Buffer` (at least Blocks x 2048 bytes).
[[nodiscard]] transport::Reply ReadBlocks(transport::Drive& drive, int32_t LBA, int32_t Blocks, std::span<uint8_t> Buffer);

}  // namespace velmora::mmc
