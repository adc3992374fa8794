// The DRIVE argument of the drive commands: a letter, a device path or sim:DISC,
// resolved by the control to a drive that can be used, or a message that names it
// and says why not.
#pragma once

#include <optional>
#include <string>

#include "control/cvelmora.h"
#include "control/drive_report.h"

namespace velmora::cli {

struct OpenedDrive {
    std::string letter;   // "S"
    std::string device;   // "/dev/sr0", "sim:/tmp/blank.disc"
};

// The drive `argument` names, when it is a CD/DVD drive that opens. Otherwise
// prints why (naming the drive and what to do) under "velmora COMMAND:" and
// returns nothing. A malformed argument is a UsageError.
std::optional<OpenedDrive> openDriveArgument(const std::string& argument, const char* command);

// The drive `argument` names, as the control looks it up; a malformed argument is a UsageError.
control::NamedDrive namedDrive(const std::string& argument);

// Prints why `drive` cannot be used, under "velmora COMMAND:". False when it can be.
bool refused(const control::NamedDrive& drive, const char* command);

// Makes the shared transport go through the ASPI library; False (with the reason printed
// under "velmora COMMAND:") when it cannot be loaded.
bool chooseAspi(const char* command);
// Prints that the ASPI library cannot be loaded, under "velmora COMMAND:".
void aspiMissing(const char* command);

// The letter of the only CD writer the control finds; when there is none or several, prints why
// (listing them) under "velmora COMMAND:" and returns nothing.
std::optional<std::string> onlyCdWriter(control::cVelmora& velmora, const char* command);

// Vendor, product and revision joined by blanks, for people.
std::string driveDisplayName(const std::string& vendor, const std::string& product, const std::string& revision);

}  // namespace velmora::cli
