// The drive object: argument checks, one command at a time, the outcome kept
// with the drive; the pass-through drive; INQUIRY and what it names.
#include "transport/drive.h"

#include <algorithm>
#include <array>

#include "common/failure.h"
#include "transport/platform/backend.h"

namespace velmora::transport {

namespace {

constexpr const char* kSource = "cCDROM";
// Long waits are still bounded: 9999 seconds become 9,999,000 ms, which fits the 32-bit limit
// passed to the device.
constexpr int32_t kLongWaitSeconds = 9999;
constexpr int32_t kDefaultSeconds = 10;
constexpr int16_t kMaxCdbLength = 16;

constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kInquiryAllocation = 56;
// One byte more than the allocation length in the CDB, so a caller's buffer must hold 57 bytes
// even though the drive is asked for 56.
constexpr int32_t kInquiryTransfer = 57;
constexpr int32_t kInquirySeconds = 5;
constexpr size_t kDeviceTypeOffset = 0;
constexpr uint8_t kDeviceTypeMask = 0x1F;  // the peripheral qualifier is bits 7-5

// Flags are single bits, so they combine in one mask; offset and length locate the text within the
// INQUIRY data.
struct NamePart {
    int32_t flag;
    size_t offset;
    size_t length;
};
// Standard INQUIRY data (SPC-4 6.4.2): vendor identification, product identification, product revision level.
constexpr NamePart kVendor{1, 8, 8}, kProduct{2, 16, 16}, kRevision{4, 32, 4};
constexpr NamePart kNameParts[] = {kVendor, kProduct, kRevision};

// Copies the full width, keeping padding blanks and NULs, because the length is given explicitly.
// The furthest part ends at byte 36, inside the 64-byte array.
std::string field(const std::array<uint8_t, 64>& data, const NamePart& part) {
    return {reinterpret_cast<const char*>(&data[part.offset]), part.length};
}

// Every value other than kDirectionIn is sent as host to drive, so commands without data must pass
// kDirectionIn.
platform::Direction passThroughDirection(int32_t direction) {
    return direction == kDirectionIn ? platform::Direction::ToHost : platform::Direction::ToDevice;
}

class PassThroughDrive final : public Drive {
public:
    PassThroughDrive(char letter, std::shared_ptr<platform::Device> device, std::string whyNotOpen)
        : Drive(std::string(1, letter), kInterfacePassThrough, letter),
          device_(std::move(device)),
          whyNotOpen_(std::move(whyNotOpen)) {}

