// The DRIVE argument of the drive commands: a letter, a device path or sim:DISC,
// resolved to a drive that can be used, or a message that names it and says why not.
#pragma once

#include <optional>
#include <string>

namespace velmora::cli {

struct OpenedDrive {
    std::string letter;   // "S"
    std::string device;   // "/dev/sr0", "sim:/tmp/blank.disc"
};

// The drive `argument` names, when it is a CD/DVD drive that opens. Otherwise
// prints why (naming the drive and what to do) under "velmora COMMAND:" and
// returns nothing. A malformed argument is a UsageError.
std::optional<OpenedDrive> openDriveArgument(const std::string& argument, const char* command);

// Makes the shared transport go through the ASPI library; False (with the reason printed
// under "velmora COMMAND:") when it cannot be loaded.
bool chooseAspi(const char* command);

// Vendor, product and revision of INQUIRY with their padding blanks dropped, for people.
std::string driveDisplayName(const std::string& vendor, const std::string& product, const std::string& revision);

// `s` without the trailing blanks, tabs and NULs of a fixed-width drive field.
std::string trimmedField(const std::string& s);

}  // namespace velmora::cli
