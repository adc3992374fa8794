// The transport's ASPI side: finding a drive letter's host adapter and target
// (the drive object of drive_aspi.cpp sends the commands).
#include <algorithm>
#include <array>
#include <cctype>

#include "common/bytes.h"
#include "transport/cdrom.h"
#include "transport/platform/aspi_loader.h"
#include "transport/platform/aspi_srb.h"

namespace velmora::transport {

namespace {

namespace srb = platform::srb;

constexpr uint8_t kTargetsPerAdapter = 8;

}  // namespace

// Our provider serves the drives of this transport, simulated ones included.
bool cCDROM::aspiAvailable() {
    if (!aspi_->load()) return false;
    aspi_->useDrives(&devices_, true);
    return true;
}

uint8_t cCDROM::aspiDiskLetter(uint8_t hostAdapter, uint8_t target) {
    std::array<uint8_t, srb::kDiskInfoSize> request{};
    request[srb::kCommand] = srb::kGetDiskInfo;
    request[srb::kHostAdapter] = hostAdapter;
    request[srb::kFlags] = srb::kDiskInfoFlags;
    request[srb::kTarget] = target;
    aspi_->send(request.data());  // its status is not examined: a failed request reads as drive A
    return uint8_t('A' + request[srb::kDriveNumber]);
}

bool cCDROM::aspiIsCdRom(uint8_t hostAdapter, uint8_t target) {
    std::array<uint8_t, srb::kDeviceTypeSize> request{};
    request[srb::kCommand] = srb::kGetDeviceType;
    request[srb::kHostAdapter] = hostAdapter;
    request[srb::kTarget] = target;
    request[srb::kLun] = 0;
    aspi_->send(request.data());
    return request[srb::kStatus] == srb::kComplete && request[srb::kDeviceType] == srb::kTypeCdRom;
}

std::optional<std::pair<uint8_t, uint8_t>> cCDROM::aspiAddressOf(char letter) {
    const uint8_t wanted = uint8_t(std::toupper(static_cast<unsigned char>(letter)));
    const uint32_t count = aspi_->supportInfo() & 0xFF;
    for (uint32_t ha = 0; ha < count; ++ha) {
        std::array<uint8_t, srb::kInquirySize> inquiry{};
        inquiry[srb::kCommand] = srb::kHostAdapterInquiry;
        inquiry[srb::kHostAdapter] = uint8_t(ha);
        aspi_->send(inquiry.data());
        if (inquiry[srb::kStatus] != srb::kComplete) continue;
        for (uint8_t target = 0; target < kTargetsPerAdapter; ++target)
            if (aspiIsCdRom(uint8_t(ha), target) && aspiDiskLetter(uint8_t(ha), target) == wanted)
                return std::pair<uint8_t, uint8_t>{uint8_t(ha), target};
    }
    return std::nullopt;
}

}  // namespace velmora::transport
