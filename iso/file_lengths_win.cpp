// Windows side of FileLengths: the whole path each time.
#include "iso/file_lengths.h"
#include "iso/local_fs.h"
#include "iso/paths.h"

namespace velmora::iso {

std::optional<int64_t> FileLengths::of(const std::string& folder, const std::string& name) {
    return ordinaryFileLength(withLocalSeparator(folder) + name);
}

}  // namespace velmora::iso
