// What a Linux machine shows of SCSI CD drives in /sys, for the shim's simulated drives:
// the SCSI device (type, vendor, model, revision) with its block device (srN) and its
// generic device (sgN), reachable from /sys/bus/scsi/devices, /sys/class/block, /sys/block,
// /sys/class/scsi_generic and /sys/dev/{block,char} as on a real machine. Tools walk these
// with relative paths, links and directory descriptors, so the view is a tree of real
// folders, files and links in a private temporary folder, and paths under /sys that name
// a part of it are redirected there.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sim {

struct SysfsDrive {
    std::string block, generic;    // "sr0", "sg0"
    int blockMinor = 0, genericMinor = 0;
    std::string vendor, product, revision;   // as INQUIRY gives them, blank padded
    int target = 0;                // SCSI address 0:0:target:0, distinct for each drive
};

class SysfsView {
public:
    // `sizeBytes(i)` tells the size of drive i's medium when a program reads its block device's size.
    SysfsView(std::vector<SysfsDrive> drives, std::function<long long(size_t)> sizeBytes);
    ~SysfsView();
    SysfsView(const SysfsView&) = delete;
    SysfsView& operator=(const SysfsView&) = delete;

    // The path that stands for `path` when `path` (absolute) names a part of the view; the
    // tree is made on first use. nullopt for every other path (and when the tree cannot be made).
    std::optional<std::string> redirect(const char* path);
    // Names the view adds to the listing of a real folder of /sys (a folder that does not
    // exist on this machine is redirected whole instead).
    std::vector<std::string> namesIn(const std::string& folder) const;
    // The private tree's folder that stands for /sys ("" until made).
    std::string sysRoot() const { return root_.empty() ? root_ : root_ + "/sys"; }
    // The path as the machine shows it (under /sys) of a path inside the private tree; nullopt for others.
    std::optional<std::string> shownPath(const std::string& treePath) const;

private:
    bool build();
    const std::vector<std::string>& missingFolders();
    std::string normalized(const char* path) const;

    std::vector<SysfsDrive> drives_;
    std::function<long long(size_t)> sizeBytes_;
    std::string root_;        // the private folder; empty until built
    bool failed_ = false;
    int owner_ = 0;           // the process that made the tree removes it
    std::vector<std::string> entries_;   // paths under /sys that are ours, with what lies below them
    std::vector<std::string> folders_;   // folders on the way to an entry; once checked, those the machine lacks
    bool foldersChecked_ = false;
    std::vector<std::string> made_;      // what the tree holds (relative to its sys/), each after its folder
};

}  // namespace velmora::sim
