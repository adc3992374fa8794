#include "sim/shim/sysfs_view.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <csignal>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::sim {

namespace {

constexpr int kBlockMajor = 11;     // sr
constexpr int kGenericMajor = 21;   // sg
const std::string kHost = "devices/platform/velmora-sim/host0";

// Where a drive sits: host 0, channel 0, its own target, lun 0 (what its address ioctls answer).
struct Address {
    explicit Address(const SysfsDrive& d)
        : address("0:0:" + std::to_string(d.target) + ":0"),
          targetName("target0:0:" + std::to_string(d.target)),
          target(kHost + "/" + targetName),
          device(target + "/" + address) {}
    std::string address, targetName, target, device;
};

// Whether `path` exists on this machine, asked of the kernel directly (not through the shim).
bool existsOnMachine(const std::string& path) {
    return ::syscall(SYS_faccessat, AT_FDCWD, path.c_str(), F_OK, 0) == 0;
}

// "../" as often as `folder` (relative to /sys) is deep: the way back to /sys from it.
std::string up(const std::string& folder) {
    std::string way;
    for (char c : folder + "/")
        if (c == '/') way += "../";
    return way;
}

// Trees of processes that ended without removing theirs (an exec, a kill): "velmora-sysfs-PID-XXXXXX"
// of this user whose PID is gone.
void removeAbandonedTrees(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("velmora-sysfs-", 0) != 0) continue;
        const int pid = std::atoi(name.c_str() + std::strlen("velmora-sysfs-"));
        struct stat st {};
        if (pid <= 0 || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::filesystem::remove_all(entry.path(), ec);
    }
}

}  // namespace

SysfsView::SysfsView(std::vector<SysfsDrive> drives, std::function<long long(size_t)> sizeBytes)
    : drives_(std::move(drives)), sizeBytes_(std::move(sizeBytes)) {
    entries_ = {"/sys/devices/platform/velmora-sim", "/sys/bus/scsi/devices/host0", "/sys/class/scsi_host/host0"};
    for (const SysfsDrive& drive : drives_) {
        const Address a(drive);
        const std::string blockDev = std::to_string(kBlockMajor) + ":" + std::to_string(drive.blockMinor);
        const std::string charDev = std::to_string(kGenericMajor) + ":" + std::to_string(drive.genericMinor);
        for (const std::string& e :
             {"/sys/bus/scsi/devices/" + a.address, "/sys/bus/scsi/devices/" + a.targetName,
              "/sys/class/block/" + drive.block, "/sys/block/" + drive.block, "/sys/dev/block/" + blockDev,
              "/sys/dev/char/" + charDev, "/sys/class/scsi_generic/" + drive.generic,
              "/sys/class/scsi_device/" + a.address})
            entries_.push_back(e);
    }
    folders_ = {"/sys/bus/scsi", "/sys/class/scsi_generic", "/sys/class/scsi_device", "/sys/class/scsi_host",
                "/sys/class/block", "/sys/block", "/sys/dev/block", "/sys/dev/char", "/sys/devices/platform"};
}

// Path by path, in the reverse of the order made, opening no descriptor: this runs at the
// process's exit, when its other threads may still use numbers it has just closed (a Wine
// process closes its server socket, then exits while its threads go on), and a folder opened
// to list it would take one of them. What cannot go stays for the sweep of abandoned trees.
SysfsView::~SysfsView() {
    if (root_.empty() || owner_ != int(::getpid())) return;
    const std::string sys = root_ + "/sys/";
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        const std::string path = sys + *it;
        if (::rmdir(path.c_str()) != 0 && errno == ENOTDIR) ::unlink(path.c_str());
    }
    ::rmdir((root_ + "/sys").c_str());
    ::rmdir(root_.c_str());
}

// Folders that exist on the machine keep their own entries (ours join their listing);
// those that do not are ours alone.
const std::vector<std::string>& SysfsView::missingFolders() {
    if (!foldersChecked_) {
        std::erase_if(folders_, [](const std::string& f) { return existsOnMachine(f); });
        foldersChecked_ = true;
    }
    return folders_;
}

