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
// Host 0, channel 0, target 0, lun 0: what the drive's address ioctls answer.
const std::string kAddress = "0:0:0:0";
const std::string kHost = "devices/platform/velmora-sim/host0";
const std::string kTarget = kHost + "/target0:0:0";
const std::string kDevice = kTarget + "/" + kAddress;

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

SysfsView::SysfsView(SysfsDrive drive, std::function<long long()> sizeBytes)
    : drive_(std::move(drive)), sizeBytes_(std::move(sizeBytes)) {
    const std::string blockDev = std::to_string(kBlockMajor) + ":" + std::to_string(drive_.blockMinor);
    const std::string charDev = std::to_string(kGenericMajor) + ":" + std::to_string(drive_.genericMinor);
    entries_ = {"/sys/devices/platform/velmora-sim",
                "/sys/bus/scsi/devices/" + kAddress,
                "/sys/bus/scsi/devices/host0",
                "/sys/bus/scsi/devices/target0:0:0",
                "/sys/class/block/" + drive_.block,
                "/sys/block/" + drive_.block,
                "/sys/dev/block/" + blockDev,
                "/sys/dev/char/" + charDev,
                "/sys/class/scsi_generic/" + drive_.generic,
                "/sys/class/scsi_device/" + kAddress,
                "/sys/class/scsi_host/host0"};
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
    const std::string block = kDevice + "/block/" + drive_.block;
    const std::string generic = kDevice + "/scsi_generic/" + drive_.generic;
    const std::string blockMinor = std::to_string(drive_.blockMinor);
    const std::string genericMinor = std::to_string(drive_.genericMinor);

    folder(kHost + "/scsi_host/host0");
    file(kHost + "/scsi_host/host0/proc_name", "velmora-sim\n");
    file(kHost + "/scsi_host/host0/unique_id", "1\n");
    folder(kDevice);
    file(kDevice + "/type", "5\n");
    file(kDevice + "/vendor", drive_.vendor + "\n");
    file(kDevice + "/model", drive_.product + "\n");
    file(kDevice + "/rev", drive_.revision + "\n");
    file(kDevice + "/scsi_level", "6\n");
    file(kDevice + "/state", "running\n");
    file(kDevice + "/device_blocked", "0\n");
    file(kDevice + "/queue_depth", "1\n");
    file(kDevice + "/modalias", "scsi:t-0x05\n");
    file(kDevice + "/uevent", "DEVTYPE=scsi_device\nDRIVER=sr\nMODALIAS=scsi:t-0x05\n");
    folder("bus/scsi/drivers/sr");
    link(kDevice + "/driver", up(kDevice) + "bus/scsi/drivers/sr");
    link(kDevice + "/subsystem", up(kDevice) + "bus/scsi");
    link(kDevice + "/generic", "scsi_generic/" + drive_.generic);
    folder(kDevice + "/scsi_device/" + kAddress);
    link(kDevice + "/scsi_device/" + kAddress + "/device", "../../../" + kAddress);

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
                                drive_.block + "\nDEVTYPE=disk\n");
    for (const auto& [name, value] :
         {std::pair<const char*, const char*>{"logical_block_size", "2048"}, {"physical_block_size", "2048"},
          {"hw_sector_size", "2048"}, {"minimum_io_size", "2048"}, {"optimal_io_size", "0"}, {"rotational", "1"},
          {"read_ahead_kb", "128"}, {"max_sectors_kb", "120"}, {"nr_requests", "2"}, {"discard_granularity", "0"},
          {"discard_max_bytes", "0"}, {"discard_zeroes_data", "0"}, {"zoned", "none"}, {"dax", "0"},
          {"scheduler", "[none] mq-deadline"}, {"write_cache", "write through"}, {"add_random", "0"}})
        file(block + "/queue/" + name, std::string(value) + "\n");
    link(block + "/device", "../../../" + kAddress);
    link(block + "/subsystem", up(block) + "class/block");

    folder(generic);
    file(generic + "/dev", std::to_string(kGenericMajor) + ":" + genericMinor + "\n");
    file(generic + "/uevent", "MAJOR=" + std::to_string(kGenericMajor) + "\nMINOR=" + genericMinor + "\nDEVNAME=" +
                                  drive_.generic + "\n");
    link(generic + "/device", "../../../" + kAddress);
    link(generic + "/subsystem", up(generic) + "class/scsi_generic");

    link("bus/scsi/devices/" + kAddress, "../../../" + kDevice);
    link("bus/scsi/devices/host0", "../../../" + kHost);
    link("bus/scsi/devices/target0:0:0", "../../../" + kTarget);
    link("class/block/" + drive_.block, "../../" + block);
    link("block/" + drive_.block, "../" + block);
    link("dev/block/" + std::to_string(kBlockMajor) + ":" + blockMinor, "../../" + block);
    link("dev/char/" + std::to_string(kGenericMajor) + ":" + genericMinor, "../../" + generic);
    link("class/scsi_generic/" + drive_.generic, "../../" + generic);
    link("class/scsi_device/" + kAddress, "../../" + kDevice + "/scsi_device/" + kAddress);
    link("class/scsi_host/host0", "../../" + kHost + "/scsi_host/host0");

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
    const std::string blockFolder = root_ + "/sys/" + kDevice + "/block/" + drive_.block;
    std::error_code ec;
    const std::string resolved = std::filesystem::weakly_canonical(target, ec).string();
    if (resolved == blockFolder || resolved == blockFolder + "/size") {
        if (std::FILE* out = std::fopen((blockFolder + "/size").c_str(), "w")) {
            std::fprintf(out, "%lld\n", sizeBytes_() / 512);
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
