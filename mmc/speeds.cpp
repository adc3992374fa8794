#include "mmc/speeds.h"

#include <algorithm>
#include <array>

#include "common/bytes.h"
#include "mmc/device_control.h"

namespace velmora::mmc {

namespace {

// CD capabilities and mechanical status page (MMC 6.3.11), read with block
// descriptors off: page byte p is answer byte 8 + p.
constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr size_t kModeHeaderLength = 8;
constexpr size_t kModeDataLengthOffset = 0;                   // bytes 0-1, excludes itself
constexpr size_t kMaxReadSpeedOffset = kModeHeaderLength + 8;
constexpr size_t kCurReadSpeedOffset = kModeHeaderLength + 14;
constexpr size_t kMaxWriteSpeedOffset = kModeHeaderLength + 18;
constexpr size_t kCurWriteSpeedOffset = kModeHeaderLength + 20;
constexpr size_t kCurWriteSpeedSelectedOffset = kModeHeaderLength + 28;
constexpr size_t kDescriptorCountOffset = kModeHeaderLength + 30;
constexpr size_t kFirstDescriptorOffset = kModeHeaderLength + 32;
constexpr size_t kDescriptorLength = 4;
constexpr size_t kDescriptorRotationOffset = 1;
constexpr uint8_t kRotationControlMask = 0x07;
constexpr size_t kDescriptorSpeedOffset = 2;
// The descriptor count is looked at only when the mode data length exceeds this.
constexpr uint32_t kMinLengthWithDescriptors = 38;

// GetMaxSpeeds asks for the page up to and including page bytes 28-29.
constexpr int32_t kSpeedsRequest = int32_t(kCurWriteSpeedSelectedOffset + 2);
// First page read of GetWriteSpeedList, to learn the mode data length.
constexpr int32_t kSpeedListProbe = 512;
constexpr int32_t kMaxAllocation = 0xFFFF;

// Without descriptors the list steps in fours of a 1x rate of 177 kB/s up to
// the maximum speed counted in units of 176 kB/s.
constexpr int32_t kSpeedUnit = 176;
constexpr int32_t kListStepRate = 177;
constexpr int32_t kListStep = 4;

// Speeds are signed 16-bit; a drive reporting more is held at the top.
int16_t speedFrom(uint16_t raw) { return int16_t(std::min<uint16_t>(raw, 0x7FFF)); }

uint16_t be16At(std::span<const uint8_t> answer, size_t offset) {
    return offset + 2 <= answer.size() ? bytes::getBe16(&answer[offset]) : 0;
}

// Answer bytes the drive says it returned, never more than the buffer holds.
size_t deliveredLength(std::span<const uint8_t> answer) {
    return std::min<size_t>(answer.size(), size_t(be16At(answer, kModeDataLengthOffset)) + 2);
}

}  // namespace

DriveSpeeds speedsFromCapabilitiesPage(std::span<const uint8_t> answer) {
    DriveSpeeds s;
    s.ReadMax = speedFrom(be16At(answer, kMaxReadSpeedOffset));
    s.ReadCur = speedFrom(be16At(answer, kCurReadSpeedOffset));
    s.WriteMax = speedFrom(be16At(answer, kMaxWriteSpeedOffset));
    // The current write speed selected field (page bytes 28-29) when the
    // drive's page reaches it, else the older current write speed field.
    if (deliveredLength(answer) >= kCurWriteSpeedSelectedOffset + 2)
        s.WriteCur = speedFrom(be16At(answer, kCurWriteSpeedSelectedOffset));
    if (s.WriteCur == 0) s.WriteCur = speedFrom(be16At(answer, kCurWriteSpeedOffset));
    return s;
}

std::vector<uint16_t> writeSpeedsFromDescriptors(std::span<const uint8_t> answer) {
    std::vector<uint16_t> list;
    if (be16At(answer, kModeDataLengthOffset) <= kMinLengthWithDescriptors) return list;
    const size_t delivered = deliveredLength(answer);
    if (delivered < kFirstDescriptorOffset) return list;
    const size_t whole = (delivered - kFirstDescriptorOffset) / kDescriptorLength;
    const size_t count = std::min<size_t>(be16At(answer, kDescriptorCountOffset), whole);
    list.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t d = kFirstDescriptorOffset + i * kDescriptorLength;
        uint16_t entry = uint16_t(speedFrom(be16At(answer, d + kDescriptorSpeedOffset)));
        if (answer[d + kDescriptorRotationOffset] & kRotationControlMask) entry |= kCAVFlag;
        list.push_back(entry);
    }
    return list;
}

std::vector<uint16_t> writeSpeedsFromMaximum(int32_t WriteMax) {
    const int32_t m = WriteMax / kSpeedUnit;
    if (m < 1) return {0};
    std::vector<uint16_t> list;
    for (int32_t i = kListStep; i <= m - kListStep; i += kListStep) list.push_back(uint16_t(i * kListStepRate));
    list.push_back(uint16_t(WriteMax));
    return list;
}

DriveSpeeds GetMaxSpeeds(transport::Drive& drive) {
    // A drive that rejects the page leaves the buffer zero: four zero speeds.
    std::array<uint8_t, kSpeedsRequest + 1> answer{};
    const transport::Reply reply = ModeSense10(drive, kCapabilitiesPage, answer, kSpeedsRequest, true, true);
    if (!reply) return {};
    return speedsFromCapabilitiesPage(delivered(reply, answer, kSpeedsRequest));
}

bool GetWriteSpeedList(transport::Drive& drive, std::vector<uint16_t>& List) {
    std::vector<uint8_t> answer(kSpeedListProbe + 1);
    if (!ModeSense10(drive, kCapabilitiesPage, answer, kSpeedListProbe, true, true)) return false;
    // Ask again for the whole page as long as the drive says it is, within the
    // largest allocation length a command can carry.
    const int32_t n = std::min<int32_t>(be16At(answer, kModeDataLengthOffset) + 2, kMaxAllocation);
    answer.assign(size_t(n) + 1, 0);
    const transport::Reply page = ModeSense10(drive, kCapabilitiesPage, answer, n, true, true);
    if (!page) return false;

    std::vector<uint16_t> list = writeSpeedsFromDescriptors(delivered(page, answer, n));
    if (list.empty()) {
        const int16_t writeMax = GetMaxSpeeds(drive).WriteMax;
        if (writeMax / kSpeedUnit < 1) {
            List = {0};
            return true;
        }
        list = writeSpeedsFromMaximum(writeMax);
    }
    // The top entry is always the drive's maximum write speed, as a plain speed.
    list.back() = uint16_t(GetMaxSpeeds(drive).WriteMax);
    List = std::move(list);
    return true;
}

}  // namespace velmora::mmc
