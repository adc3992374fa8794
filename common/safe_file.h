// Files the component creates for the user: written under a unique temporary name
// beside the final one (created exclusively, following no link, owner-only), made
// durable, then renamed into place. Only an absent name or an ordinary file is ever
// replaced; a link, folder, device, FIFO or socket at the name is refused.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Throws Failure 75 (from `source`) naming `path` when something other than an
// ordinary file is at it. An absent path passes.
void requireReplaceable(const std::string& path, const std::string& source);

class NewFile {
public:
    // Checks `path` with requireReplaceable and creates the temporary file beside it;
    // throws Failure 75 naming `path` when either fails.
    NewFile(std::string path, std::string source);
    // Removes the temporary file unless it was committed.
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // The temporary file, open for reading and writing.
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Appends `bytes`; throws Failure 75 naming `path` (a full disk, a quota).
    void write(std::string_view bytes);
    // Makes the content durable, checks `path` again and renames the file into place,
    // then makes the rename durable. Throws Failure 75 naming `path`.
    void commit();

private:
    [[noreturn]] void fail(const std::string& what, int error) const;
    std::string path_, source_, temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// The whole of `bytes` as the file `path`, through NewFile.
void writeFileSafely(const std::string& path, std::string_view bytes, const std::string& source);

}  // namespace velmora
