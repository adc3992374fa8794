// One drive described: identity, bus address, tray, lock and medium state,
// power timers, read and write capabilities and speeds. GetInfo fills it with
// one series of drive commands; the properties keep their values until the
// next GetInfo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.h"
#include "transport/drive.h"

namespace velmora::info {

class clsDriveInf {
public:
    // True when every step ran; False when a failure interrupted it (the
    // properties set before it keep their new values). The probes of the
    // write modes leave the last accepted one as the drive's write parameters.
    // `clock`: where the waits for the unit to become ready sleep.
    bool GetInfo(transport::Drive& drive, Clock& clock = realClock());
    // Read speeds in kB/s, slowest first, ending with the maximum; empty when
    // the drive reports no maximum read speed.
    std::vector<int16_t> GetReadSpeeds(transport::Drive& drive);
    // Write speeds in kB/s as the drive lists them, the last one its maximum.
    // Raises a subscript-out-of-range failure (9) naming the drive when the
    // capabilities page cannot be read.
    std::vector<int16_t> GetWriteSpeeds(transport::Drive& drive);

    int32_t SpinDownTimerMS() const { return spinDownTimerMS_; }   // -1: vendor specific
    int32_t StandbyTimer100MS() const { return standbyTimer100MS_; }
    int32_t IdleTimer100MS() const { return idleTimer100MS_; }
    int32_t PhysicalInterface() const { return physicalInterface_; }  // codes of mmc/drive_pages.h
    bool DriveClosed() const { return driveClosed_; }
    bool DriveLocked() const { return driveLocked_; }
    bool DiscPresent() const { return discPresent_; }
    // INQUIRY identification, fixed width with the drive's padding.
    const std::string& Vendor() const { return vendor_; }
    const std::string& Product() const { return product_; }
    const std::string& Revision() const { return revision_; }
    bool AnalogAudioPlayback() const { return analogAudioPlayback_; }
    bool JitterEffectCorrection() const { return jitterEffectCorrection_; }
    bool Lockable() const { return lockable_; }
    int32_t BufferSizeKB() const { return bufferSizeKB_; }
    int32_t ReadSpeedMax() const { return readSpeedMax_; }
    int32_t WriteSpeedMax() const { return writeSpeedMax_; }
    int32_t ReadSpeedCur() const { return readSpeedCur_; }
    int32_t WriteSpeedCur() const { return writeSpeedCur_; }
    int32_t ReadCapabilities() const { return readCapabilities_; }    // bits of info/drive_bits.h
    int32_t WriteCapabilities() const { return writeCapabilities_; }
    int16_t HostAdapter() const { return hostAdapter_; }
    int16_t Target() const { return target_; }
    int32_t LoadingMechanism() const { return loadingMechanism_; }   // codes of mmc/drive_pages.h
    // Whether the drive gave its capabilities page. Without it the capability bits, buffer,
    // lock and mechanism above are zeros and fallbacks, no facts about the drive.
    bool CapabilitiesReported() const { return capabilitiesReported_; }

private:
    void readIdentity(transport::Drive& drive);
    void readState(transport::Drive& drive, Clock& clock);
    void readCapabilities(transport::Drive& drive);

    int32_t spinDownTimerMS_ = 0;
    int32_t standbyTimer100MS_ = 0;
    int32_t idleTimer100MS_ = 0;
    int32_t physicalInterface_ = 0;
    bool driveClosed_ = false;
    bool driveLocked_ = false;
    bool discPresent_ = false;
    std::string vendor_;
    std::string product_;
    std::string revision_;
    bool analogAudioPlayback_ = false;
    bool jitterEffectCorrection_ = false;
    bool lockable_ = false;
    int32_t bufferSizeKB_ = 0;
    int32_t readSpeedMax_ = 0;
    int32_t writeSpeedMax_ = 0;
    int32_t readSpeedCur_ = 0;
    int32_t writeSpeedCur_ = 0;
    int32_t readCapabilities_ = 0;
    int32_t writeCapabilities_ = 0;
    int16_t hostAdapter_ = 0;
    int16_t target_ = 0;
    int32_t loadingMechanism_ = 0;
    bool capabilitiesReported_ = false;
};

// A fixed-width drive field (vendor, product, revision) without its padding blanks, tabs and NULs.
std::string withoutPadding(const std::string& field);

}  // namespace velmora::info
