/*
 * Builds the command blocks that query the loaded disc and the drive's configuration, sends them,
 * and decodes the capacity and track answers. Each build function fills in a Command without
 * touching a drive; its sending counterpart passes that Command and the caller's buffer to send.
 * The two decoders work on plain bytes, so they need no drive either. Nothing is kept between
 * calls, so the caller has to look at the reply, or at the -1 from ReadCapacity, before relying on
 * an answer.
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

constexpr int32_t kMax16 = 0xFFFF;
// Replaces the timeout newCommand sets, but only in the builders that assign it; READ TOC/PMA/ATIP
// and READ TRACK INFORMATION keep the preset one.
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

// Writes n big-endian into the two bytes at offset. The value passes through checkedField with the
// 16-bit limit before the cast, because a bare cast would wrap: 65536 would go out as an
// allocation length of 0.
void putLength(Command& c, size_t offset, int32_t n) {
    bytes::putBe16(&c.cdb[offset], uint16_t(checkedField(n, kMax16, c.name, "allocation length")));
}

// READ TRACK INFORMATION answer fields (MMC-5 table 570).
constexpr uint8_t kTrackByNumber = 1;
// Reaches past the last field decoded below, the track size in bytes 24-27, so a full answer
// contains all of them.
constexpr int32_t kTrackInfoRequest = 36;
constexpr size_t kBlankByte = 6;
constexpr uint8_t kBlankBit = 0x40;
constexpr size_t kNwaValidByte = 7;
constexpr uint8_t kNwaValidBit = 0x01;
constexpr size_t kTrackStartOffset = 8;
constexpr size_t kNextWritableOffset = 12;
constexpr size_t kFreeBlocksOffset = 16;
constexpr size_t kTrackSizeOffset = 24;

// Gives 0 when the four bytes are not all present, so a caller cannot tell a missing field from a
// real zero.
uint32_t be32At(std::span<const uint8_t> answer, size_t offset) {
    return answer.size() >= offset + 4 ? bytes::getBe32(&answer[offset]) : 0;
}

}  // namespace

Command buildReadTOC(uint8_t Format, bool MSF, uint8_t Number, int32_t n) {
    Command c = newCommand("READ TOC/PMA/ATIP", kOpReadTOC, 10);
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

// AddressType decides how the drive interprets Number; ReadTrack passes kTrackByNumber to make it
// a track number.
Command buildReadTrackInformation(uint8_t AddressType, uint32_t Number, int32_t n) {
    Command c = newCommand("READ TRACK INFORMATION", kOpReadTrackInformation, 10);
    c.cdb[kTrackAddressTypeOffset] = AddressType;
    bytes::putBe32(&c.cdb[kTrackNumberOffset], Number);
    putLength(c, kTrackAllocationOffset, n);
    c.transferLength = n;
    return c;
}

// The command block has no allocation length field, so only the transfer length states the fixed
// 8-byte answer.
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
    // The transfer is one byte longer than the allocation length, so n is the buffer's upper index
    // and the buffer needs n + 1 bytes. GetPhysicalInterface, for example, passes n = 16 with a
    // 17-byte array.
    c.transferLength = n + 1;
    c.timeoutSeconds = kLongerTimeoutSeconds;
    return c;
}

Command buildReadDiscStructure(uint32_t Address, uint8_t Layer, uint8_t Format, int32_t n) {
    Command c = newCommand("READ DISC STRUCTURE", kOpReadDiscStructure, 12);
    bytes::putBe32(&c.cdb[kStructureAddressOffset], Address);
    c.cdb[kStructureLayerOffset] = Layer;
    c.cdb[kStructureFormatOffset] = Format;
    // This 12-byte command block has its allocation length at bytes 8-9, one further on than the
    // 10-byte commands here.
    putLength(c, kStructureAllocationOffset, n);
    c.transferLength = n;
    c.timeoutSeconds = kLongerTimeoutSeconds;
    return c;
}

double capacityFromAnswer(std::span<const uint8_t> answer) {
    if (answer.size() < kLastLBAOffset + 4) return 0;
    // Multiplying as double avoids 32-bit wraparound, which would begin at block address 2097152
    // (2097152 * 2048 = 2^32).
    return double(bytes::getBe32(&answer[kLastLBAOffset])) * kBlockBytes;
}

transport::Reply ReadTOC(transport::Drive& drive, uint8_t Format, bool MSF, uint8_t Number, std::span<uint8_t> Buffer,
             int32_t n) {
    return send(drive, buildReadTOC(Format, MSF, Number, n), Buffer);
}

transport::Reply ReadDiscInformation(transport::Drive& drive, std::span<uint8_t> Buffer, int32_t n) {
    return send(drive, buildReadDiscInformation(n), Buffer);
}

// Decodes as much as arrived; fields beyond the end become 0 or false. With 20 bytes, start, next
// writable address and free blocks are readable, but size needs 28 bytes and becomes 0.
TrackInformation trackInformationFromAnswer(std::span<const uint8_t> answer) {
    TrackInformation track;
    track.blank = answer.size() > kBlankByte && (answer[kBlankByte] & kBlankBit) != 0;
    // The drive's valid bit counts only if the address in bytes 12-15 arrived too, so a set flag
    // never accompanies an address that was cut off.
    track.nextWritableValid = answer.size() >= kNextWritableOffset + 4 && answer.size() > kNwaValidByte &&
                              (answer[kNwaValidByte] & kNwaValidBit) != 0;
    track.start = be32At(answer, kTrackStartOffset);
    track.nextWritable = track.nextWritableValid ? be32At(answer, kNextWritableOffset) : 0;
    track.freeBlocks = be32At(answer, kFreeBlocksOffset);
    track.size = be32At(answer, kTrackSizeOffset);
    return track;
}

TrackAnswer ReadTrack(transport::Drive& drive, uint32_t number) {
    std::array<uint8_t, kTrackInfoRequest> answer{};
    TrackAnswer result;
    result.reply = ReadTrackInformation(drive, kTrackByNumber, number, answer, kTrackInfoRequest);
    // Parses only the part delivered returns, not the whole zero-filled array. After a failed
    // command track keeps its initial values, so check reply first.
    if (result.reply) result.track = trackInformationFromAnswer(delivered(result.reply, answer, kTrackInfoRequest));
    return result;
}

transport::Reply ReadTrackInformation(transport::Drive& drive, uint8_t AddressType, uint32_t Number,
                          std::span<uint8_t> Buffer, int32_t n) {
    return send(drive, buildReadTrackInformation(AddressType, Number, n), Buffer);
}

double ReadCapacity(transport::Drive& drive) {
    std::array<uint8_t, kCapacityAnswerLength> answer{};
    // A failed command gives -1, which keeps it apart from the 0 that capacityFromAnswer can
    // return.
    if (!send(drive, buildReadCapacity(), answer)) return -1;
    return capacityFromAnswer(answer);
}

transport::Reply GetConfiguration(transport::Drive& drive, uint16_t StartingFeature, uint8_t RequestType,
                      std::span<uint8_t> Buffer, int32_t n) {
    return send(drive, buildGetConfiguration(StartingFeature, RequestType, n), Buffer);
}

transport::Reply ReadDiscStructure(transport::Drive& drive, uint32_t Address, uint8_t Layer, uint8_t Format,
                       std::span<uint8_t> Buffer, int32_t n) {
    return send(drive, buildReadDiscStructure(Address, Layer, Format, n), Buffer);
}

}  // namespace velmora::mmc
