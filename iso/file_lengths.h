// The lengths of many listed files, for the check of every file of a list just
// before a burn: on POSIX each is looked up relative to its open folder, which
// the files after it in the same folder share (common/last_folder.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#ifndef _WIN32
#include "common/last_folder.h"
#endif

namespace velmora::iso {

class FileLengths {
public:
    // The length of the file `name` in `folder` (empty for the current folder), when it is
    // an ordinary file whose name is not hidden, as ordinaryFileLength of its whole path answers.
    std::optional<int64_t> of(const std::string& folder, const std::string& name);

private:
#ifndef _WIN32
    LastFolder folder_;
#endif
};

}  // namespace velmora::iso
