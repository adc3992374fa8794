// What the image builder asks of the local file system. Local paths use the
// platform separator (common/local_path.h); names are byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/local_path.h"

namespace velmora::iso {

// The existence test of the tree: an ordinary file, that is a regular file
// (links followed) whose name does not start with "." (hidden). A path with
// wildcards exists when any ordinary file matches it.
bool fileExists(const std::string& path);

enum class PathKind { missing, folder, other };
PathKind pathKind(const std::string& path);

// Hidden names start with ".".
inline bool isHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// The length of an ordinary file (see fileExists), or nothing for anything else.
std::optional<int64_t> ordinaryFileLength(const std::string& path);
// The same, from the one look at the file that also tells `unreadable` why this process
// cannot read it (left empty when it can).
std::optional<int64_t> ordinaryFileLength(const std::string& path, std::string& unreadable);
// The length in bytes of a local file; raises "file not found" (53) naming it.
int64_t fileLength(const std::string& path);
// Why this process cannot read the local file, or empty when it can.
std::string whyUnreadable(const std::string& path);

struct FolderEntry {
    enum class Kind { folder, regularFile, pipe, socket, device, danglingLink, other };
    std::string name;
    Kind kind = Kind::other;  // of what a link points to
    int64_t length = 0;       // of a regular file
    std::string unreadable;   // of a regular file: why this process cannot read it; empty when it can
};

// The entries of a folder other than "." and "..", sorted by name so that the
// same folder always gives the same image, each with what it is. Raises 75
// naming the folder when it cannot be read. Where each entry takes its own lookups
// (POSIX: stat, links followed, and whether this process may read a file), a folder of
// `entriesForOneThread` or more entries is looked at by up to four threads at once, each
// over at least that many names that follow each other; the answer is the same.
inline constexpr size_t kEntriesForOneThread = 512;
inline constexpr size_t kListOnOneThread = SIZE_MAX;
std::vector<FolderEntry> listFolder(const std::string& folder, size_t entriesForOneThread = kEntriesForOneThread);

// Device and inode of what a path names (links followed): a scan stops at a
// folder that contains itself through a link, and a build refuses to replace
// one of its own input files.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t length = 0;
    bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};
std::optional<FileIdentity> identityOf(const std::string& path);

}  // namespace velmora::iso
