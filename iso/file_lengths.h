// The lengths of many listed files, looked up relative to their open folder: one
// short lookup per file instead of a walk of its whole path, for the checks of
// every file of a list just before a burn. Files of one folder that follow each
// other in the list share one open of the folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::iso {

class FileLengths {
public:
    FileLengths() = default;
    ~FileLengths();
    FileLengths(const FileLengths&) = delete;
    FileLengths& operator=(const FileLengths&) = delete;

    // The length of the file `name` in `folder` (empty for the current folder), when it is an ordinary file whose name is not hidden, as
    // ordinaryFileLength of its whole path answers.
    std::optional<int64_t> of(const std::string& folder, const std::string& name);

private:
    std::string folder_;
    int folderHandle_ = -1;   // the open folder, -1 when none is open
    bool opened_ = false;     // whether folder_ was tried
};

}  // namespace velmora::iso
