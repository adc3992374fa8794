// What the shim's entry points for 32-bit programs built with 64-bit time (shim_time64.cpp)
// share with the others (shim.cpp). Only plain types cross: the two files see different
// layouts of struct stat.
#pragma once

#include <cstdint>

struct msghdr;

namespace velmora::sim::shim {

// A stat answer of the shim in no system layout.
struct StatFields {
    uint32_t mode = 0;
    uint32_t nlink = 0;
    uint32_t gid = 0;
    uint32_t rdevMajor = 0;
    uint32_t rdevMinor = 0;
    int64_t size = 0;
    int64_t blockSize = 0;
};

// True when `fd` is a descriptor of the simulated device.
bool isDeviceDescriptor(int fd);
// The stat of a device path, a fake file or a path of the sysfs view (`follow`: as stat, else
// as lstat); false with errno untouched when the path is none of these.
bool statPath(const char* path, bool follow, StatFields& out);
// The stat of a descriptor of the device; false when `fd` is not one.
bool statDescriptor(int fd, StatFields& out);
// An ioctl on a descriptor of a device, answered by its recorder.
int deviceIoctl(int fd, unsigned long request, void* arg);
// After a descriptor was copied, or descriptors arrived in a message.
int trackCopy(int original, int copy);
void trackReceived(const msghdr* message);

}  // namespace velmora::sim::shim
