// A drive reached through the ASPI library: the execute request with its
// event, the wait (yielding to the host on a long one) and the abort of a
// request past its time.
#include <algorithm>
#include <array>

#include "common/bytes.h"
#include "common/failure.h"
#include "transport/drive.h"
#include "transport/platform/aspi_loader.h"
#include "transport/platform/aspi_srb.h"
#include "transport/platform/event.h"

namespace velmora::transport {

namespace {

namespace srb = platform::srb;

constexpr const char* kSource = "cCDROM";
// While a long command is pending: how long to wait for its event between host yields.
constexpr int32_t kPollWaitMs = 10;
constexpr int32_t kDefaultSeconds = 10;

// A request the provider refused without reaching a drive.
bool reachedNoDrive(uint8_t status) {
    return status == srb::kNoDevice || status == srb::kInvalidHostAdapter || status == srb::kInvalidCommand;
}

class AspiDrive final : public Drive {
public:
    AspiDrive(std::shared_ptr<platform::AspiLibrary> library, uint8_t hostAdapter, uint8_t target, char letter)
        : Drive(std::string{char(hostAdapter), char(target)}, kInterfaceASPI, letter),
          library_(std::move(library)),
          hostAdapter_(hostAdapter),
          target_(target) {}

    std::optional<BusAddress> busAddress() override { return BusAddress{hostAdapter_, target_}; }

protected:
    Reply send(const uint8_t* cdb, int16_t cdbLength, bool longWait, int32_t direction, uint8_t* data,
               int32_t length, int32_t timeoutSeconds, const HostYield& yield) override;

private:
    void fill(std::array<uint8_t, srb::kExecuteSize>& block, const uint8_t* cdb, uint8_t cdbLength, int32_t direction,
              uint8_t* data, int32_t length, int32_t event) const;

    std::shared_ptr<platform::AspiLibrary> library_;
    uint8_t hostAdapter_;
    uint8_t target_;
};

void AspiDrive::fill(std::array<uint8_t, srb::kExecuteSize>& block, const uint8_t* cdb, uint8_t cdbLength,
                     int32_t direction, uint8_t* data, int32_t length, int32_t event) const {
    block[srb::kCommand] = srb::kExecuteScsi;
    block[srb::kHostAdapter] = hostAdapter_;
    block[srb::kFlags] = uint8_t(direction | srb::kFlagEventNotify);
    block[srb::kTarget] = target_;
    bytes::putLe32(&block[srb::kBufferLength], uint32_t(length));
    srb::putPointer(block.data(), srb::kBufferPointer, data);
    block[srb::kSenseLength] = srb::kRequestedSense;
    block[srb::kCdbLength] = cdbLength;
    bytes::putLe32(&block[srb::kPostEvent], uint32_t(event));
    std::copy_n(cdb, cdbLength, &block[srb::kCdb]);
}

Reply AspiDrive::send(const uint8_t* cdb, int16_t cdbLength, bool longWait, int32_t direction, uint8_t* data,
                      int32_t length, int32_t timeoutSeconds, const HostYield& yield) {
    // The request block carries the time limit in 16 bits.
    if (timeoutSeconds < INT16_MIN || timeoutSeconds > INT16_MAX)
        raise(kOverflow, kSource, "ExecCMD: time limit of " + std::to_string(timeoutSeconds) + " seconds");
    Reply reply;
    std::unique_ptr<platform::Event> event = platform::Event::create();
    if (!event) {
        reply.failure = "no event object for the ASPI request";
        return reply;
    }
    std::array<uint8_t, srb::kExecuteSize> block{};
    fill(block, cdb, uint8_t(cdbLength), direction, data, length, event->handle());
    if (library_->send(block.data()) == srb::kPending) {
        if (longWait) {
            while (srb::loadStatus(block.data()) == srb::kPending) {
                yieldToHost(yield);
                event->wait(kPollWaitMs);
            }
        } else {
            const int32_t seconds = timeoutSeconds > 0 ? timeoutSeconds : kDefaultSeconds;
            if (!event->wait(seconds * 1000)) event->reset();
        }
        if (srb::loadStatus(block.data()) == srb::kPending) {
            std::array<uint8_t, srb::kAbortSize> abort{};
            abort[srb::kCommand] = srb::kAbort;
            abort[srb::kHostAdapter] = block[srb::kHostAdapter];
            srb::putPointer(abort.data(), srb::kRequestToAbort, block.data());
            library_->send(abort.data());
            // The request may have completed (well or with an error) while the abort was on its
            // way. After the abort the provider no longer touches the request, its buffer or its event.
            const uint8_t after = srb::loadStatus(block.data());
            if (after == srb::kPending || after == srb::kAborted) {
                reply.failure = "the ASPI request was aborted after its time limit";
                return reply;
            }
        }
    }
    const uint8_t status = srb::loadStatus(block.data());
    if (reachedNoDrive(status)) {
        reply.failure = "the ASPI library reached no drive at host adapter " + std::to_string(hostAdapter_) +
                        ", target " + std::to_string(target_);
        return reply;
    }
    reply.reached = true;
    reply.good = status == srb::kComplete;
    reply.sense = Sense::parse({&block[srb::kSenseArea], srb::kSenseAreaSize});
    reply.moved = reply.good ? length : 0;
    return reply;
}

}  // namespace

std::shared_ptr<Drive> Drive::aspi(std::shared_ptr<platform::AspiLibrary> library, uint8_t hostAdapter,
                                   uint8_t target, char letter) {
    return std::make_shared<AspiDrive>(std::move(library), hostAdapter, target, letter);
}

}  // namespace velmora::transport
