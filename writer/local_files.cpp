#include "writer/local_files.h"

#include "iso/local_fs.h"
#include "iso/tree.h"

namespace velmora::writer {

std::vector<std::string> filesMissingOrChanged(const iso::Tree& tree) {
    std::vector<std::string> missing;
    for (const iso::FileEntry& f : tree.files()) {
        const std::string path = f.localPath();
        const std::optional<int64_t> length = iso::ordinaryFileLength(path);
        if (!length || *length != f.Size) missing.push_back(path);
    }
    return missing;
}

}  // namespace velmora::writer
