// CD devices of a Linux machine, driven through the SCSI generic ioctl (SG_IO).
#include "transport/platform/system_drives.h"

#include <fcntl.h>
#include <grp.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace velmora::transport::platform {

namespace {

struct CdDeviceNode {
    int number = 0;    // N of /dev/srN
    std::string path;  // "/dev/srN"
};

constexpr char kFirstLetter = 'D';
constexpr int kHighestLetteredNumber = 'Z' - kFirstLetter;
constexpr unsigned kDriverStatusMask = 0x0F;  // low nibble of driver_status: the driver's verdict
constexpr unsigned kDriverSense = 0x08;       // sense data was collected: the drive answered

// N of a name "srN", -1 for other names.
int srNumber(const std::string& name) {
    if (name.size() < 3 || name.compare(0, 2, "sr") != 0) return -1;
    int n = 0;
    for (size_t i = 2; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || n > 1000) return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

bool sysfsSaysCd(const std::filesystem::path& entry) {
    std::ifstream type(entry / "device" / "type");
    int value = -1;
    return type >> value && value == 5;
}

bool isBlockDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

std::string groupOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    const struct group* g = ::getgrgid(st.st_gid);
    return g ? g->gr_name : std::to_string(st.st_gid);
}

class SgDevice : public Device {
public:
    SgDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~SgDevice() override { ::close(fd_); }

    Outcome execute(std::span<const uint8_t> cdb, Direction direction, std::span<uint8_t> data,
                    uint32_t timeoutMs) override;
    std::optional<ScsiAddress> address() override;

private:
    int fd_;
    std::string path_;
};

int sgDirection(Direction direction, size_t length) {
    if (length == 0) return SG_DXFER_NONE;
    switch (direction) {
        case Direction::ToHost: return SG_DXFER_FROM_DEV;
        case Direction::ToDevice: return SG_DXFER_TO_DEV;
        case Direction::None: break;
    }
    return SG_DXFER_NONE;
}

Outcome SgDevice::execute(std::span<const uint8_t> cdb, Direction direction, std::span<uint8_t> data,
                          uint32_t timeoutMs) {
    Outcome out;
    std::array<uint8_t, 16> command{};
    std::copy_n(cdb.begin(), std::min(cdb.size(), command.size()), command.begin());
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = sgDirection(direction, data.size());
    io.cmd_len = uint8_t(std::min(cdb.size(), command.size()));
    io.mx_sb_len = uint8_t(out.sense.size());
    io.dxfer_len = io.dxfer_direction == SG_DXFER_NONE ? 0 : unsigned(data.size());
    io.dxferp = io.dxfer_len ? data.data() : nullptr;
    io.cmdp = command.data();
    io.sbp = out.sense.data();
    io.timeout = timeoutMs;
    if (::ioctl(fd_, SG_IO, &io) != 0) {
        out.failure = "SG_IO on " + path_ + ": " + std::strerror(errno);
        return out;
    }
    out.status = io.status;
    out.senseLength = uint8_t(std::min<unsigned>(io.sb_len_wr, out.sense.size()));
    out.residual = uint32_t(std::clamp(io.resid, 0, int(io.dxfer_len)));
    unsigned driver = io.driver_status & kDriverStatusMask;
    if (io.host_status != 0) {
        out.failure = path_ + ": host adapter error " + std::to_string(io.host_status);
    } else if (driver != 0 && driver != kDriverSense) {
        out.failure = path_ + ": driver error " + std::to_string(io.driver_status);
    } else {
        out.completed = true;
    }
    return out;
}

std::optional<ScsiAddress> SgDevice::address() {
    // Block CD devices (sr) answer SCSI_IOCTL_GET_IDLUN; generic devices (sg) SG_GET_SCSI_ID.
    struct {
        int32_t dev_id;
        int32_t host_unique_id;
    } idlun{};
    if (::ioctl(fd_, SCSI_IOCTL_GET_IDLUN, &idlun) == 0) {
        uint32_t id = uint32_t(idlun.dev_id);
        return ScsiAddress{int32_t(id >> 24), int32_t((id >> 16) & 0xFF), int32_t(id & 0xFF),
                           int32_t((id >> 8) & 0xFF)};
    }
    struct sg_scsi_id sid {};
    if (::ioctl(fd_, SG_GET_SCSI_ID, &sid) == 0) return ScsiAddress{sid.host_no, sid.channel, sid.scsi_id, sid.lun};
    return std::nullopt;
}

std::string remedyFor(int error, const std::string& path) {
    if (error == EACCES || error == EPERM) {
        std::string group = groupOf(path);
        if (group.empty()) return "ask for read and write access to " + path;
        return "join the group '" + group + "' (sudo usermod -aG " + group + " $USER) and log in again";
    }
    if (error == ENOENT || error == ENXIO || error == ENODEV) return "check that the drive is connected";
    if (error == EBUSY) return "close the program that holds the drive";
    return {};
}

// The CD devices: block devices srN of /sys/class/block whose SCSI peripheral
// type is 5, and /dev/srN nodes that are block devices (a container without
// sysfs, a device path served by the SG_IO shim). Sorted by N, each once.
std::vector<CdDeviceNode> findCdDevices() {
    std::set<int> numbers;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/block", ec)) {
        int n = srNumber(entry.path().filename().string());
        if (n >= 0 && n <= kHighestLetteredNumber && sysfsSaysCd(entry.path())) numbers.insert(n);
    }
    for (int n = 0; n <= kHighestLetteredNumber; ++n)
        if (!numbers.count(n) && isBlockDevice("/dev/sr" + std::to_string(n))) numbers.insert(n);
    std::vector<CdDeviceNode> nodes;
    for (int n : numbers) nodes.push_back({n, "/dev/sr" + std::to_string(n)});
    return nodes;
}

