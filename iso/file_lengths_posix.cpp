// POSIX side of FileLengths: fstatat relative to the open folder.
#include <fcntl.h>
#include <sys/stat.h>

#include "iso/file_lengths.h"
#include "iso/local_fs.h"
#include "iso/paths.h"

namespace velmora::iso {

std::optional<int64_t> FileLengths::of(const std::string& folder, const std::string& name) {
    if (name.empty() || isHiddenName(name) || name.find('/') != std::string::npos) return std::nullopt;
    // A folder that cannot be opened (searchable but not readable, say) is asked by the whole path.
    const int at = folder_.handle(folder);
    struct stat st {};
    const int found = at >= 0 ? ::fstatat(at, name.c_str(), &st, 0) : ::stat((withLocalSeparator(folder) + name).c_str(), &st);
    if (found != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return int64_t(st.st_size);
}

}  // namespace velmora::iso
