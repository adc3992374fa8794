/*
 * Passes drive requests on to the one shared transport object and to the MMC command functions.
 * Letter strings are first cut to the "E:" form; calls that take an identifier resolve it to a
 * drive object through driveFor, run a command on it and reduce the result to a bool. Setting the
 * speed takes more steps, since the drive's own speed list decides the rotation control.
 */
#include "drives/manager.h"

#include "mmc/device_control.h"
#include "mmc/speeds.h"
#include "transport/cdrom.h"

namespace velmora::drives {

namespace {

// The drive named by the first character, as the transport's queries take it ("E:").
std::string letterWithColon(const std::string& strDrive) { return strDrive.substr(0, 1) + ":"; }

// Masks a speed list entry down to its speed: 0x9B90 becomes 0x1B90, which matches a WriteSpeed of
// 7056.
constexpr uint16_t kSpeedBits = 0x7FFF;

}  // namespace

bool clsManager::Init(bool blnForceASPI) { return transport::sharedCDROM().ChooseInterface(blnForceASPI); }

void clsManager::Goodbye() { transport::sharedCDROM().Goodbye(); }

std::vector<std::string> clsManager::GetCDVDROMs() {
    // The last element is always the empty slot for the next letter: with drives D and E the list
    // grows from {""} to {"D", ""} to {"D", "E", ""}. Without drives it is {""}, so a caller may
    // drop the last element unconditionally.
    std::vector<std::string> drives(1);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (!IsCDVDDrive(std::string(1, letter))) continue;
        drives.back() = std::string(1, letter);
        drives.emplace_back();
    }
    return drives;
}

std::shared_ptr<transport::Drive> clsManager::driveFor(const std::string& DrvID) {
    return transport::sharedCDROM().drive(DrvID);
}

std::shared_ptr<transport::Drive> clsManager::driveOfLetter(const std::string& strDrive) {
    return transport::sharedCDROM().driveOfLetter(letterWithColon(strDrive));
}

void clsManager::registerDriveKind(const std::string& kind, transport::platform::DriveLoader loader) {
    transport::sharedCDROM().registerLoader(kind, std::move(loader));
}

bool clsManager::SetCDRomSpeed(const std::string& DriveID, int32_t ReadSpeed, int32_t WriteSpeed) {
    // The temporary shared_ptr keeps the drive object alive until the call returns.
    return SetCDRomSpeed(*driveFor(DriveID), ReadSpeed, WriteSpeed);
}

bool clsManager::SetCDRomSpeed(transport::Drive& DriveID, int32_t ReadSpeed, int32_t WriteSpeed) {
    (void)mmc::TestUnitReadyWait(DriveID, clock_);
    std::vector<uint16_t> speeds;
    bool cav = false;
    // Without a list, or without an entry of exactly this write speed, cav stays false and the
    // speed is still sent. The first matching entry decides.
    if (mmc::GetWriteSpeedList(DriveID, speeds)) {
        for (uint16_t entry : speeds) {
            if ((entry & kSpeedBits) != WriteSpeed) continue;
            cav = (entry & mmc::kCAVFlag) != 0;
            break;
        }
    }
    return bool(mmc::SetCDSpeed(DriveID, ReadSpeed, WriteSpeed, cav));
}

bool clsManager::ASPISupport() { return transport::sharedCDROM().InterfaceAvailable(transport::kInterfaceASPI); }
bool clsManager::SPTISupport() { return transport::sharedCDROM().InterfaceAvailable(transport::kInterfacePassThrough); }
int16_t clsManager::CurrentInterface() { return int16_t(transport::sharedCDROM().CurrentInterface()); }

bool clsManager::IsCDVDDrive(const std::string& strDrive) { return transport::sharedCDROM().IsCDROM(letterWithColon(strDrive)); }

std::string clsManager::DrvChr2DrvID(const std::string& strDrive) {
    return transport::sharedCDROM().DrvIDFromDrvChr(letterWithColon(strDrive));
}

std::string clsManager::DrvID2DrvChr(const std::string& DrvID) { return transport::sharedCDROM().DrvChrFromDrvID(DrvID); }

bool clsManager::TestUnitReady(const std::string& DrvID) {
    return bool(mmc::TestUnitReadyWait(*driveFor(DrvID), clock_));
}
// These take identifiers, not letters; a caller holding a letter converts it with DrvChr2DrvID
// first.
bool clsManager::LoadDrive(const std::string& DrvID) { return bool(mmc::LoadMedium(*driveFor(DrvID))); }
bool clsManager::UnLoadDrive(const std::string& DrvID) { return bool(mmc::EjectMedium(*driveFor(DrvID))); }
bool clsManager::LockDrive(const std::string& DrvID) { return bool(mmc::PreventRemoval(*driveFor(DrvID))); }
bool clsManager::UnLockDrive(const std::string& DrvID) { return bool(mmc::AllowRemoval(*driveFor(DrvID))); }

}  // namespace velmora::drives
