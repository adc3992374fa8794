// Drive identifiers: from a drive letter to what ExecCMD addresses and back,
// the drive's bus address and its name from INQUIRY (SPC-4 6.4.2).
#include <array>

#include "common/failure.h"
#include "transport/cdrom.h"

namespace velmora::transport {

namespace {

constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kInquiryAllocation = 56;
constexpr int32_t kInquiryTransfer = 57;
constexpr int32_t kInquirySeconds = 5;

constexpr size_t kDeviceTypeOffset = 0;
constexpr uint8_t kDeviceTypeMask = 0x1F;   // the peripheral qualifier is bits 7-5

struct NamePart {
    int32_t flag;
    size_t offset;
    size_t length;
};
// Standard INQUIRY data: vendor identification, product identification, product revision level.
constexpr NamePart kVendor{1, 8, 8}, kProduct{2, 16, 16}, kRevision{4, 32, 4};
constexpr NamePart kNameParts[] = {kVendor, kProduct, kRevision};

std::string field(const std::array<uint8_t, 64>& data, const NamePart& part) {
    return {reinterpret_cast<const char*>(&data[part.offset]), part.length};
}

std::string twoCharacters(uint32_t first, uint32_t second) { return {char(uint8_t(first)), char(uint8_t(second))}; }

}  // namespace

// A letter that names no drive is refused under both interfaces: under ASPI it would
// otherwise address host adapter 0, target 0, which is some other drive.
std::string cCDROM::DrvIDFromDrvChr(const std::string& s) {
    const std::string letter = s.substr(0, 1);
    const auto noSuchDrive = [&] {
        raise(kNoSuchDrive, "cCDROM", "there is no CD/DVD drive " + letter + ": (no drive has that letter)");
    };
    if (!useASPI_) {
        if (!IsCDROM(letter)) noSuchDrive();
        return letter;
    }
    const std::optional<std::pair<uint8_t, uint8_t>> address = aspiAddressOf(s.empty() ? '\0' : s[0]);
    if (!address) noSuchDrive();
    return twoCharacters(address->first, address->second);
}

std::string cCDROM::DrvChrFromDrvID(const std::string& strDrvID) {
    if (!useASPI_) return strDrvID;
    if (strDrvID.empty()) raise(kInvalidArgument, "cCDROM", "DrvChrFromDrvID: no drive identifier given");
    return std::string(1, char(aspiDiskLetter(uint8_t(strDrvID.front()), uint8_t(strDrvID.back()))));
}

std::string cCDROM::HAIDFromDrvChr(const std::string& d) {
    if (useASPI_) {
        auto [ha, target] = aspiAddressOf(d.empty() ? '\0' : d[0]).value_or(std::pair<uint8_t, uint8_t>{0, 0});
        return twoCharacters(ha, target);
    }
    platform::Device* device = handleFor(d);
    if (!device) return {};
    std::optional<platform::ScsiAddress> address = device->address();
    if (!address || address->host < 0 || address->host > 255 || address->target < 0 || address->target > 255)
        return {};
    return twoCharacters(uint32_t(address->host), uint32_t(address->target));
}

bool cCDROM::Inquiry(const std::string& strDrvID, uint8_t* data, bool LongWait, int32_t TimeoutSeconds) {
    std::array<uint8_t, 6> cdb{kInquiry, 0, 0, 0, kInquiryAllocation, 0};
    return ExecCMD(strDrvID, cdb.data(), int16_t(cdb.size()), LongWait, kDirectionIn, data, kInquiryTransfer,
                   TimeoutSeconds);
}

std::string cCDROM::CDROMGetName(const std::string& strDrvID, int32_t flags) {
    std::array<uint8_t, 64> data{};
    (void)Inquiry(strDrvID, data.data(), true, kInquirySeconds);  // a failed command leaves the zeros: NULs
    std::string name;
    for (const NamePart& part : kNameParts)
        if (flags & part.flag) name += field(data, part);
    return name;
}

std::optional<cCDROM::Identity> cCDROM::Identify(const std::string& strDrvID) {
    std::array<uint8_t, 64> data{};
    if (!Inquiry(strDrvID, data.data(), true, kInquirySeconds)) return std::nullopt;
    return Identity{uint8_t(data[kDeviceTypeOffset] & kDeviceTypeMask), field(data, kVendor), field(data, kProduct),
                    field(data, kRevision)};
}

}  // namespace velmora::transport
