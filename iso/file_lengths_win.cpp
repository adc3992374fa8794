// Windows side of FileLengths: the whole path each time (there is no lookup relative to
// an open folder to use).
#include "iso/file_lengths.h"
#include "iso/local_fs.h"
#include "iso/paths.h"

namespace velmora::iso {

FileLengths::~FileLengths() = default;

std::optional<int64_t> FileLengths::of(const std::string& folder, const std::string& name) {
    return ordinaryFileLength(withLocalSeparator(folder) + name);
}

}  // namespace velmora::iso
