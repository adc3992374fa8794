// CD devices of a Linux machine, driven through the SCSI generic ioctl (SG_IO).
#pragma once

#include <string>
#include <vector>

#include "transport/platform/device_table.h"

namespace velmora::transport::platform {

struct CdDeviceNode {
    int number = 0;    // N of /dev/srN
    std::string path;  // "/dev/srN"
};

// The CD devices: block devices srN of /sys/class/block whose SCSI peripheral
// type is 5, and /dev/srN nodes that are block devices (a container without
// sysfs, a device path served by the SG_IO shim). Sorted by N, each once.
std::vector<CdDeviceNode> findCdDevices();

// Opens a device path read-write and non-blocking (a drive with an open tray
// still opens). A failure says why and what the user can do (for example,
// which group to join).
OpenResult openSgDevice(const std::string& path);

}  // namespace velmora::transport::platform