bool SysfsView::build() {
    if (!root_.empty()) return true;
    if (failed_) return false;
    failed_ = true;
    const char* tmp = std::getenv("TMPDIR");
    const std::string temporary = tmp && *tmp ? tmp : "/tmp";
    removeAbandonedTrees(temporary);
    std::string pattern = temporary + "/velmora-sysfs-" + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) return false;
    const std::string sys = pattern + "/sys/";
    std::error_code ec;
    // Each path of the tree (relative to sys/) is noted after the folders it lies in.
    made_.clear();
    auto note = [&](const std::string& f) {
        for (size_t slash = f.find('/');; slash = f.find('/', slash + 1)) {
            const std::string part = f.substr(0, slash);
            if (std::find(made_.begin(), made_.end(), part) == made_.end()) made_.push_back(part);
            if (slash == std::string::npos) break;
        }
    };
    auto folder = [&](const std::string& f) {
        note(f);
        std::filesystem::create_directories(sys + f, ec);
    };
    auto file = [&](const std::string& f, const std::string& text) {
        note(f);
        if (std::FILE* out = std::fopen((sys + f).c_str(), "w")) {
            std::fputs(text.c_str(), out);
            std::fclose(out);
        }
    };
    auto link = [&](const std::string& f, const std::string& target) {
        note(f);
        std::filesystem::create_directories(std::filesystem::path(sys + f).parent_path(), ec);
        std::filesystem::create_directory_symlink(target, sys + f, ec);
    };
    folder(kHost + "/scsi_host/host0");
    file(kHost + "/scsi_host/host0/proc_name", "velmora-sim\n");
    file(kHost + "/scsi_host/host0/unique_id", "1\n");
    link("bus/scsi/devices/host0", "../../../" + kHost);
    link("class/scsi_host/host0", "../../" + kHost + "/scsi_host/host0");
    folder("bus/scsi/drivers/sr");
    for (const SysfsDrive& drive : drives_) {
        const Address a(drive);
        const std::string block = a.device + "/block/" + drive.block;
        const std::string generic = a.device + "/scsi_generic/" + drive.generic;
        const std::string blockMinor = std::to_string(drive.blockMinor);
        const std::string genericMinor = std::to_string(drive.genericMinor);

        folder(a.device);
        file(a.device + "/type", "5\n");
        file(a.device + "/vendor", drive.vendor + "\n");
        file(a.device + "/model", drive.product + "\n");
        file(a.device + "/rev", drive.revision + "\n");
        file(a.device + "/scsi_level", "6\n");
        file(a.device + "/state", "running\n");
        file(a.device + "/device_blocked", "0\n");
        file(a.device + "/queue_depth", "1\n");
        file(a.device + "/modalias", "scsi:t-0x05\n");
        file(a.device + "/uevent", "DEVTYPE=scsi_device\nDRIVER=sr\nMODALIAS=scsi:t-0x05\n");
        link(a.device + "/driver", up(a.device) + "bus/scsi/drivers/sr");
        link(a.device + "/subsystem", up(a.device) + "bus/scsi");
        link(a.device + "/generic", "scsi_generic/" + drive.generic);
        folder(a.device + "/scsi_device/" + a.address);
        link(a.device + "/scsi_device/" + a.address + "/device", "../../../" + a.address);

        folder(block + "/queue");
        folder(block + "/holders");
        folder(block + "/slaves");
        file(block + "/dev", std::to_string(kBlockMajor) + ":" + blockMinor + "\n");
        file(block + "/size", "0\n");
        file(block + "/ro", "0\n");
        file(block + "/removable", "1\n");
        file(block + "/range", "1\n");
        file(block + "/ext_range", "1\n");
        file(block + "/hidden", "0\n");
        file(block + "/capability", "119\n");
        file(block + "/alignment_offset", "0\n");
        file(block + "/discard_alignment", "0\n");
        file(block + "/events", "media_change eject_request\n");
        file(block + "/events_poll_msecs", "-1\n");
        file(block + "/inflight", "       0        0\n");
        file(block + "/stat", "       0        0        0        0        0        0        0        0        0        0"
                              "        0\n");
        file(block + "/uevent", "MAJOR=" + std::to_string(kBlockMajor) + "\nMINOR=" + blockMinor + "\nDEVNAME=" +
                                    drive.block + "\nDEVTYPE=disk\n");
        for (const auto& [name, value] :
             {std::pair<const char*, const char*>{"logical_block_size", "2048"}, {"physical_block_size", "2048"},
              {"hw_sector_size", "2048"}, {"minimum_io_size", "2048"}, {"optimal_io_size", "0"}, {"rotational", "1"},
              {"read_ahead_kb", "128"}, {"max_sectors_kb", "120"}, {"nr_requests", "2"}, {"discard_granularity", "0"},
              {"discard_max_bytes", "0"}, {"discard_zeroes_data", "0"}, {"zoned", "none"}, {"dax", "0"},
              {"scheduler", "[none] mq-deadline"}, {"write_cache", "write through"}, {"add_random", "0"}})
            file(block + "/queue/" + name, std::string(value) + "\n");
        link(block + "/device", "../../../" + a.address);
        link(block + "/subsystem", up(block) + "class/block");

        folder(generic);
        file(generic + "/dev", std::to_string(kGenericMajor) + ":" + genericMinor + "\n");
        file(generic + "/uevent", "MAJOR=" + std::to_string(kGenericMajor) + "\nMINOR=" + genericMinor + "\nDEVNAME=" +
                                      drive.generic + "\n");
        link(generic + "/device", "../../../" + a.address);
        link(generic + "/subsystem", up(generic) + "class/scsi_generic");

        link("bus/scsi/devices/" + a.address, "../../../" + a.device);
        link("bus/scsi/devices/" + a.targetName, "../../../" + a.target);
        link("class/block/" + drive.block, "../../" + block);
        link("block/" + drive.block, "../" + block);
        link("dev/block/" + std::to_string(kBlockMajor) + ":" + blockMinor, "../../" + block);
        link("dev/char/" + std::to_string(kGenericMajor) + ":" + genericMinor, "../../" + generic);
        link("class/scsi_generic/" + drive.generic, "../../" + generic);
        link("class/scsi_device/" + a.address, "../../" + a.device + "/scsi_device/" + a.address);
    }

    root_ = pattern;
    owner_ = int(::getpid());
    failed_ = false;
    return true;
}

