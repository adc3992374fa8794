// Drives that live in this process rather than behind a device node (a
// simulated recorder, for one), and the loaders that make them from a source
// text. The device table knows them only through this seam: a layer above the
// platform registers a loader for its kind of source ("sim:DISC"), or attaches
// a drive object it keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transport/platform/backend.h"

namespace velmora::transport::platform {

class LocalDrive {
public:
    virtual ~LocalDrive() = default;
    // A new handle on this drive; every handle reaches the same drive state. `target` is the
    // bus target the handle reports as its address (the drive letter's index).
    virtual std::unique_ptr<Device> open(int32_t target) = 0;
};

// What a loader made of a source: the drive, or why not and what the user can do.
struct LoadedDrive {
    std::shared_ptr<LocalDrive> drive;
    std::string problem;
    std::string remedy;
    int failure = 0;  // the failure number of why not (53: no such disc file)
};

// Loads the drive a source of one kind names, given the text after "KIND:".
using DriveLoader = std::function<LoadedDrive(const std::string& path)>;

// Result of opening a drive: the device, or a problem and what the user can do about it.
struct OpenResult {
    std::unique_ptr<Device> device;
    std::string problem;  // "cannot open /dev/sr0: Permission denied"
    std::string remedy;   // "join the group 'cdrom' (sudo usermod -aG cdrom $USER) and log in again"
    int failure = 0;      // for a drive that could not be loaded, its loader's failure number
};

// The drives a program offers to a library that serves them as well (our ASPI provider):
// it lists and opens them through these calls, which run the program's own code.
class DriveDirectory {
public:
    virtual ~DriveDirectory() = default;
    // Changes whenever a drive is attached or detached, or a loader registered.
    virtual uint64_t generation() const = 0;
    virtual std::vector<char> letters() const = 0;  // in letter order
    virtual OpenResult open(char letter) = 0;
};

}  // namespace velmora::transport::platform
