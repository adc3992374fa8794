// POSIX side of FileLengths: fstatat relative to the open folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "iso/file_lengths.h"
#include "iso/local_fs.h"
#include "iso/paths.h"

namespace velmora::iso {

FileLengths::~FileLengths() {
    if (folderHandle_ >= 0) ::close(folderHandle_);
}

std::optional<int64_t> FileLengths::of(const std::string& folder, const std::string& name) {
    if (name.empty() || isHiddenName(name) || name.find('/') != std::string::npos) return std::nullopt;
    if (!opened_ || folder != folder_) {
        if (folderHandle_ >= 0) ::close(folderHandle_);
        folder_ = folder;
        opened_ = true;
        folderHandle_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    // A folder that cannot be opened (searchable but not readable, say) is asked by the whole path.
    struct stat st {};
    const int found = folderHandle_ >= 0 ? ::fstatat(folderHandle_, name.c_str(), &st, 0)
                                         : ::stat((withLocalSeparator(folder) + name).c_str(), &st);
    if (found != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return int64_t(st.st_size);
}

}  // namespace velmora::iso
