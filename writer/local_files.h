// The local files of an image tree against what is on the disk now: a burn
// sends a file only when it is still an ordinary file of the size it was
// added with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmora::iso {
class Tree;
}

namespace velmora::writer {

// The local paths, in file-list order, of the files that are gone, are no ordinary file any more,
// or have another length than their directory record gives. A list of many files is looked
// at by a few threads at once, each over `filesForOneThread` or more that follow each other.
inline constexpr size_t kFilesForOneThread = 8192;
std::vector<std::string> filesMissingOrChanged(const iso::Tree& tree, size_t filesForOneThread = kFilesForOneThread);
// "missing or changed since it was added: PATH", or how many and the first (`missing` not empty).
std::string missingFilesText(const std::vector<std::string>& missing);

}  // namespace velmora::writer
