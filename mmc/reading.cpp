/*
 * Packs a block address and count big-endian into a ten-byte command, then sends it with the
 * caller's buffer.
 */
#include "mmc/reading.h"

#include "common/bytes.h"

namespace velmora::mmc {

namespace {

constexpr uint8_t kOpRead10 = 0x28;
constexpr size_t kLBAOffset = 2;     // bytes 2-5
constexpr size_t kBlocksOffset = 7;  // bytes 7-8
constexpr int32_t kMaxBlocks = 0xFFFF;

}  // namespace

Command buildRead10(int32_t LBA, int32_t Blocks) {
    Command c = newCommand("READ(10)", kOpRead10, 10);
    bytes::putBe32(&c.cdb[kLBAOffset], uint32_t(checkedField(LBA, INT32_MAX, c.name, "block address")));
    bytes::putBe16(&c.cdb[kBlocksOffset], uint16_t(checkedField(Blocks, kMaxBlocks, c.name, "block count")));
    // Widened to 64 bits before multiplying; the largest count, 65535 blocks, gives 134215680
    // bytes.
    c.transferLength = checkedField(int64_t(Blocks) * kUserDataBlock, INT32_MAX, c.name, "data length");
    return c;
}

transport::Reply ReadBlocks(transport::Drive& drive, int32_t LBA, int32_t Blocks, std::span<uint8_t> Buffer) {
    // A count of 0 gets no shortcut here, unlike in Write10.
    return send(drive, buildRead10(LBA, Blocks), Buffer);
}

}  // namespace velmora::mmc
