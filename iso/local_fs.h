// What the image builder asks of the local file system. Local paths use the
// platform separator; names are byte strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::iso {

inline constexpr char kLocalSeparator = '/';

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
// The length in bytes of a local file; raises "file not found" (53) naming it.
int64_t fileLength(const std::string& path);

struct FolderEntry {
    enum class Kind { folder, regularFile, other };
    std::string name;
    Kind kind = Kind::other;  // of what a link points to
    int64_t length = 0;       // of a regular file
};

// The entries of a folder other than "." and "..", sorted by name so that the
// same folder always gives the same image, each with what it is. Raises 75
// naming the folder when it cannot be read.
std::vector<FolderEntry> listFolder(const std::string& folder);

// Device and inode of a folder, used to stop a scan from entering a folder
// that contains itself through a link.
struct FolderIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};
std::optional<FolderIdentity> folderIdentity(const std::string& folder);

// Removes a file (or link) if there is one; folders and failures are left alone.
void removeFileQuietly(const std::string& path);

}  // namespace velmora::iso
