#include "mmc/device_control.h"

#include <algorithm>
#include <array>

#include "common/bytes.h"
#include "transport/misc.h"

namespace velmora::mmc {

namespace {

using namespace transport::sense_code;

// Operation codes (MMC / SPC).
constexpr uint8_t kOpTestUnitReady = 0x00;
constexpr uint8_t kOpStartStopUnit = 0x1B;
constexpr uint8_t kOpPreventAllowRemoval = 0x1E;
constexpr uint8_t kOpGetEventStatus = 0x4A;
constexpr uint8_t kOpModeSelect10 = 0x55;
constexpr uint8_t kOpModeSense10 = 0x5A;
constexpr uint8_t kOpSetCDSpeed = 0xBB;

// START STOP UNIT byte 4: LoEj (bit 1) and Start (bit 0).
constexpr size_t kStartStopFlagsOffset = 4;
// Both bits set pull the medium in and start it; LoEj without Start, as in the next value, ejects
// it.
constexpr uint8_t kLoadMedium = 0x03;
constexpr uint8_t kEjectMedium = 0x02;
// PREVENT ALLOW MEDIUM REMOVAL byte 4: Prevent.
constexpr size_t kPreventOffset = 4;
constexpr uint8_t kPrevent = 0x01;
constexpr uint8_t kAllow = 0x00;

// GET EVENT STATUS NOTIFICATION (MMC 6.6).
constexpr size_t kEventPolledOffset = 1;
constexpr uint8_t kEventPolled = 0x01;
constexpr size_t kEventClassMaskOffset = 4;
constexpr size_t kEventAllocationLowOffset = 8;   // byte 7 (high byte) stays zero
// Only the low byte of the allocation length is written, so 255 is the most that can be asked for.
constexpr int32_t kEventMaxAllocation = 255;
// Answer: event header, then the media event descriptor (MMC 6.6.2.4).
constexpr size_t kEventDataLengthOffset = 0;
// The event header takes bytes 0 to 3 and the media descriptor bytes 4 to 7, so this is the
// descriptor's second byte, and the whole answer is 8 bytes long.
constexpr size_t kMediaStatusOffset = 5;
constexpr uint8_t kDoorOpenBit = 0;
constexpr uint8_t kMediaPresentBit = 1;
constexpr uint8_t kMediaClassMask = 0x10;
constexpr int32_t kMediaEventLength = 8;

// MODE SENSE(10) / MODE SELECT(10) (SPC 6.10, 6.12).
constexpr size_t kModeSenseDBDOffset = 1;
constexpr uint8_t kModeSenseDBD = 0x08;
constexpr size_t kModeSensePageOffset = 2;
// The top two bits of the page byte choose which values are returned: 10 for the defaults, 00 for
// the current ones.
constexpr uint8_t kPageControlDefault = 0x80;
constexpr size_t kModeAllocationOffset = 7;        // bytes 7-8
constexpr size_t kModeSelectFlagsOffset = 1;
constexpr uint8_t kModeSelectPageFormat = 0x10;
constexpr size_t kModeParameterListOffset = 7;     // bytes 7-8
constexpr int32_t kMax16 = 0xFFFF;

// SET CD SPEED (MMC 6.37 of MMC-3).
constexpr size_t kRotationControlOffset = 1;
constexpr uint8_t kRotationCAV = 0x01;
constexpr size_t kReadSpeedOffset = 2;             // bytes 2-3
constexpr size_t kWriteSpeedOffset = 4;            // bytes 4-5
constexpr int32_t kHighestSpeed = 0xFFFF;

// Capabilities page 2Ah, read with block descriptors off: page byte 6 (lock state)
// sits after the 8-byte mode parameter header.
constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr int32_t kLockProbeLength = 32;
constexpr size_t kLockStateOffset = 8 + 6;
constexpr uint8_t kLockStateBit = 1;

// Sense values TestUnitReadyWait and GetTrayState act on.
constexpr int kReadyRetries = 5;
constexpr int32_t kReadyPauseMs = 1000;

// Speeds above the field's limit are lowered to it and so never raise: 70000 is sent as 65535.
// Only a negative speed reaches the failure in checkedField.
int32_t speedField(int32_t speed, const char* field) {
    return checkedField(std::min(speed, kHighestSpeed), kHighestSpeed, "SET CD SPEED", field);
}

// A byte beyond the end of a short answer reads as zero, so a cut-off answer counts as having no
// event or a clear bit instead of being read out of bounds.
uint8_t byteAt(std::span<const uint8_t> answer, size_t offset) {
    return offset < answer.size() ? answer[offset] : 0;
}

}  // namespace

Command buildTestUnitReady() { return newCommand("TEST UNIT READY", kOpTestUnitReady, 6); }

Command buildLoadMedium() {
    Command c = newCommand("START STOP UNIT", kOpStartStopUnit, 6);
    c.cdb[kStartStopFlagsOffset] = kLoadMedium;
    return c;
}

Command buildEjectMedium() {
    Command c = newCommand("START STOP UNIT", kOpStartStopUnit, 6);
    c.cdb[kStartStopFlagsOffset] = kEjectMedium;
    return c;
}

Command buildPreventRemoval() {
    Command c = newCommand("PREVENT ALLOW MEDIUM REMOVAL", kOpPreventAllowRemoval, 6);
    c.cdb[kPreventOffset] = kPrevent;
    return c;
}

Command buildAllowRemoval() {
    Command c = newCommand("PREVENT ALLOW MEDIUM REMOVAL", kOpPreventAllowRemoval, 6);
    c.cdb[kPreventOffset] = kAllow;
    return c;
}

// The polled bit makes the drive answer at once instead of waiting for an event to happen.
Command buildGetEventStatus(uint8_t ClassMask, int32_t n) {
    Command c = newCommand("GET EVENT STATUS NOTIFICATION", kOpGetEventStatus, 10);
    c.cdb[kEventPolledOffset] = kEventPolled;
    c.cdb[kEventClassMaskOffset] = ClassMask;
    c.cdb[kEventAllocationLowOffset] = uint8_t(checkedField(n, kEventMaxAllocation, c.name, "allocation length"));
    c.transferLength = n;
    return c;
}

// The drive is asked for n bytes, but the transfer is set to n + 1, so the caller's buffer must
// hold one byte more than n or send() raises. The range check runs first, which keeps n + 1 from
// overflowing.
Command buildModeSense10(uint8_t PageCode, int32_t n, bool DBD, bool CurrentValues) {
    Command c = newCommand("MODE SENSE(10)", kOpModeSense10, 10);
    c.cdb[kModeSenseDBDOffset] = DBD ? kModeSenseDBD : 0;
    // For page 2Ah this gives 2Ah for the current values and AAh for the defaults.
    c.cdb[kModeSensePageOffset] = uint8_t(PageCode + (CurrentValues ? 0 : kPageControlDefault));
    bytes::putBe16(&c.cdb[kModeAllocationOffset], uint16_t(checkedField(n, kMax16, c.name, "allocation length")));
    c.transferLength = n + 1;
    return c;
}

// The long wait is set because the drive may take its time to apply new parameters, and the normal
// limit would cut that short.
Command buildModeSelect10(int32_t n) {
    Command c = newCommand("MODE SELECT(10)", kOpModeSelect10, 10);
    c.cdb[kModeSelectFlagsOffset] = kModeSelectPageFormat;
    bytes::putBe16(&c.cdb[kModeParameterListOffset],
                   uint16_t(checkedField(n, kMax16, c.name, "parameter list length")));
    c.direction = transport::kDirectionOut;
    c.transferLength = n;
    c.longWait = true;
    return c;
}

// Both speeds travel inside the command block, so the transfer length stays 0 and no buffer is
// needed.
Command buildSetCDSpeed(int32_t ReadSpeed, int32_t WriteSpeed, bool CAV) {
    Command c = newCommand("SET CD SPEED", kOpSetCDSpeed, 12);
    c.cdb[kRotationControlOffset] = CAV ? kRotationCAV : 0;
    bytes::putBe16(&c.cdb[kReadSpeedOffset], uint16_t(speedField(ReadSpeed, "read speed")));
    bytes::putBe16(&c.cdb[kWriteSpeedOffset], uint16_t(speedField(WriteSpeed, "write speed")));
    c.direction = transport::kDirectionOut;
    return c;
}

// The first two bytes hold the length of what follows; when both are zero there is no event
// descriptor, and the status byte must not be used.
bool hasEventData(std::span<const uint8_t> answer) {
    return byteAt(answer, kEventDataLengthOffset) != 0 || byteAt(answer, kEventDataLengthOffset + 1) != 0;
}

// Gives 1 for an open door, 0 for a closed one and -1 when the answer carries no event data.
int32_t trayStateFromEventStatus(std::span<const uint8_t> answer) {
    if (!hasEventData(answer)) return -1;
    return IsBitSet(byteAt(answer, kMediaStatusOffset), kDoorOpenBit) ? 1 : 0;
}

bool mediumPresentFromEventStatus(std::span<const uint8_t> answer) {
    return hasEventData(answer) && IsBitSet(byteAt(answer, kMediaStatusOffset), kMediaPresentBit);
}

transport::Reply LoadMedium(transport::Drive& drive) { return send(drive, buildLoadMedium()); }
transport::Reply EjectMedium(transport::Drive& drive) { return send(drive, buildEjectMedium()); }
transport::Reply PreventRemoval(transport::Drive& drive) { return send(drive, buildPreventRemoval()); }
transport::Reply AllowRemoval(transport::Drive& drive) { return send(drive, buildAllowRemoval()); }

transport::Reply GetEventStatus(transport::Drive& drive, uint8_t ClassMask, std::span<uint8_t> Buffer, int32_t n) {
    return send(drive, buildGetEventStatus(ClassMask, n), Buffer);
}

transport::Reply ModeSense10(transport::Drive& drive, uint8_t PageCode, std::span<uint8_t> Buffer, int32_t n, bool DBD,
                 bool CurrentValues) {
    return send(drive, buildModeSense10(PageCode, n, DBD, CurrentValues), Buffer);
}

transport::Reply ModeSelect10(transport::Drive& drive, std::span<const uint8_t> Buffer, int32_t n) {
    return sendOut(drive, buildModeSelect10(n), Buffer);
}

transport::Reply SetCDSpeed(transport::Drive& drive, int32_t ReadSpeed, int32_t WriteSpeed, bool CAV) {
    return send(drive, buildSetCDSpeed(ReadSpeed, WriteSpeed, CAV));
}

transport::Reply TestUnitReadyWait(transport::Drive& drive, Clock& clock) {
    const Command tur = buildTestUnitReady();
    const transport::Reply first = send(drive, tur);
    if (first || first.sense.asc() == kAscMediumNotPresent || !first.sense.becomingReady()) return first;
    for (int i = 0; i < kReadyRetries; ++i) {
        if (send(drive, tur)) break;
        clock.sleepMs(kReadyPauseMs);
    }
    return send(drive, tur);
}

bool IsMediumPresent(transport::Drive& drive, Clock& clock) {
    std::array<uint8_t, kMediaEventLength + 1> answer{};
    if (!GetEventStatus(drive, kMediaClassMask, answer, kMediaEventLength) || !hasEventData(answer))
        return bool(TestUnitReadyWait(drive, clock));
    return mediumPresentFromEventStatus(answer);
}

int32_t GetTrayState(transport::Drive& drive, Clock& clock) {
    const transport::Reply ready = TestUnitReadyWait(drive, clock);
    if (ready) return 0;
    if (ready.sense.asc() != kAscMediumNotPresent) return 0;
    if (ready.sense.ascq() == kAscqTrayClosed) return 0;
    if (ready.sense.ascq() == kAscqTrayOpen) return -1;
    if (ready.sense.ascq() != 0) return 0;
    std::array<uint8_t, kMediaEventLength + 1> answer{};
    if (!GetEventStatus(drive, kMediaClassMask, answer, kMediaEventLength)) return -1;
    return trayStateFromEventStatus(answer);
}

bool IsMediumLocked(transport::Drive& drive) {
    std::array<uint8_t, kLockProbeLength + 1> answer{};
    if (!ModeSense10(drive, kCapabilitiesPage, answer, kLockProbeLength, true, true)) return true;
    return IsBitSet(answer[kLockStateOffset], kLockStateBit);
}

// Bit is a position counted from 0, not a mask: position 1 tests the value 02h.
bool IsBitSet(uint8_t InByte, uint8_t Bit) { return transport::clsMISC::IsBitSet(InByte, Bit); }

}  // namespace velmora::mmc
