// The drive manager: starts and stops the transport, lists the CD/DVD drives,
// turns drive letters into drive identifiers and back, sets the speed, and
// loads, ejects, locks and unlocks a drive. It keeps no state: every member
// works on the shared transport or calls an MMC command function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.h"

namespace velmora::drives {

class clsManager {
public:
    // `clock`: where the ready wait of TestUnitReady and SetCDRomSpeed sleeps.
    explicit clsManager(Clock& clock = realClock()) : clock_(clock) {}

    // The transport's interface choice: True when an interface can be used.
    bool Init(bool blnForceASPI = false);
    void Goodbye();
    // The letters of all CD/DVD drives, A to Z, followed by one empty element.
    std::vector<std::string> GetCDVDROMs();
    // Read and write speed in kB/s; the rotation control follows the drive's speed list.
    bool SetCDRomSpeed(const std::string& DriveID, int32_t ReadSpeed, int32_t WriteSpeed);
    bool ASPISupport();
    bool SPTISupport();
    int16_t CurrentInterface();

    // Drive letter strings: only the first character counts.
    bool IsCDVDDrive(const std::string& strDrive);
    std::string DrvChr2DrvID(const std::string& strDrive);
    std::string DrvID2DrvChr(const std::string& DrvID);

    bool TestUnitReady(const std::string& DrvID);
    bool LoadDrive(const std::string& DrvID);    // close the tray
    bool UnLoadDrive(const std::string& DrvID);  // open the tray
    bool LockDrive(const std::string& DrvID);
    bool UnLockDrive(const std::string& DrvID);

private:
    Clock& clock_;
};

}  // namespace velmora::drives
