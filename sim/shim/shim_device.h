// The device side of the SG_IO shim (sim/shim/shim.cpp): simulated recorders, each behind
// a device path (the sr block device and the sg generic device beside it), the ioctls a
// Linux program sends to them, and the /proc and /sys files through which programs find
// CD drives (sim/shim/sysfs_view.h).
//
// Environment:
//   VELMORA_SIM_DISC          disc data file the recorder holds (required; without it the shim is inert);
//                             "a.disc;b.disc;..." puts one recorder on each, numbered up from the device
//   VELMORA_SIM_DEVICE        device path of the first recorder (default /dev/sr0); /dev/sgN answers too,
//                             the next recorders are /dev/sr(N+1), /dev/sg(N+1) and so on
//   (the settings below apply to every recorder; a disc's own fault rules to its recorder alone)
//   VELMORA_SIM_SPEED_FACTOR  0 unpaced (default), 1 real time, F times real speed
//   VELMORA_SIM_FAULTS        fault rules "rule;rule" (sim/faults.h)
//   VELMORA_SIM_LOG           file to which every command is appended as a line (sim/command_log.h)
//   VELMORA_SIM_OPTIONS       comma list: block-descriptor, stall-when-full, no-underrun-protection,
//                             page-length-32, power-on-attention, buffer=BYTES, ready-ms=MS
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <scsi/sg.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "sim/shim/sysfs_view.h"

namespace velmora::sim {

class Drive;

class ShimDevice {
public:
    // Recorder `index` (its SCSI target) holding `disc` at `device` ("/dev/srN").
    ShimDevice(std::string device, std::string disc, int index);

    // The sr device or the sg device of the drive, or a link to the sr device.
    bool isDevicePath(const char* path) const;
    bool isGenericPath(const char* path) const { return path && generic_ == path; }
    // True when the descriptor stands on the disc's data file, as those of the device do: a
    // descriptor of the device that another process opened and passed on (as Wine's server does).
    bool isDiscFile(int fd) const;
    // The block device, or the generic (character) device.
    void deviceStat(struct stat* st, bool generic = false) const;
    const std::string& discPath() const { return disc_; }
    const std::string& name() const { return name_; }              // "sr0"
    const std::string& genericName() const { return genericName_; }  // "sg0"
    int index() const { return index_; }
    // What /sys shows of it (sim/shim/sysfs_view.h).
    SysfsDrive sysfsDrive() const;

    // Opens the recorder on first use (and in a forked child); false (errno set, message
    // printed) when the disc cannot be loaded. The recorder takes the disc as it is on
    // disk at every command, so one recorder serves every open of the process.
    bool ensureDrive();
    // An ioctl on an open descriptor of the device; returns the ioctl result, errno set on -1.
    int ioctl(unsigned long request, void* arg);
    // read() of the block device at `offset`.
    long read(void* buf, size_t count, int64_t offset);
    int64_t sizeBytes();
    // Closes the recorder at exit (only in the process that opened it).
    void shutdown();

    // Orders the commands of this recorder; recorders of one process run side by side.
    std::recursive_timed_mutex mutex;

private:
    int sgIo(void* hdr);
    bool gather(const sg_io_hdr_t& h, bool copyData, std::vector<sg_iovec_t>& pieces, std::vector<uint8_t>& data);
    int sendPacket(void* cgc);
    int driveStatus();
    bool simpleCommand(std::initializer_list<uint8_t> cdb);

    std::string device_, name_, generic_, genericName_, disc_;
    int minor_ = 0, index_ = 0;
    std::unique_ptr<Drive> drive_;
    int owner_ = 0;
};

// The process's simulated recorders, configured from the environment, with what the machine
// shows of them all: /proc/sys/dev/cdrom/info, the /dev listing and the /sys tree.
class ShimDevices {
public:
    // nullptr when VELMORA_SIM_DISC is unset.
    static ShimDevices* instance();

    const std::vector<std::unique_ptr<ShimDevice>>& devices() const { return devices_; }
    // The recorder a device path (sr, sg, or a link to the sr device) names; nullptr for any other path.
    ShimDevice* byPath(const char* path) const;
    // The recorder whose disc's data file the descriptor stands on (sim/shim/shim.cpp).
    ShimDevice* byDiscFile(int fd) const;
    // Content of a /proc file that describes the devices, when `path` is one.
    std::optional<std::string> fakeFile(const char* path) const;
    // stat of a device path or of a fake file; false when `path` is none of these.
    bool fakeStat(const char* path, struct stat* st) const;
    // The file of the private sysfs tree that stands for `path` (sim/shim/sysfs_view.h).
    std::optional<std::string> sysfsPath(const char* path);
    // And back: where the machine would show a path of that tree.
    std::optional<std::string> sysfsShown(const std::string& treePath);
    // The tree's folder that stands for /sys, made when it is not yet ("" when it cannot be).
    std::string sysfsRoot();
    // Entries (name, dirent type) that the listing of a folder gains.
    std::vector<std::pair<std::string, unsigned char>> listedIn(const char* dirPath);
    // Closes every recorder and removes the sysfs tree at exit.
    void shutdown();

    // Guards the shim's tables (open descriptors, listings) and the sysfs tree.
    std::recursive_timed_mutex mutex;

private:
    ShimDevices();
    std::vector<std::unique_ptr<ShimDevice>> devices_;
    std::unique_ptr<SysfsView> sysfs_;
};

}  // namespace velmora::sim
