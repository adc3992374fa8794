#include "mmc/drive_pages.h"

#include <algorithm>
#include <array>
#include <limits>

#include "common/bytes.h"
#include "mmc/device_control.h"
#include "mmc/media.h"
#include "mmc/writing.h"

namespace velmora::mmc {

namespace {

// MODE SENSE(10) answers with block descriptors off: the 8-byte mode parameter
// header, then the page, so page byte p is answer byte 8 + p (SPC 7.5.5).
constexpr size_t kModeHeaderLength = 8;
constexpr size_t kModeDataLengthOffset = 0;   // bytes 0-1, counts the bytes after them
constexpr size_t page(size_t p) { return kModeHeaderLength + p; }

// CD capabilities and mechanical status page (MMC 6.3.11 of MMC-3).
constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr int32_t kCapabilitiesRequest = 32;
constexpr size_t kReadMediaOffset = page(2);
constexpr size_t kWriteMediaOffset = page(3);
constexpr size_t kFeatures4Offset = page(4);
constexpr size_t kFeatures5Offset = page(5);
constexpr size_t kMechanismOffset = page(6);
constexpr size_t kFeatures7Offset = page(7);
constexpr size_t kBufferSizeOffset = page(12);    // bytes 12-13, in KB
constexpr uint8_t kLoadingTypeShift = 5;

struct PageBit {
    size_t offset;
    uint8_t bit;
    bool DriveCapabilities::*field;
};
constexpr PageBit kPageBits[] = {
    {kReadMediaOffset, 0, &DriveCapabilities::CDRRead},
    {kReadMediaOffset, 1, &DriveCapabilities::CDRWRead},
    {kReadMediaOffset, 3, &DriveCapabilities::DVDROMRead},
    {kReadMediaOffset, 4, &DriveCapabilities::DVDRRead},
    {kReadMediaOffset, 5, &DriveCapabilities::DVDRAMRead},
    {kWriteMediaOffset, 0, &DriveCapabilities::CDRWrite},
    {kWriteMediaOffset, 1, &DriveCapabilities::CDRWWrite},
    {kWriteMediaOffset, 2, &DriveCapabilities::TestWrite},
    {kWriteMediaOffset, 4, &DriveCapabilities::DVDRWrite},
    {kWriteMediaOffset, 5, &DriveCapabilities::DVDRAMWrite},
    {kFeatures4Offset, 0, &DriveCapabilities::AnalogAudioPlayback},
    {kFeatures4Offset, 4, &DriveCapabilities::Mode2Form1},
    {kFeatures4Offset, 5, &DriveCapabilities::Mode2Form2},
    {kFeatures4Offset, 6, &DriveCapabilities::MultiSession},
    {kFeatures4Offset, 7, &DriveCapabilities::BufferUnderrunProtection},
    {kFeatures5Offset, 0, &DriveCapabilities::CDDACommands},
    {kFeatures5Offset, 1, &DriveCapabilities::CDDAStreamAccurate},
    {kFeatures5Offset, 2, &DriveCapabilities::RWSupported},
    {kFeatures5Offset, 3, &DriveCapabilities::RWDeinterleaved},
    {kFeatures5Offset, 4, &DriveCapabilities::C2Pointers},
    {kFeatures5Offset, 5, &DriveCapabilities::ISRC},
    {kFeatures5Offset, 6, &DriveCapabilities::UPC},
    {kFeatures5Offset, 7, &DriveCapabilities::BarCode},
    {kMechanismOffset, 0, &DriveCapabilities::Lockable},
    {kFeatures7Offset, 5, &DriveCapabilities::RWInLeadIn},
};

// The write modes probed, each with a write parameters page (MMC 7.5.4):
// underrun protection off, audio pause 150 frames, track mode 0, single session.
struct WriteModeTry {
    uint8_t writeType;       // 1 track at once, 2 session at once, 3 raw
    uint8_t dataBlockType;
    bool testWrite;
    bool DriveCapabilities::*field;
};
constexpr WriteModeTry kWriteModeTries[] = {
    {1, 0, false, &DriveCapabilities::TrackAtOnce},
    {1, 0, true, &DriveCapabilities::TrackAtOnceTest},
    {2, 8, false, &DriveCapabilities::SessionAtOnce},
    {2, 8, true, &DriveCapabilities::SessionAtOnceTest},
    {3, 1, false, &DriveCapabilities::RAW16},
    {3, 1, true, &DriveCapabilities::RAW16Test},
    {3, 3, false, &DriveCapabilities::RAW96},
    {3, 3, true, &DriveCapabilities::RAW96Test},
};
constexpr int32_t kProbeAudioPause = 150;

// CD device parameters page 0Dh (MMC-3 6.3.10): byte 3 holds the inactivity timer multiplier.
constexpr uint8_t kCdParametersPage = 0x0D;
constexpr int32_t kCdParametersRequest = 255;
constexpr size_t kInactivityOffset = page(3);

// Power condition page 1Ah (SPC 7.5.x): idle timer at page bytes 4-7, standby timer at 8-11.
constexpr uint8_t kPowerConditionPage = 0x1A;
constexpr int32_t kIdleRequest = 19;
constexpr int32_t kStandbyRequest = 20;
constexpr size_t kIdleTimerOffset = page(4);
constexpr size_t kStandbyTimerOffset = page(8);

// GET CONFIGURATION answers (MMC 5.2): an 8-byte feature header whose bytes 0-3
// count the bytes after them, then feature descriptors of a 4-byte header
// (code, flags, additional length) and their data.
constexpr size_t kConfigDataLengthOffset = 0;
constexpr size_t kFirstFeatureOffset = 8;
constexpr size_t kFeatureCodeLowOffset = kFirstFeatureOffset + 1;
constexpr size_t kFeatureAdditionalLengthOffset = kFirstFeatureOffset + 3;
constexpr size_t kFeatureDataOffset = kFirstFeatureOffset + 4;
constexpr uint16_t kCoreFeature = 0x0001;
constexpr uint8_t kRequestOneFeature = 2;
constexpr int32_t kCoreRequest = 16;
constexpr size_t kInterfaceStandardLength = 4;   // Core feature bytes 4-7

// INQUIRY (SPC 6.4): 56 bytes asked for in a 57-byte transfer; what arrived is checked.
constexpr int32_t kInquiryTransfer = 57;
constexpr int32_t kInquiryTimeoutSeconds = 10;
constexpr size_t kInquiryAdditionalLengthOffset = 4;
constexpr size_t kInquiryFlagsOffset = 5;        // SCCS, ACC, TPGS, 3PC, PROTECT: all zero on ATAPI

// The part of a mode answer the drive says it returned, never more than the buffer holds.
std::span<const uint8_t> modeData(std::span<const uint8_t> answer) {
    if (answer.size() < kModeDataLengthOffset + 2) return {};
    const size_t claimed = size_t(bytes::getBe16(&answer[kModeDataLengthOffset])) + 2;
    return answer.first(std::min(answer.size(), claimed));
}

// The same for a GET CONFIGURATION answer.
std::span<const uint8_t> configData(std::span<const uint8_t> answer) {
    if (answer.size() < kConfigDataLengthOffset + 4) return {};
    const uint64_t claimed = uint64_t(bytes::getBe32(&answer[kConfigDataLengthOffset])) + 4;
    return answer.first(size_t(std::min<uint64_t>(answer.size(), claimed)));
}

uint8_t byteAt(std::span<const uint8_t> data, size_t offset) { return offset < data.size() ? data[offset] : 0; }

uint32_t be32At(std::span<const uint8_t> data, size_t offset) {
    return offset + 4 <= data.size() ? bytes::getBe32(&data[offset]) : 0;
}

int32_t timerFrom(uint32_t raw) {
    return int32_t(std::min<uint32_t>(raw, uint32_t(std::numeric_limits<int32_t>::max())));
}

// The data bytes of the first feature descriptor that both arrived and lie inside its additional length.
std::span<const uint8_t> featureData(std::span<const uint8_t> answer) {
    const std::span<const uint8_t> data = configData(answer);
    if (data.size() <= kFeatureDataOffset) return {};
    const size_t length = std::min<size_t>(byteAt(data, kFeatureAdditionalLengthOffset),
                                           data.size() - kFeatureDataOffset);
    return data.subspan(kFeatureDataOffset, length);
}

}  // namespace

int32_t loadingMechanismFromType(uint8_t type) {
    switch (type) {
    case 0b000: return kLoadingCaddy;
    case 0b001: return kLoadingTray;
    case 0b010: return kLoadingPopUp;
    case 0b100:
    case 0b101: return kLoadingChanger;
    default: return kLoadingOther;
    }
}

DriveCapabilities capabilitiesFromPage(std::span<const uint8_t> answer) {
    const std::span<const uint8_t> data = modeData(answer);
    DriveCapabilities caps;
    for (const PageBit& b : kPageBits) caps.*b.field = IsBitSet(byteAt(data, b.offset), b.bit);
    caps.BufferSizeKB = int32_t(byteAt(data, kBufferSizeOffset)) << 8 | byteAt(data, kBufferSizeOffset + 1);
    caps.LoadingMechanism = loadingMechanismFromType(uint8_t(byteAt(data, kMechanismOffset) >> kLoadingTypeShift));
    return caps;
}

int32_t interfaceFromStandard(uint32_t standard) {
    switch (standard) {
    case 1: return kInterfaceSCSI;
    case 2: return kInterfaceATAPI;       // ATAPI
    case 3:                               // IEEE 1394-1995
    case 4:                               // IEEE 1394A
    case 6: return kInterfaceIEEE1394;    // IEEE 1394B
    case 7: return kInterfaceATAPI;       // serial ATAPI
    case 8: return kInterfaceUSB;
    default: return kInterfaceOther;
    }
}

uint32_t interfaceStandardFromAnswer(std::span<const uint8_t> answer) {
    if (!featureReported(answer, kCoreFeature)) return 0;
    return be32At(featureData(answer), 0);
}

uint8_t inactivityTimerFromAnswer(std::span<const uint8_t> answer) {
    return byteAt(modeData(answer), kInactivityOffset);
}

int32_t idleTimerFromAnswer(std::span<const uint8_t> answer) {
    return timerFrom(be32At(modeData(answer), kIdleTimerOffset));
}

int32_t standbyTimerFromAnswer(std::span<const uint8_t> answer) {
    return timerFrom(be32At(modeData(answer), kStandbyTimerOffset));
}

bool featureReported(std::span<const uint8_t> answer, uint16_t feature) {
    const std::span<const uint8_t> data = configData(answer);
    return data.size() >= kFeatureDataOffset && data[kFeatureCodeLowOffset] == uint8_t(feature);
}

uint8_t featureDataByte(std::span<const uint8_t> answer) { return byteAt(featureData(answer), 0); }

DriveCapabilities ReadCapabilitiesPage(transport::Drive& drive) {
    std::array<uint8_t, kCapabilitiesRequest + 1> answer{};
    const bool reported = bool(ModeSense10(drive, kCapabilitiesPage, answer, kCapabilitiesRequest, true, true));
    DriveCapabilities caps = capabilitiesFromPage(answer);
    caps.PageReported = reported;
    return caps;
}

// Feature 002Dh (CD track at once), byte 4 bit 6: BUF, the drive records without underruns.
constexpr uint16_t kCdTrackAtOnceFeature = 0x002D;
constexpr uint8_t kFeatureBufBit = 0x40;
constexpr int32_t kFeatureRequest = 15;

bool ReportsUnderrunProtection(transport::Drive& drive) {
    if (ReadCapabilitiesPage(drive).BufferUnderrunProtection) return true;
    std::array<uint8_t, kFeatureRequest + 1> answer{};
    if (!GetConfiguration(drive, kCdTrackAtOnceFeature, kRequestOneFeature, answer, kFeatureRequest)) return false;
    return featureReported(answer, kCdTrackAtOnceFeature) && (featureDataByte(answer) & kFeatureBufBit);
}

DriveCapabilities GetDriveCapabilities(transport::Drive& drive) {
    DriveCapabilities caps = ReadCapabilitiesPage(drive);
    for (const WriteModeTry& t : kWriteModeTries)
        caps.*t.field = bool(ProbeWriteMode(drive, t.testWrite, false, kProbeAudioPause, t.writeType, 0,
                                            t.dataBlockType, false));
    caps.Speeds = GetMaxSpeeds(drive);
    caps.PhysicalInterface = GetPhysicalInterface(drive);
    return caps;
}

int32_t GetPhysicalInterface(transport::Drive& drive) {
    std::array<uint8_t, kCoreRequest + 1> answer{};
    (void)GetConfiguration(drive, kCoreFeature, kRequestOneFeature, answer, kCoreRequest);
    const int32_t code = interfaceFromStandard(interfaceStandardFromAnswer(answer));
    if (code != kInterfaceOther) return code;
    // Drives that do not name their interface: ATAPI ones answer INQUIRY with
    // none of the SCSI flags of byte 5 set.
    std::array<uint8_t, kInquiryTransfer> inquiry{};
    const transport::Reply reply = drive.inquiry(inquiry.data(), false, kInquiryTimeoutSeconds);
    if (!reply) return code;
    const int32_t arrived = std::min(reply.moved, kInquiryTransfer);
    if (arrived > int32_t(kInquiryFlagsOffset) && inquiry[kInquiryAdditionalLengthOffset] > 0 &&
        inquiry[kInquiryFlagsOffset] == 0)
        return kInterfaceATAPI;
    return code;
}

uint8_t GetInactivityTimer(transport::Drive& drive) {
    std::array<uint8_t, kCdParametersRequest + 1> answer{};
    (void)ModeSense10(drive, kCdParametersPage, answer, kCdParametersRequest, true, true);
    return inactivityTimerFromAnswer(answer);
}

int32_t GetIdleTimer(transport::Drive& drive) {
    std::array<uint8_t, kIdleRequest + 1> answer{};
    if (!ModeSense10(drive, kPowerConditionPage, answer, kIdleRequest, true, true)) return 0;
    return idleTimerFromAnswer(answer);
}

int32_t GetStandbyTimer(transport::Drive& drive) {
    std::array<uint8_t, kStandbyRequest + 1> answer{};
    if (!ModeSense10(drive, kPowerConditionPage, answer, kStandbyRequest, true, true)) return 0;
    return standbyTimerFromAnswer(answer);
}

}  // namespace velmora::mmc
