/*
 * Checks the tree's local files against the disk in slices that may run at once, each marking its
 * own entries by index, then gathers the marked paths in one pass, so they keep list order
 * whichever slice ends first.
 */
#include "writer/local_files.h"

#include <cstdint>

#include "common/slices.h"
#include "iso/file_lengths.h"
#include "iso/tree.h"

namespace velmora::writer {

std::vector<std::string> filesMissingOrChanged(const iso::Tree& tree, size_t filesForOneThread) {
    std::vector<const iso::FileEntry*> files;
    files.reserve(tree.fileCount());
    for (const iso::FileEntry& f : tree.files())
        if (!f.recorded()) files.push_back(&f);  // a recorded file is on the disc already, read from no local file
    // Each slice keeps its own folders open as it goes (iso::FileLengths).
    std::vector<uint8_t> gone(files.size());
    // The marks are bytes because vector<bool> packs bits, and threads writing neighbouring
    // entries would race.
    inSlices(files.size(), filesForOneThread, [&](size_t first, size_t last) {
        iso::FileLengths lengths;
        for (size_t i = first; i < last; ++i) {
            const std::optional<int64_t> length = lengths.of(files[i]->LocalDir, files[i]->Name);
            // Only length is compared: 5000 recorded and 4999 found marks the file, an edit that
            // keeps 5000 passes.
            gone[i] = !length || *length != files[i]->Size;
        }
    });
    std::vector<std::string> missing;
    for (size_t i = 0; i < files.size(); ++i)
        if (gone[i]) missing.push_back(files[i]->localPath());
    return missing;
}

std::string missingFilesText(const std::vector<std::string>& missing) {
    // An empty list would reach front() in the plural branch, which is undefined.
    return missing.size() == 1 ? "missing or changed since it was added: " + missing.front()
                               : std::to_string(missing.size()) +
                                     " files are missing or changed since they were added, the first " + missing.front();
}

}  // namespace velmora::writer
