/*
 * Queries one drive through a series of commands and stores the answers as properties. GetInfo
 * runs identity, state and capabilities in that order; each part writes its members as it goes,
 * and a standard exception from one skips the rest. Capability bits combine the drive's
 * capabilities page with six single feature requests, merged by the functions of
 * info/drive_bits.h. The two speed list methods ask the drive anew on each call and neither use
 * nor change the stored properties.
 */
#include "info/drive_inf.h"

#include <array>
#include <exception>

#include "common/failure.h"
#include "info/drive_bits.h"
#include "mmc/device_control.h"
#include "mmc/drive_pages.h"
#include "mmc/media.h"
#include "mmc/speeds.h"
#include "transport/cdrom.h"
#include "drives/manager.h"

namespace velmora::info {

namespace {

// INQUIRY identification parts of CDROMGetName.
constexpr int32_t kNameVendor = 1;
constexpr int32_t kNameProduct = 2;
constexpr int32_t kNameRevision = 4;

// One feature asked for with GET CONFIGURATION request type 2 into a 16-byte buffer.
constexpr uint8_t kRequestOneFeature = 2;
// The length requested, one less than the buffer, which askFeature sizes as this plus one.
constexpr int32_t kFeatureRequest = 15;

// The result of the command is dropped on purpose: whether the feature counts is decided by
// featureReported from the buffer. That buffer starts zeroed, so it never holds bytes of an
// earlier request, and the data byte is read only once the feature is found.
FeatureAnswer askFeature(const std::string& sDrvID, uint16_t feature) {
    std::array<uint8_t, kFeatureRequest + 1> answer{};
    (void)mmc::GetConfiguration(sDrvID, feature, kRequestOneFeature, answer, kFeatureRequest);
    FeatureAnswer f;
    f.reported = mmc::featureReported(answer, feature);
    if (f.reported) f.data = mmc::featureDataByte(answer);
    return f;
}

DriveFeatures askFeatures(const std::string& sDrvID) {
    DriveFeatures f;
    f.CDRead = askFeature(sDrvID, kFeatureCDRead);
    f.DVDPlusRW = askFeature(sDrvID, kFeatureDVDPlusRW);
    f.DVDPlusR = askFeature(sDrvID, kFeatureDVDPlusR);
    f.DVDRWrite = askFeature(sDrvID, kFeatureDVDRWrite);
    f.DVDPlusRDL = askFeature(sDrvID, kFeatureDVDPlusRDL);
    f.MRW = askFeature(sDrvID, kFeatureMRW);
    return f;
}

// Character code of a byte of an identifier, never negative.
int16_t codeOf(char c) { return int16_t(uint8_t(c)); }

}  // namespace

bool clsDriveInf::GetInfo(const std::string& sDrvID, Clock& clock) {
    try {
        readIdentity(sDrvID, clock);
        readState(sDrvID, clock);
        readCapabilities(sDrvID);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void clsDriveInf::readIdentity(const std::string& sDrvID, Clock& clock) {
    transport::cCDROM& cdrom = transport::sharedCDROM();
    const std::string letter = drives::clsManager(clock).DrvID2DrvChr(sDrvID);
    // A drive whose bus address the system cannot tell keeps 0 and 0.
    const std::string first = cdrom.HAIDFromDrvChr(letter);
    const std::string last = cdrom.HAIDFromDrvChr(letter);
    // Stores the character code, not the value of the digit: an address starting with '1' gives
    // 49. The empty test is needed because front() and back() require at least one character.
    hostAdapter_ = first.empty() ? 0 : codeOf(first.front());
    target_ = last.empty() ? 0 : codeOf(last.back());
    vendor_ = cdrom.CDROMGetName(sDrvID, kNameVendor);
    product_ = cdrom.CDROMGetName(sDrvID, kNameProduct);
    revision_ = cdrom.CDROMGetName(sDrvID, kNameRevision);
}

void clsDriveInf::readState(const std::string& sDrvID, Clock& clock) {
    discPresent_ = mmc::IsMediumPresent(sDrvID, clock);
    // Only state 0 counts as closed; any other answer reads as not closed.
    driveClosed_ = mmc::GetTrayState(sDrvID, clock) == 0;
    driveLocked_ = mmc::IsMediumLocked(sDrvID);
    idleTimer100MS_ = mmc::GetIdleTimer(sDrvID);
    standbyTimer100MS_ = mmc::GetStandbyTimer(sDrvID);
    // A code above 15 has no time, so the property then keeps its previous value, unlike the other
    // timers, which are overwritten each time.
    if (std::optional<int32_t> ms = spinDownFromTimerCode(mmc::GetInactivityTimer(sDrvID))) spinDownTimerMS_ = *ms;
}

void clsDriveInf::readCapabilities(const std::string& sDrvID) {
    // Both answers are collected in locals before the first assignment, so a failure in either
    // leaves all the properties set below unchanged.
    const DriveFeatures features = askFeatures(sDrvID);
    const mmc::DriveCapabilities caps = mmc::GetDriveCapabilities(sDrvID);
    capabilitiesReported_ = caps.PageReported;
    analogAudioPlayback_ = caps.AnalogAudioPlayback;
    bufferSizeKB_ = caps.BufferSizeKB;
    jitterEffectCorrection_ = caps.CDDAStreamAccurate;
    loadingMechanism_ = caps.LoadingMechanism;
    physicalInterface_ = caps.PhysicalInterface;
    lockable_ = caps.Lockable;
    readSpeedMax_ = caps.Speeds.ReadMax;
    writeSpeedMax_ = caps.Speeds.WriteMax;
    readSpeedCur_ = caps.Speeds.ReadCur;
    writeSpeedCur_ = caps.Speeds.WriteCur;
    readCapabilities_ = readCapabilitiesFrom(caps, features);
    writeCapabilities_ = writeCapabilitiesFrom(caps, features);
}

std::vector<int16_t> clsDriveInf::GetReadSpeeds(const std::string& sDrvID) {
    // The steps come from this first reading. The second one replaces only the last entry and is
    // skipped for an empty list, where back() would be undefined.
    std::vector<int16_t> list = readSpeedsFromMaximum(mmc::GetMaxSpeeds(sDrvID).ReadMax);
    // The top entry is what the drive reports now.
    if (!list.empty()) list.back() = mmc::GetMaxSpeeds(sDrvID).ReadMax;
    return list;
}

std::vector<int16_t> clsDriveInf::GetWriteSpeeds(const std::string& sDrvID) {
    std::vector<uint16_t> raw;
    if (!mmc::GetWriteSpeedList(sDrvID, raw))
        raise(kSubscriptOutOfRange, "clsDriveInf",
              "GetWriteSpeeds: drive " + drives::clsManager().DrvID2DrvChr(sDrvID) +
                  " gives no write speeds (its capabilities page cannot be read)");
    std::vector<int16_t> list;
    list.reserve(raw.size());
    // Clears the CAV flag, which shares the 16-bit entry with the speed, so that only the speed
    // remains. Order and repeated entries are kept as the drive gave them.
    for (uint16_t entry : raw) list.push_back(int16_t(entry & ~mmc::kCAVFlag));
    return list;
}

}  // namespace velmora::info
