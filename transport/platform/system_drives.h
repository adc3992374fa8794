// The operating system's side of the device table: the CD/DVD drives the
// system names, opening one by its device path, and the name the ASPI
// library is loaded by. One implementation per system (linux_sgio.cpp,
// windows_spti.cpp).
#pragma once

#include <string>
#include <vector>

#include "transport/platform/local_drive.h"

namespace velmora::transport::platform {

struct SystemDrive {
    char letter = 0;   // upper case
    std::string path;  // "/dev/sr0", "\\.\D:"
};

// The machine's CD/DVD drives, in letter order, each once.
std::vector<SystemDrive> systemCdDrives();

// Opens a CD/DVD device by its path. A failure says why and what the user can do.
OpenResult openSystemDevice(const std::string& path);

// The path the system's drive list names the device at `path` by, so that two nodes of one
// drive are one drive: on Linux /dev/srN for its generic node /dev/sgM or a link such as
// /dev/cdrom. `path` itself when it names no drive of that list.
std::string systemDrivePath(const std::string& path);

// True when `text` has the form of a device path of this system.
bool looksLikeDevicePath(const std::string& text);

// The ASPI library the transport loads when not told otherwise.
const char* systemAspiLibrary();

}  // namespace velmora::transport::platform