    std::optional<BusAddress> busAddress() override {
        if (!device_) return std::nullopt;
        const std::optional<platform::ScsiAddress> address = device_->address();
        // BusAddress holds single bytes: a host number of 256 would wrap to 0 and name another
        // adapter, so values outside 0-255 give no address.
        if (!address || address->host < 0 || address->host > 255 || address->target < 0 || address->target > 255)
            return std::nullopt;
        return BusAddress{uint8_t(address->host), uint8_t(address->target)};
    }

protected:
    Reply send(const uint8_t* cdb, int16_t cdbLength, bool longWait, int32_t direction, uint8_t* data,
               int32_t length, int32_t timeoutSeconds, const HostYield&) override {
        Reply reply;
        if (!device_) {
            reply.failure = whyNotOpen_.empty() ? "drive " + id() + " is not open" : whyNotOpen_;
            return reply;
        }
        // A long wait overrides the caller's limit; otherwise 0 or a negative number selects 10
        // seconds.
        const int32_t seconds = longWait ? kLongWaitSeconds : (timeoutSeconds > 0 ? timeoutSeconds : kDefaultSeconds);
        // The devices take milliseconds in 32 bits: a longer limit is held at the largest one.
        const auto limitMs = uint32_t(std::min<int64_t>(int64_t(seconds) * 1000, UINT32_MAX));
        const platform::Outcome outcome =
            device_->execute({cdb, size_t(cdbLength)}, passThroughDirection(direction), {data, size_t(length)}, limitMs);
        reply.reached = outcome.completed;
        reply.good = outcome.good();
        reply.failure = outcome.failure;
        reply.sense = Sense::parse(outcome.senseBytes());
        // The residual is capped at the length so the count cannot go negative: 57 bytes with
        // residual 1 gives 56, with residual 100 gives 0.
        reply.moved = length - int32_t(std::min<uint32_t>(outcome.residual, uint32_t(length)));
        return reply;
    }

private:
    std::shared_ptr<platform::Device> device_;
    std::string whyNotOpen_;
};

}  // namespace

std::string Reply::describe() const {
    // The order matters: sense data says more than the transport's failure text, so it is
    // preferred even when the command is not marked as reached.
    if (good) return "done";
    if (sense.key() != 0 || sense.asc() != 0) return sense.describe();
    if (!reached) return failure.empty() ? "the command did not reach the drive" : failure;
    return "no answer from the drive";
}

std::shared_ptr<Drive> Drive::passThrough(char letter, std::shared_ptr<platform::Device> device,
                                          std::string whyNotOpen) {
    return std::make_shared<PassThroughDrive>(letter, std::move(device), std::move(whyNotOpen));
}

Reply Drive::execute(const uint8_t* cdb, int16_t cdbLength, bool longWait, int32_t direction, uint8_t* data,
                     int32_t length, int32_t timeoutSeconds) {
    // Arguments are checked before the lock and before sending, so a refused call leaves the last
    // outcome unchanged.
    if (!cdb || cdbLength < 1 || cdbLength > kMaxCdbLength)
        raise(kInvalidArgument, kSource, "ExecCMD: the command block must hold 1 to 16 bytes");
    if (length < 0 || (length > 0 && !data))
        raise(kInvalidArgument, kSource,
              "ExecCMD: a transfer of " + std::to_string(length) + " bytes needs a buffer of that size");
    // Held through the whole send, so other threads' commands, last() and setHostYield() on this
    // drive wait until the command ends.
    std::lock_guard lock(mutex_);
    // Without a transfer the buffer pointer is dropped, so send() sees null whenever the length is
    // 0.
    last_ = send(cdb, cdbLength, longWait, direction, length > 0 ? data : nullptr, length, timeoutSeconds, yield_);
    return last_;
}

Reply Drive::last() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void Drive::setHostYield(HostYield yield) {
    std::lock_guard lock(mutex_);
    yield_ = std::move(yield);
}

Reply Drive::inquiry(uint8_t* data, bool longWait, int32_t timeoutSeconds) {
    const std::array<uint8_t, 6> cdb{kInquiry, 0, 0, 0, kInquiryAllocation, 0};
    return execute(cdb.data(), int16_t(cdb.size()), longWait, kDirectionIn, data, kInquiryTransfer, timeoutSeconds);
}

std::optional<Identity> Drive::identify() {
    std::array<uint8_t, 64> data{};
    // The test is for GOOD status, so a command that reached the drive but ended with an error
    // also yields nothing.
    if (!inquiry(data.data(), true, kInquirySeconds)) return std::nullopt;
    // The mask drops the qualifier bits: a first byte of 0x85 gives device type 5.
    return Identity{uint8_t(data[kDeviceTypeOffset] & kDeviceTypeMask), field(data, kVendor), field(data, kProduct),
                    field(data, kRevision)};
}

// The parts follow the table's order: flags 5 gives vendor then revision, 12 characters. Flags 0
// gives an empty string, though the INQUIRY is still sent.
std::string Drive::name(int32_t flags) {
    std::array<uint8_t, 64> data{};
    (void)inquiry(data.data(), true, kInquirySeconds);  // a failed command leaves the zeros: NULs
    std::string text;
    for (const NamePart& part : kNameParts)
        if (flags & part.flag) text += field(data, part);
    return text;
}

}  // namespace velmora::transport
