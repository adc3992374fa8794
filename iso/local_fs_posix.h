// The POSIX side's folder listing with its threshold for threads made explicit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "iso/local_fs.h"

namespace velmora::iso {

// A folder's entries are looked at (stat, links followed, and whether this process may
// read a file) by a few threads at once when it has `entriesForOneThread` or more of them,
// each thread over at least that many names that follow each other. The answer is the
// one listFolder(folder) gives: only the time differs.
inline constexpr size_t kEntriesForOneThread = 512;
std::vector<FolderEntry> listFolder(const std::string& folder, size_t entriesForOneThread);

}  // namespace velmora::iso
