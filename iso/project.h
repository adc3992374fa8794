// Project files: the tree's directory and file lists on disk.
//
//   "ISO9660" | D (LE32) | Ld (LE32) | Ld bytes | F (LE32) | Lf (LE32) | Lf bytes
//
// The byte runs hold the entries' text forms joined by 0xFF; a text form is
// the entry's fields joined by 0x00: Name, ParentPath (then Location, Number
// after a build) for a directory; Name, IsoDir, LocalDir, Size (then Location
// after a build) for a file. Numbers are decimal text. What follows those
// fields in a loaded project is not read, but is saved back as it stood until
// the next build replaces it, so loading and saving keeps a project's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "iso/tree.h"

namespace velmora::iso {

inline constexpr int32_t kLongestRun = 256 << 20;
inline constexpr int32_t kLongestOptions = 4096;

struct ProjectSettings {
    bool joliet = false;
    bool playerSafe = false;
    bool jolietLong = false;
};

std::string dirTextForm(const DirEntry& d);
std::string fileTextForm(const FileEntry& f);

// The whole project file of a tree; nothing when a text holds a separator byte
// and so could not be read back.
std::optional<std::string> encodeProject(const Tree& tree, const ProjectSettings& settings = {});
// The tree of a project file, or nothing when the bytes are not a whole,
// consistent project: tag, lengths within the data and the limit, counts
// equal to the pieces, every parent and directory present, no path twice,
// nothing after the fields but the settings. The settings go to `settings`.
std::optional<Tree> decodeProject(std::string_view bytes, ProjectSettings* settings = nullptr);

}  // namespace velmora::iso