bool isDeviceNode(const struct stat& st) { return S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode); }

}  // namespace

// /dev/srN gets the letter D + N, so a drive keeps its letter when another one is unplugged.
std::vector<SystemDrive> systemCdDrives() {
    std::vector<SystemDrive> drives;
    for (const CdDeviceNode& node : findCdDevices()) drives.push_back({char(kFirstLetter + node.number), node.path});
    return drives;
}

// The kernel's device tree ties the nodes of one SCSI device together: /sys/dev/KIND/MAJOR:MINOR
// is the node's own entry, a block device srN itself or a generic device whose SCSI device
// holds its srN under block/.
std::string systemDrivePath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !isDeviceNode(st)) return path;
    const std::string entry = std::string("/sys/dev/") + (S_ISBLK(st.st_mode) ? "block/" : "char/") +
                              std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    std::error_code ec;
    int n = srNumber(std::filesystem::canonical(entry, ec).filename().string());
    if (n < 0 && !S_ISBLK(st.st_mode))
        for (const auto& block : std::filesystem::directory_iterator(entry + "/device/block", ec))
            if ((n = srNumber(block.path().filename().string())) >= 0) break;
    return n >= 0 && n <= kHighestLetteredNumber ? "/dev/sr" + std::to_string(n) : path;
}

bool looksLikeDevicePath(const std::string& text) { return text.find('/') != std::string::npos; }

const char* systemAspiLibrary() { return "libwnaspi32.so"; }

// Read-write and non-blocking: a drive with an open tray still opens.
OpenResult openSystemDevice(const std::string& path) {
    OpenResult result;
    // Commands go only to device nodes: a plain file named as a drive is never opened for writing.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !isDeviceNode(st)) {
        result.problem = "cannot open " + path + ": it is not a device";
        result.remedy = "name a CD/DVD device such as /dev/sr0, or sim:DISC for a simulated disc";
        return result;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        result.problem = "cannot open " + path + ": " + std::strerror(error);
        result.remedy = remedyFor(error, path);
        return result;
    }
    if (::fstat(fd, &st) != 0 || !isDeviceNode(st)) {  // replaced between the two looks
        ::close(fd);
        result.problem = "cannot open " + path + ": it is not a device";
        return result;
    }
    result.device = std::make_unique<SgDevice>(fd, path);
    return result;
}

}  // namespace velmora::transport::platform
