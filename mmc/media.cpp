/*
 * Asks a drive about its disc and its features by building MMC command blocks and sending them.
 * Each query has a pure builder, which fills the command bytes, the transfer length and in some
 * cases a longer timeout, and a thin function that hands the result to send together with the
 * caller's buffer. Those functions return what send reports and leave the answer undecoded;
 * ReadCapacity is the exception, as it owns its buffer and turns the answer into a byte count. No
 * state is kept here between calls.
 */
#include "mmc/media.h"

#include <array>

#include "common/bytes.h"

namespace velmora::mmc {

namespace {

// Operation codes (MMC).
constexpr uint8_t kOpReadCapacity = 0x25;
constexpr uint8_t kOpReadTOC = 0x43;
constexpr uint8_t kOpGetConfiguration = 0x46;
constexpr uint8_t kOpReadDiscInformation = 0x51;
constexpr uint8_t kOpReadTrackInformation = 0x52;
constexpr uint8_t kOpReadDiscStructure = 0xAD;

// Largest value a two-byte allocation length can hold.
constexpr int32_t kMax16 = 0xFFFF;
// READ TOC and READ TRACK INFORMATION do not use this and keep the timeout newCommand gives them.
constexpr int32_t kLongerTimeoutSeconds = 10;

// READ TOC/PMA/ATIP.
constexpr size_t kTocMSFOffset = 1;
constexpr uint8_t kTocMSF = 0x02;
constexpr size_t kTocFormatOffset = 2;
constexpr size_t kTocNumberOffset = 6;
constexpr size_t kTocAllocationOffset = 7;          // bytes 7-8

// READ DISC INFORMATION.
constexpr size_t kDiscInfoAllocationOffset = 7;     // bytes 7-8

// READ TRACK INFORMATION.
constexpr size_t kTrackAddressTypeOffset = 1;
constexpr size_t kTrackNumberOffset = 2;            // bytes 2-5
constexpr size_t kTrackAllocationOffset = 7;        // bytes 7-8

// READ CAPACITY: answer bytes 0-3 last logical block address.
constexpr int32_t kCapacityAnswerLength = 8;
constexpr size_t kLastLBAOffset = 0;
constexpr double kBlockBytes = 2048.0;

// GET CONFIGURATION.
constexpr size_t kConfigRequestTypeOffset = 1;
constexpr size_t kConfigStartingFeatureOffset = 2;  // bytes 2-3
constexpr size_t kConfigAllocationOffset = 7;       // bytes 7-8

// READ DISC STRUCTURE.
constexpr size_t kStructureAddressOffset = 2;       // bytes 2-5
constexpr size_t kStructureLayerOffset = 6;
constexpr size_t kStructureFormatOffset = 7;
constexpr size_t kStructureAllocationOffset = 8;    // bytes 8-9

// Shared by the builders whose command carries an allocation length. The limit goes to
// checkedField before the cast, because uint16_t alone would turn 65536 into 0. The offset is a
// parameter since the field starts at byte 7 in the 10-byte commands and at byte 8 in the 12-byte
// one.
void putLength(Command& c, size_t offset, int32_t n) {
    bytes::putBe16(&c.cdb[offset], uint16_t(checkedField(n, kMax16, c.name, "allocation length")));
}

}  // namespace

Command buildReadTOC(uint8_t Format, bool MSF, uint8_t Number, int32_t n) {
    Command c = newCommand("READ TOC/PMA/ATIP", kOpReadTOC, 10);
    // The flag selects minutes, seconds and frames in the answer instead of block addresses;
    // GetDiscManufacturer needs it to read the lead-in start.
    c.cdb[kTocMSFOffset] = MSF ? kTocMSF : 0;
    c.cdb[kTocFormatOffset] = Format;
    c.cdb[kTocNumberOffset] = Number;
    putLength(c, kTocAllocationOffset, n);
    c.transferLength = n;
    return c;
}

Command buildReadDiscInformation(int32_t n) {
    Command c = newCommand("READ DISC INFORMATION", kOpReadDiscInformation, 10);
    putLength(c, kDiscInfoAllocationOffset, n);
    c.transferLength = n;
    c.timeoutSeconds = kLongerTimeoutSeconds;
    return c;
}

Command buildReadTrackInformation(uint8_t AddressType, uint32_t Number, int32_t n) {
    Command c = newCommand("READ TRACK INFORMATION", kOpReadTrackInformation, 10);
    c.cdb[kTrackAddressTypeOffset] = AddressType;
    // Big-endian over bytes 2-5: number 258 is stored as 00 00 01 02.
    bytes::putBe32(&c.cdb[kTrackNumberOffset], Number);
    putLength(c, kTrackAllocationOffset, n);
    c.transferLength = n;
    return c;
}

// This command has no allocation length field, so the transfer is fixed at the 8 bytes of its
// answer.
Command buildReadCapacity() {
    Command c = newCommand("READ CAPACITY", kOpReadCapacity, 10);
    c.transferLength = kCapacityAnswerLength;
    c.timeoutSeconds = kLongerTimeoutSeconds;
    return c;
}

Command buildGetConfiguration(uint16_t StartingFeature, uint8_t RequestType, int32_t n) {
    Command c = newCommand("GET CONFIGURATION", kOpGetConfiguration, 10);
    c.cdb[kConfigRequestTypeOffset] = RequestType;
    bytes::putBe16(&c.cdb[kConfigStartingFeatureOffset], StartingFeature);
    putLength(c, kConfigAllocationOffset, n);
    // Here n is the upper index of the caller's buffer, not its size. GetPhysicalInterface passes
    // 16 with a 17-byte array: the drive is told 16, the transfer is 17. A buffer of only n bytes
    // would be one short.
    c.transferLength = n + 1;
    c.timeoutSeconds = kLongerTimeoutSeconds;
    return c;
}

Command buildReadDiscStructure(uint32_t Address, uint8_t Layer, uint8_t Format, int32_t n) {
    Command c = newCommand("READ DISC STRUCTURE", kOpReadDiscStructure, 12);
    bytes::putBe32(&c.cdb[kStructureAddressOffset], Address);
    c.cdb[kStructureLayerOffset] = Layer;
    c.cdb[kStructureFormatOffset] = Format;
    putLength(c, kStructureAllocationOffset, n);
    c.transferLength = n;
    c.timeoutSeconds = kLongerTimeoutSeconds;
    return c;
}

double capacityFromAnswer(std::span<const uint8_t> answer) {
    // Fewer than four bytes cannot hold the address, so the result is 0 and nothing is read past
    // the end.
    if (answer.size() < kLastLBAOffset + 4) return 0;
    // The product is formed in double because it outgrows 32 bits: address 2097152 times 2048 is
    // already 4294967296. Even the largest address stays below 2^43, which a double holds exactly.
    return double(bytes::getBe32(&answer[kLastLBAOffset])) * kBlockBytes;
}

// The buffer is not cleared here. GetDiscManufacturer ignores the result and relies on having
// zeroed its own array first.
bool ReadTOC(const std::string& sDrvID, uint8_t Format, bool MSF, uint8_t Number, std::span<uint8_t> Buffer,
             int32_t n) {
    return send(sDrvID, buildReadTOC(Format, MSF, Number, n), Buffer);
}

bool ReadDiscInformation(const std::string& sDrvID, std::span<uint8_t> Buffer, int32_t n) {
    return send(sDrvID, buildReadDiscInformation(n), Buffer);
}

bool ReadTrackInformation(const std::string& sDrvID, uint8_t AddressType, uint32_t Number,
                          std::span<uint8_t> Buffer, int32_t n) {
    return send(sDrvID, buildReadTrackInformation(AddressType, Number, n), Buffer);
}

double ReadCapacity(const std::string& sDrvID) {
    std::array<uint8_t, kCapacityAnswerLength> answer{};
    // -1 marks a failed command and differs from 0, which an answer with last address 0 gives.
    // Callers must test for it before using the value as a size.
    if (!send(sDrvID, buildReadCapacity(), answer)) return -1;
    return capacityFromAnswer(answer);
}

bool GetConfiguration(const std::string& sDrvID, uint16_t StartingFeature, uint8_t RequestType,
                      std::span<uint8_t> Buffer, int32_t n) {
    return send(sDrvID, buildGetConfiguration(StartingFeature, RequestType, n), Buffer);
}

bool ReadDiscStructure(const std::string& sDrvID, uint32_t Address, uint8_t Layer, uint8_t Format,
                       std::span<uint8_t> Buffer, int32_t n) {
    return send(sDrvID, buildReadDiscStructure(Address, Layer, Format, n), Buffer);
}

}  // namespace velmora::mmc
