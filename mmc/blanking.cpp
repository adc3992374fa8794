#include "mmc/blanking.h"

#include <array>

#include "mmc/device_control.h"
#include "transport/sense.h"

namespace velmora::mmc {

namespace {

constexpr uint8_t kOpBlank = 0xA1;
constexpr uint8_t kOpRequestSense = 0x03;
constexpr size_t kBlankTypeOffset = 1;
constexpr uint8_t kImmed = 0x10;
constexpr size_t kSenseAllocationOffset = 4;
constexpr int32_t kMaxSenseAllocation = 0xFF;
constexpr double kProgressScale = 65536.0;

bool stillWorking(const transport::Sense& s) {
    using namespace transport::sense_code;
    constexpr uint8_t kAscqFormatInProgress = 0x04;
    return s.key() == kKeyNotReady && s.asc() == kAscNotReady &&
           (s.ascq() == kAscqOperationInProgress || s.ascq() == kAscqFormatInProgress ||
            s.ascq() == kAscqLongWriteInProgress);
}

}  // namespace

Command buildBlank(BlankType type) {
    Command c = newCommand("BLANK", kOpBlank, 12);
    c.cdb[kBlankTypeOffset] = uint8_t(kImmed | uint8_t(type));
    c.direction = transport::kDirectionOut;
    return c;
}

Command buildRequestSense(int32_t n) {
    Command c = newCommand("REQUEST SENSE", kOpRequestSense, 6);
    c.cdb[kSenseAllocationOffset] = uint8_t(checkedField(n, kMaxSenseAllocation, c.name, "allocation length"));
    c.transferLength = n;
    return c;
}

BlankStatus blankStatusFrom(const transport::Reply& ready, const std::optional<transport::Reply>& sense) {
    BlankStatus status;
    if (ready) {
        status.done = true;
        return status;
    }
    status.reply = ready;
    if (!ready.reached || !stillWorking(ready.sense)) return status;
    status.inProgress = true;
    std::optional<uint16_t> progress = ready.sense.progress();
    if (!progress && sense) progress = sense->sense.progress();
    if (progress) status.fraction = double(*progress) / kProgressScale;
    return status;
}

transport::Reply Blank(transport::Drive& drive, BlankType type) { return send(drive, buildBlank(type)); }

BlankStatus PollBlank(transport::Drive& drive) {
    const transport::Reply ready = send(drive, buildTestUnitReady());
    std::optional<transport::Reply> sense;
    if (!ready && ready.reached && !ready.sense.progress()) {
        // REQUEST SENSE answers GOOD with the sense bytes as its data: read as if they came back
        // with a CHECK CONDITION, so that the one decoder reads them.
        std::array<uint8_t, kRequestSenseLength> bytes{};
        transport::Reply asked = send(drive, buildRequestSense(kRequestSenseLength), bytes);
        if (asked) {
            asked.sense = transport::Sense::parse(delivered(asked, bytes, kRequestSenseLength));
            sense = asked;
        }
    }
    return blankStatusFrom(ready, sense);
}

}  // namespace velmora::mmc
