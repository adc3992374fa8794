/*
 * Keeps one directory descriptor and swaps it when another folder is asked for.
 */
#include <fcntl.h>
#include <unistd.h>

#include "common/last_folder.h"

namespace velmora {

LastFolder::~LastFolder() {
    if (handle_ >= 0) ::close(handle_);
}

int LastFolder::handle(const std::string& folder) {
    // A failed open is remembered too: the same folder gives -1 again without a retry.
    if (asked_ && folder == folder_) return handle_;
    if (handle_ >= 0) ::close(handle_);
    folder_ = folder;
    asked_ = true;
    handle_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return handle_;
}

}  // namespace velmora
