// The folder of the last file looked up, kept open, so that the files after it in
// the same folder are found relative to it: one short lookup each instead of a
// walk of the whole path, for lists of many files in few folders. POSIX only (the
// Windows file calls take whole paths). Used from one thread at a time.
#pragma once

#include <string>

namespace velmora {

class LastFolder {
public:
    LastFolder() = default;
    ~LastFolder();
    LastFolder(const LastFolder&) = delete;
    LastFolder& operator=(const LastFolder&) = delete;

    // A handle of the folder `folder` (empty: the current folder), opened when it is not
    // the last one asked for; -1 when it cannot be opened (the caller then uses the whole path).
    int handle(const std::string& folder);

private:
    std::string folder_;
    int handle_ = -1;
    bool asked_ = false;
};

}  // namespace velmora
