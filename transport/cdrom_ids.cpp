// Drive identifiers: from a drive letter to what ExecCMD addresses and back,
// the drive's bus address, and INQUIRY through the drive objects.
#include <array>

#include "common/failure.h"
#include "transport/cdrom.h"

namespace velmora::transport {

namespace {

std::string twoCharacters(uint32_t first, uint32_t second) { return {char(uint8_t(first)), char(uint8_t(second))}; }

}  // namespace

// A letter that names no drive is refused under both interfaces: under ASPI it would
// otherwise address host adapter 0, target 0, which is some other drive.
std::string cCDROM::DrvIDFromDrvChr(const std::string& s) {
    std::lock_guard lock(mutex_);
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
    std::lock_guard lock(mutex_);
    if (!useASPI_) return strDrvID;
    if (strDrvID.empty()) raise(kInvalidArgument, "cCDROM", "DrvChrFromDrvID: no drive identifier given");
    return std::string(1, char(aspiDiskLetter(uint8_t(strDrvID.front()), uint8_t(strDrvID.back()))));
}

std::string cCDROM::HAIDFromDrvChr(const std::string& d) {
    std::lock_guard lock(mutex_);
    if (useASPI_) {
        auto [ha, target] = aspiAddressOf(d.empty() ? '\0' : d[0]).value_or(std::pair<uint8_t, uint8_t>{0, 0});
        return twoCharacters(ha, target);
    }
    Handle* handle = handleFor(d);
    if (!handle || !handle->device) return {};
    std::optional<platform::ScsiAddress> address = handle->device->address();
    if (!address || address->host < 0 || address->host > 255 || address->target < 0 || address->target > 255)
        return {};
    return twoCharacters(uint32_t(address->host), uint32_t(address->target));
}

bool cCDROM::Inquiry(const std::string& strDrvID, uint8_t* data, bool LongWait, int32_t TimeoutSeconds) {
    return bool(drive(strDrvID)->inquiry(data, LongWait, TimeoutSeconds));
}

std::string cCDROM::CDROMGetName(const std::string& strDrvID, int32_t flags) { return drive(strDrvID)->name(flags); }

std::optional<Identity> cCDROM::Identify(const std::string& strDrvID) { return drive(strDrvID)->identify(); }

}  // namespace velmora::transport
