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

FeatureAnswer askFeature(transport::Drive& drive, uint16_t feature) {
    std::array<uint8_t, kFeatureRequest + 1> answer{};
    (void)mmc::GetConfiguration(drive, feature, kRequestOneFeature, answer, kFeatureRequest);
    FeatureAnswer f;
    f.reported = mmc::featureReported(answer, feature);
    if (f.reported) f.data = mmc::featureDataByte(answer);
    return f;
}

DriveFeatures askFeatures(transport::Drive& drive) {
    DriveFeatures f;
    f.CDRead = askFeature(drive, kFeatureCDRead);
    f.DVDPlusRW = askFeature(drive, kFeatureDVDPlusRW);
    f.DVDPlusR = askFeature(drive, kFeatureDVDPlusR);
    f.DVDRWrite = askFeature(drive, kFeatureDVDRWrite);
    f.DVDPlusRDL = askFeature(drive, kFeatureDVDPlusRDL);
    f.MRW = askFeature(drive, kFeatureMRW);
    return f;
}

}  // namespace

bool clsDriveInf::GetInfo(transport::Drive& drive, Clock& clock) {
    try {
        readIdentity(drive);
        readState(drive, clock);
        readCapabilities(drive);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void clsDriveInf::readIdentity(transport::Drive& drive) {
    // A drive whose bus address the system cannot tell keeps 0 and 0.
    const std::optional<transport::Drive::BusAddress> address = drive.busAddress();
    hostAdapter_ = address ? address->hostAdapter : 0;
    target_ = address ? address->target : 0;
    vendor_ = drive.name(kNameVendor);
    product_ = drive.name(kNameProduct);
    revision_ = drive.name(kNameRevision);
}

void clsDriveInf::readState(transport::Drive& drive, Clock& clock) {
    discPresent_ = mmc::IsMediumPresent(drive, clock);
    driveClosed_ = mmc::GetTrayState(drive, clock) == 0;
    driveLocked_ = mmc::IsMediumLocked(drive);
    idleTimer100MS_ = mmc::GetIdleTimer(drive);
    standbyTimer100MS_ = mmc::GetStandbyTimer(drive);
    if (std::optional<int32_t> ms = spinDownFromTimerCode(mmc::GetInactivityTimer(drive))) spinDownTimerMS_ = *ms;
}

void clsDriveInf::readCapabilities(transport::Drive& drive) {
    const DriveFeatures features = askFeatures(drive);
    const mmc::DriveCapabilities caps = mmc::GetDriveCapabilities(drive);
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

std::vector<int16_t> clsDriveInf::GetReadSpeeds(transport::Drive& drive) {
    std::vector<int16_t> list = readSpeedsFromMaximum(mmc::GetMaxSpeeds(drive).ReadMax);
    // The top entry is what the drive reports now.
    if (!list.empty()) list.back() = mmc::GetMaxSpeeds(drive).ReadMax;
    return list;
}

std::vector<int16_t> clsDriveInf::GetWriteSpeeds(transport::Drive& drive) {
    std::vector<uint16_t> raw;
    if (!mmc::GetWriteSpeedList(drive, raw))
        raise(kSubscriptOutOfRange, "clsDriveInf",
              "GetWriteSpeeds: drive " + std::string(1, drive.letter()) +
                  " gives no write speeds (its capabilities page cannot be read)");
    std::vector<int16_t> list;
    list.reserve(raw.size());
    for (uint16_t entry : raw) list.push_back(int16_t(entry & ~mmc::kCAVFlag));
    return list;
}

std::string withoutPadding(const std::string& field) {
    const size_t end = field.find_last_not_of(std::string(" \t\0", 3));
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

}  // namespace velmora::info