// `path` with "." and repeated "/" dropped and ".." applied, as far as it runs through
// folders of the machine (a ".." after one of our links is left to the links).
std::string SysfsView::normalized(const char* path) const {
    std::vector<std::string> parts;
    std::string p = path, part;
    bool ours = false;
    auto take = [&] {
        if (part.empty() || part == ".") {
        } else if (part == ".." && !ours) {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
            std::string sofar;
            for (const std::string& s : parts) sofar += "/" + s;
            for (const std::string& e : entries_)
                if (sofar == e) ours = true;
        }
        part.clear();
    };
    for (char c : p) {
        if (c == '/')
            take();
        else
            part += c;
    }
    take();
    std::string out;
    for (const std::string& s : parts) out += "/" + s;
    return out.empty() ? "/" : out;
}

std::optional<std::string> SysfsView::redirect(const char* path) {
    if (!path || std::string_view(path).rfind("/sys/", 0) != 0) return std::nullopt;
    const std::string p = normalized(path);
    auto under = [&](const std::string& base) { return p == base || p.rfind(base + "/", 0) == 0; };
    // Only a path of the view makes the tree: every process a Wine program runs in reads
    // /sys for other things, and a tree made and removed for each would slow its start and exit.
    bool ours = false;
    for (const std::string& e : entries_) ours = ours || under(e);
    for (const std::string& f : missingFolders()) ours = ours || under(f);
    if (!ours || !build()) return std::nullopt;
    const std::string target = root_ + p + (std::string_view(path).ends_with("/") && p != "/" ? "/" : "");
    // The medium's size is read when a program opens the block device's folder (to read its
    // attributes from there) or its size file; not for the other attributes, which stay as made.
    std::error_code ec;
    const std::string resolved = std::filesystem::weakly_canonical(target, ec).string();
    for (size_t i = 0; i < drives_.size(); ++i) {
        const std::string blockFolder = root_ + "/sys/" + Address(drives_[i]).device + "/block/" + drives_[i].block;
        if (resolved != blockFolder && resolved != blockFolder + "/size") continue;
        if (std::FILE* out = std::fopen((blockFolder + "/size").c_str(), "w")) {
            std::fprintf(out, "%lld\n", sizeBytes_(i) / 512);
            std::fclose(out);
        }
    }
    return target;
}

std::optional<std::string> SysfsView::shownPath(const std::string& treePath) const {
    if (root_.empty() || treePath.rfind(root_ + "/sys", 0) != 0) return std::nullopt;
    return treePath.substr(root_.size());
}

std::vector<std::string> SysfsView::namesIn(const std::string& folder) const {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    std::vector<std::string> names;
    for (const std::string& e : entries_) {
        const size_t slash = e.rfind('/');
        if (e.substr(0, slash) == f) names.push_back(e.substr(slash + 1));
    }
    return names;
}

}  // namespace velmora::sim
