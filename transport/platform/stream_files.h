// Files of a burn: local files read in chunks at given offsets, and the
// private work folder that holds the image (header) file while it is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace velmora::transport::platform {

// A local file open for reading.
class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    // Reads up to out.size() bytes at `offset`: the count read, smaller only at
    // the end of the file; nothing on a read error, with problem() telling why.
    virtual std::optional<size_t> readAt(int64_t offset, std::span<uint8_t> out) = 0;
    // The file's current length; -1 when it cannot be measured.
    virtual int64_t length() = 0;
    virtual const std::string& problem() const = 0;
};

struct OpenedFile {
    std::unique_ptr<ReadableFile> file;
    std::string problem;  // "cannot open /a/b.mp3: No such file or directory" when `file` is empty
};

// Opens an existing regular file (links followed) for reading.
OpenedFile openForReading(const std::string& path);

// Creates a new folder inside `parent` (which ends in the separator) that only
// the owner may enter, named `prefix` and a unique suffix; created exclusively,
// so nothing already there is used. Returns its path, or nothing with `problem` set.
std::optional<std::string> makePrivateFolder(const std::string& parent, const std::string& prefix,
                                             std::string& problem);
// Gives read and write access to the owner only.
bool restrictToOwner(const std::string& path);
// Moves the file `from` to `to`, replacing only an ordinary file there, never a
// link, device, FIFO or folder. False, with `problem` set, when it did not move.
bool placeFile(const std::string& from, const std::string& to, std::string& problem);
// Removes a file, or an empty folder; failures are left alone.
void removeQuietly(const std::string& path);

}  // namespace velmora::transport::platform
