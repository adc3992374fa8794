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

// The length in bytes of a local file; raises "file not found" (53) naming it.
int64_t fileLength(const std::string& path);

struct FolderEntry {
    std::string name;
    bool isFolder = false;  // a folder, or a link to one
};

// The entries of a folder other than "." and "..", sorted by name so that the
// same folder always gives the same image. Raises 75 naming the folder when it cannot be read.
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
