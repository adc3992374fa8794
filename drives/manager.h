// The drive manager: starts and stops the transport, lists the CD/DVD drives,
// turns drive letters into drive identifiers and back, hands out the drive
// object of an identifier, sets the speed, and loads, ejects, locks and
// unlocks a drive. It keeps no state: every member works on the shared
// transport (the facade over the drive objects) or calls an MMC command
// function on a drive object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "transport/drive.h"
#include "transport/platform/local_drive.h"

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
    bool SetCDRomSpeed(transport::Drive& DriveID, int32_t ReadSpeed, int32_t WriteSpeed);
    // The drive object of a drive identifier, and of a drive letter string (raises kNoSuchDrive, 68,
    // for a letter that names no drive).
    std::shared_ptr<transport::Drive> driveFor(const std::string& DrvID);
    std::shared_ptr<transport::Drive> driveOfLetter(const std::string& strDrive);
    // Drives of `kind` (sim:DISC, say) open through `loader` from now on.
    void registerDriveKind(const std::string& kind, transport::platform::DriveLoader loader);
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
