#include "mmc/media_kind.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "common/bytes.h"
#include "common/failure.h"
#include "mmc/device_control.h"
#include "mmc/manufacturer.h"
#include "mmc/media.h"
#include "transport/misc.h"

namespace velmora::mmc {

namespace {

// READ DISC INFORMATION (MMC 6.22): standard disc information, bytes 0-1 count the bytes after them.
constexpr int32_t kDiscInfoRequest = 30;
constexpr size_t kDiscInfoLengthOffset = 0;
constexpr size_t kDiscStatusOffset = 2;          // bits 1-0 disc status, 3-2 last session, 4 erasable
constexpr uint8_t kErasableBit = 4;
constexpr size_t kSessionsLowOffset = 4;
constexpr size_t kLastTrackLowOffset = 6;
constexpr size_t kDiscTypeOffset = 8;
constexpr size_t kSessionsHighOffset = 9;
constexpr size_t kLastTrackHighOffset = 11;
constexpr size_t kLastLeadOutOffset = 21;        // bytes 21-23: last possible lead-out start, M S F
constexpr uint8_t kNoLastLeadOut = 0xFF;         // a pressed disc reports FF FF FF

// READ TOC/PMA/ATIP format 4 in MSF form (MMC 6.26.3.6): bytes 0-1 count the bytes after them.
constexpr uint8_t kTocFormatATIP = 4;
constexpr int32_t kATIPRequest = 28;
constexpr size_t kATIPLengthOffset = 0;
constexpr size_t kATIPDiscTypeOffset = 6;        // ATIP byte 2: bit 6 disc type (1 rewritable), bit 7 always 1
constexpr uint8_t kRewritableBit = 6;
constexpr uint8_t kATIPMarkerBit = 7;
constexpr size_t kLeadInOffset = 8;              // bytes 8-10: start time of lead-in
constexpr size_t kLeadOutOffset = 12;            // bytes 12-14: last possible start time of lead-out

// READ DISC STRUCTURE format 00h, physical format information (MMC 6.23.3.2.1).
constexpr uint8_t kPhysicalFormat = 0x00;
constexpr int32_t kStructureProbeRequest = 512;
constexpr int32_t kStructureRequest = 2051;
constexpr size_t kStructureLengthOffset = 0;
constexpr size_t kBookTypeOffset = 4;            // bits 7-4
constexpr uint8_t kBookTypeShift = 4;

// GET CONFIGURATION (MMC 5.2): bytes 0-3 count the bytes after them, 6-7 current profile.
constexpr uint8_t kRequestOneFeature = 2;
constexpr int32_t kProfileRequest = 512;
constexpr size_t kConfigLengthOffset = 0;
constexpr size_t kCurrentProfileOffset = 6;

constexpr int64_t kBlockBytes = 2048;
constexpr int32_t kMaxCount = 0xFF;

// The first bytes of `answer` that its 16-bit length field (at offset 0) says were returned.
std::span<const uint8_t> lengthCounted16(std::span<const uint8_t> answer) {
    if (answer.size() < 2) return {};
    return answer.first(std::min<size_t>(answer.size(), size_t(bytes::getBe16(&answer[0])) + 2));
}

uint8_t byteAt(std::span<const uint8_t> data, size_t offset) { return offset < data.size() ? data[offset] : 0; }

// Whether an answer to READ TOC format 4 is an ATIP: long enough to hold the lead-out time and with the
// bit that every ATIP has set. Some drives read the format from the command's old field only and answer
// with the TOC, which must not make a pressed disc look recordable.
bool isATIP(std::span<const uint8_t> answer) {
    const std::span<const uint8_t> b = lengthCounted16(answer);
    return b.size() >= kLeadOutOffset + 3 && IsBitSet(b[kATIPDiscTypeOffset], kATIPMarkerBit);
}

uint8_t countFrom(uint8_t high, uint8_t low, const char* what) {
    const int32_t count = int32_t(high) << 8 | low;
    if (count > kMaxCount)
        raise(kOverflow, "mdlMMC",
              std::string("GetMediaInfo: the drive reports ") + std::to_string(count) + " " + what +
                  ", more than 255");
    return uint8_t(count);
}

int32_t capacityFrom(int32_t leadOutLBA) {
    const int64_t bytes = int64_t(leadOutLBA) * kBlockBytes;
    if (bytes > std::numeric_limits<int32_t>::max())
        raise(kOverflow, "mdlMMC",
              "GetMediaInfo: a lead-out at block " + std::to_string(leadOutLBA) + " is beyond 2 GiB of capacity");
    return bytes < 0 ? 0 : int32_t(bytes);
}

int32_t discStatusFrom(uint8_t status) { return status & 0x03; }

int32_t sessionStateFrom(uint8_t status) {
    switch ((status >> 2) & 0x03) {
    case 0b00: return kStatusEmpty;
    case 0b01: return kStatusIncomplete;
    case 0b11: return kStatusComplete;
    default: return kStatusOther;   // 10b is reserved
    }
}

int32_t discTypeFrom(uint8_t type) {
    switch (type) {
    case 0x00: return 0;
    case 0x10: return 1;
    case 0x20: return 2;
    default: return 3;
    }
}

}  // namespace

MediaInfo mediaInfoFromAnswers(std::span<const uint8_t> discInfo, std::span<const uint8_t> atip) {
    const std::span<const uint8_t> a = lengthCounted16(discInfo);
    const std::span<const uint8_t> b = isATIP(atip) ? lengthCounted16(atip) : std::span<const uint8_t>();
    MediaInfo info;
    info.LeadInM = byteAt(b, kLeadInOffset);
    info.LeadInS = byteAt(b, kLeadInOffset + 1);
    info.LeadInF = byteAt(b, kLeadInOffset + 2);
    info.LeadInLBA = transport::clsMISC::MSF2LBA(info.LeadInM, info.LeadInS, info.LeadInF, false);
    info.LeadOutM = byteAt(b, kLeadOutOffset);
    info.LeadOutS = byteAt(b, kLeadOutOffset + 1);
    info.LeadOutF = byteAt(b, kLeadOutOffset + 2);
    info.LeadOutLBA = transport::clsMISC::MSF2LBA(info.LeadOutM, info.LeadOutS, info.LeadOutF, false);
    const uint8_t status = byteAt(a, kDiscStatusOffset);
    info.MediaStatus = discStatusFrom(status);
    info.LastSessionState = sessionStateFrom(status);
    info.CDRWType = discTypeFrom(byteAt(a, kDiscTypeOffset));
    info.Erasable = IsBitSet(status, kErasableBit);
    info.Sessions = countFrom(byteAt(a, kSessionsHighOffset), byteAt(a, kSessionsLowOffset), "sessions");
    info.Tracks = countFrom(byteAt(a, kLastTrackHighOffset), byteAt(a, kLastTrackLowOffset), "tracks");
    info.Capacity = capacityFrom(info.LeadOutLBA);
    return info;
}

int32_t cdMediaTypeFromAnswers(std::span<const uint8_t> discInfo, std::span<const uint8_t> atip, bool atipRead) {
    if (!atipRead) {
        const std::span<const uint8_t> a = lengthCounted16(discInfo);
        const bool noLastLeadOut = byteAt(a, kLastLeadOutOffset) == kNoLastLeadOut &&
                                   byteAt(a, kLastLeadOutOffset + 1) == kNoLastLeadOut &&
                                   byteAt(a, kLastLeadOutOffset + 2) == kNoLastLeadOut;
        return noLastLeadOut ? kMediaCDROM : kMediaOther;
    }
    if (!isATIP(atip)) return kMediaCDROM;   // answered without an ATIP: nothing recordable
    const std::span<const uint8_t> b = lengthCounted16(atip);
    const uint8_t m = byteAt(b, kLeadInOffset), s = byteAt(b, kLeadInOffset + 1), f = byteAt(b, kLeadInOffset + 2);
    if ((m == 0 && s == 0 && f == 0) || (m == 0xFF && s == 0xFF && f == 0xFF)) return kMediaCDROM;
    return IsBitSet(byteAt(b, kATIPDiscTypeOffset), kRewritableBit) ? kMediaCDRW : kMediaCDR;
}

int32_t mediaTypeFromBookType(uint8_t bookType) {
    switch (bookType) {
    case 0: return kMediaDVDROM;
    case 1: return kMediaDVDRAM;
    case 2: return kMediaDVDR;
    case 3: return kMediaDVDRW;
    case 9: return kMediaDVDPlusRW;
    case 10: return kMediaDVDPlusR;
    default: return kMediaDVDUnknown;
    }
}

bool isDVDFromStructure(std::span<const uint8_t> answer) {
    return byteAt(answer, kStructureLengthOffset) != 0 || byteAt(answer, kStructureLengthOffset + 1) != 0;
}

int32_t mediaTypeFromStructure(std::span<const uint8_t> answer) {
    return mediaTypeFromBookType(uint8_t(byteAt(lengthCounted16(answer), kBookTypeOffset) >> kBookTypeShift));
}

int32_t mediaTypeFromProfile(uint16_t profile) {
    switch (profile) {
    case 0x0008: return kMediaCDROM;
    case 0x0009: return kMediaCDR;
    case 0x000A: return kMediaCDRW;
    case 0x0010: return kMediaDVDROM;
    case 0x0011: return kMediaDVDR;
    case 0x0012: return kMediaDVDRAM;
    case 0x0013:                          // DVD-RW restricted overwrite
    case 0x0014: return kMediaDVDRW;      // DVD-RW sequential
    case 0x001A: return kMediaDVDPlusRW;
    case 0x001B: return kMediaDVDPlusR;
    default: return kMediaOther;
    }
}

uint16_t currentProfileFromAnswer(std::span<const uint8_t> answer) {
    if (answer.size() < kCurrentProfileOffset + 2) return 0;
    const uint64_t claimed = uint64_t(bytes::getBe32(&answer[kConfigLengthOffset])) + 4;
    if (claimed < kCurrentProfileOffset + 2) return 0;
    return bytes::getBe16(&answer[kCurrentProfileOffset]);
}

MediaInfo GetMediaInfo(transport::Drive& drive) {
    std::array<uint8_t, kDiscInfoRequest> discInfo{};
    std::array<uint8_t, kATIPRequest> atip{};
    (void)ReadDiscInformation(drive, discInfo, kDiscInfoRequest);
    (void)ReadTOC(drive, kTocFormatATIP, true, 0, atip, kATIPRequest);
    MediaInfo info = mediaInfoFromAnswers(discInfo, atip);
    info.MediaType = GetMediaType(drive);
    info.Vendor = GetDiscManufacturer(drive);
    info.Size = ReadCapacity(drive);
    return info;
}

int32_t GetMediaType(transport::Drive& drive) {
    std::array<uint8_t, kDiscInfoRequest> discInfo{};
    std::array<uint8_t, kATIPRequest> atip{};
    (void)ReadDiscInformation(drive, discInfo, kDiscInfoRequest);
    const bool atipRead = bool(ReadTOC(drive, kTocFormatATIP, true, 0, atip, kATIPRequest));
    int32_t type = cdMediaTypeFromAnswers(discInfo, atip, atipRead);
    if (IsDVDMedium(drive)) {
        type = GetDVDBookType(drive);
        if (type == kMediaDVDUnknown) type = mediaTypeFromCurrentProfile(drive, type);
    } else if (type == kMediaOther) {
        // No ATIP and no mark of a pressed disc (some drives leave the lead-out field of a CD-ROM at
        // zero): the drive's current profile tells.
        type = mediaTypeFromCurrentProfile(drive, type);
    }
    return type;
}

int32_t mediaTypeFromCurrentProfile(transport::Drive& drive, int32_t fallback) {
    std::vector<uint8_t> config(kProfileRequest + 1);
    if (!GetConfiguration(drive, 0, kRequestOneFeature, config, kProfileRequest)) return fallback;
    return mediaTypeFromProfile(currentProfileFromAnswer(config));
}

bool IsDVDMedium(transport::Drive& drive) {
    std::vector<uint8_t> answer(kStructureProbeRequest + 1);
    return ReadDiscStructure(drive, 0, 0, kPhysicalFormat, answer, kStructureProbeRequest) &&
           isDVDFromStructure(answer);
}

int32_t GetDVDBookType(transport::Drive& drive) {
    std::vector<uint8_t> answer(kStructureRequest + 1);
    if (!ReadDiscStructure(drive, 0, 0, kPhysicalFormat, answer, kStructureRequest)) return kMediaCDROM;
    return mediaTypeFromStructure(answer);
}

}  // namespace velmora::mmc
