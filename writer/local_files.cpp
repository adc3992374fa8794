#include "writer/local_files.h"

#include "iso/file_lengths.h"
#include "iso/tree.h"

namespace velmora::writer {

std::vector<std::string> filesMissingOrChanged(const iso::Tree& tree) {
    std::vector<std::string> missing;
    iso::FileLengths lengths;
    for (const iso::FileEntry& f : tree.files()) {
        if (f.recorded()) continue;  // on the disc already, read from no local file
        const std::optional<int64_t> length = lengths.of(f.LocalDir, f.Name);
        if (!length || *length != f.Size) missing.push_back(f.localPath());
    }
    return missing;
}

std::string missingFilesText(const std::vector<std::string>& missing) {
    return missing.size() == 1 ? "missing or changed since it was added: " + missing.front()
                               : std::to_string(missing.size()) +
                                     " files are missing or changed since they were added, the first " + missing.front();
}

}  // namespace velmora::writer
