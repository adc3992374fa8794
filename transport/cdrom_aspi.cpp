// The transport's ASPI side: executing a command through the ASPI library and
// finding a drive letter's host adapter and target.
#include <algorithm>
#include <array>
#include <cctype>

#include "common/bytes.h"
#include "transport/cdrom.h"
#include "transport/platform/aspi_loader.h"
#include "transport/platform/aspi_srb.h"
#include "transport/platform/event.h"
#include "transport/sense.h"

namespace velmora::transport {

namespace {

namespace srb = platform::srb;

// While a long command is pending: how long to wait for its event between host yields.
constexpr int32_t kPollWaitMs = 10;
constexpr int32_t kDefaultSeconds = 10;
constexpr uint8_t kTargetsPerAdapter = 8;

// A request the provider refused without reaching a drive.
bool reachedNoDrive(uint8_t status) {
    return status == srb::kNoDevice || status == srb::kInvalidHostAdapter || status == srb::kInvalidCommand;
}

void fillExecute(std::array<uint8_t, srb::kExecuteSize>& block, const std::string& DrvID, const uint8_t* CDB,
                 uint8_t CDBLen, int32_t Direction, uint8_t* BufferAddress, int32_t BufferLength, int32_t event) {
    block[srb::kCommand] = srb::kExecuteScsi;
    block[srb::kHostAdapter] = uint8_t(DrvID.front());
    block[srb::kFlags] = uint8_t(Direction | srb::kFlagEventNotify);
    block[srb::kTarget] = uint8_t(DrvID.back());
    bytes::putLe32(&block[srb::kBufferLength], uint32_t(BufferLength));
    srb::putPointer(block.data(), srb::kBufferPointer, BufferAddress);
    block[srb::kSenseLength] = srb::kRequestedSense;
    block[srb::kCdbLength] = CDBLen;
    bytes::putLe32(&block[srb::kPostEvent], uint32_t(event));
    std::copy_n(CDB, CDBLen, &block[srb::kCdb]);
}

}  // namespace

// Our provider serves the drives of this transport, simulated ones included.
bool cCDROM::aspiAvailable() {
    if (!aspi_->load()) return false;
    aspi_->useDrives(&devices_, true);
    return true;
}

bool cCDROM::aspiExec(const std::string& DrvID, const uint8_t* CDB, uint8_t CDBLen, bool LongWait, int32_t Direction,
                      uint8_t* BufferAddress, int32_t BufferLength, int16_t TimeoutSeconds) {
    std::unique_ptr<platform::Event> event = platform::Event::create();
    if (!event) return false;
    std::array<uint8_t, srb::kExecuteSize> block{};
    fillExecute(block, DrvID, CDB, CDBLen, Direction, BufferAddress, BufferLength, event->handle());
    if (aspi_->send(block.data()) == srb::kPending) {
        if (LongWait) {
            while (srb::loadStatus(block.data()) == srb::kPending) {
                yieldToHost(hostYield_);
                event->wait(kPollWaitMs);
            }
        } else {
            int32_t seconds = TimeoutSeconds > 0 ? TimeoutSeconds : kDefaultSeconds;
            if (!event->wait(seconds * 1000)) event->reset();
        }
        if (srb::loadStatus(block.data()) == srb::kPending) {
            std::array<uint8_t, srb::kAbortSize> abort{};
            abort[srb::kCommand] = srb::kAbort;
            abort[srb::kHostAdapter] = block[srb::kHostAdapter];
            srb::putPointer(abort.data(), srb::kRequestToAbort, block.data());
            aspi_->send(abort.data());
            // The request may have completed (well or with an error) while the abort was on its
            // way. After the abort the provider no longer touches the request, its buffer or its event.
            const uint8_t after = srb::loadStatus(block.data());
            if (after == srb::kPending || after == srb::kAborted) return false;
        }
    }
    const uint8_t status = srb::loadStatus(block.data());
    if (reachedNoDrive(status)) return false;
    takeSense({&block[srb::kSenseArea], srb::kSenseAreaSize});
    lastTransferred_ = status == srb::kComplete ? BufferLength : 0;
    return status == srb::kComplete;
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
