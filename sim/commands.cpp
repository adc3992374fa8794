#include "sim/commands.h"

namespace velmora::sim {

size_t cdbLengthOfGroup(uint8_t opcode) {
    switch (opcode >> 5) {
        case 1: case 2: return 10;
        case 4: return 16;
        case 5: return 12;
        default: return 6;
    }
}

std::optional<CommandShape> commandShape(uint8_t opcode) {
    constexpr DataDirection N = DataDirection::None, In = DataDirection::ToHost, Out = DataDirection::ToDevice;
    // opcode, direction, length field offset and width, unit (SPC-4 and MMC-6 command descriptions)
    static const struct { uint8_t op; CommandShape shape; } kShapes[] = {
        {0x00, {N, 0, 0, 1}},      // TEST UNIT READY
        {0x03, {In, 4, 1, 1}},     // REQUEST SENSE
        {0x12, {In, 3, 2, 1}},     // INQUIRY
        {0x15, {Out, 4, 1, 1}},    // MODE SELECT(6)
        {0x1A, {In, 4, 1, 1}},     // MODE SENSE(6)
        {0x1B, {N, 0, 0, 1}},      // START STOP UNIT
        {0x1E, {N, 0, 0, 1}},      // PREVENT ALLOW MEDIUM REMOVAL
        {0x25, {In, 0, 0, 8}},     // READ CAPACITY: always 8 bytes
        {0x28, {In, 7, 2, 2048}},  // READ(10)
        {0x2A, {Out, 7, 2, 2048}}, // WRITE(10)
        {0x35, {N, 0, 0, 1}},      // SYNCHRONIZE CACHE
        {0x43, {In, 7, 2, 1}},     // READ TOC/PMA/ATIP
        {0x46, {In, 7, 2, 1}},     // GET CONFIGURATION
        {0x4A, {In, 7, 2, 1}},     // GET EVENT STATUS NOTIFICATION
        {0x51, {In, 7, 2, 1}},     // READ DISC INFORMATION
        {0x52, {In, 7, 2, 1}},     // READ TRACK INFORMATION
        {0x55, {Out, 7, 2, 1}},    // MODE SELECT(10)
        {0x5A, {In, 7, 2, 1}},     // MODE SENSE(10)
        {0x5B, {N, 0, 0, 1}},      // CLOSE TRACK/SESSION
        {0x5C, {In, 7, 2, 1}},     // READ BUFFER CAPACITY
        {0x5D, {Out, 6, 3, 1}},    // SEND CUE SHEET
        {0xA1, {N, 0, 0, 1}},      // BLANK
        {0xA8, {In, 6, 4, 2048}},  // READ(12)
        {0xAD, {In, 8, 2, 1}},     // READ DISC STRUCTURE
        {0xBB, {N, 0, 0, 1}},      // SET CD SPEED
        {0xBE, {In, 6, 3, 0}},     // READ CD: blocks of a size byte 9 chooses
    };
    for (const auto& row : kShapes)
        if (row.op == opcode) return row.shape;
    return std::nullopt;
}

std::optional<uint32_t> expectedBytes(const CommandShape& shape, std::span<const uint8_t> cdb) {
    if (shape.direction == DataDirection::None) return 0;
    if (shape.unit == 0) return std::nullopt;
    if (shape.lengthWidth == 0) return shape.unit;
    if (size_t(shape.lengthOffset) + shape.lengthWidth > cdb.size()) return std::nullopt;
    uint64_t count = 0;
    for (uint8_t i = 0; i < shape.lengthWidth; ++i) count = count << 8 | cdb[shape.lengthOffset + i];
    uint64_t bytes = count * shape.unit;
    if (bytes > UINT32_MAX) return std::nullopt;
    return uint32_t(bytes);
}

}  // namespace velmora::sim
