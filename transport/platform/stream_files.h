// Files of a burn: local files read in chunks at given offsets, and the
// private work folder that holds the image (header) file while it is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#ifndef _WIN32
#include "common/last_folder.h"
#endif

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
    // The file's length as the opener measured it while opening; -1 when it did not
    // (whoever needs it then asks file->length()).
    int64_t length = -1;
};

// Opens an existing regular file (links followed) for reading.
OpenedFile openForReading(const std::string& path);

// Opens files one after another as openForReading does; on POSIX each relative to its
// folder, kept open while the files that follow are in it (common/last_folder.h), which
// saves a walk of the whole path per file for a burn of many files. One thread at a time.
class InOrderOpener {
public:
    OpenedFile open(const std::string& path);

private:
#ifndef _WIN32
    LastFolder folder_;
#endif
};

// Creates a new folder inside `parent` (which ends in the separator) that only
// the owner may enter, named `prefix` and a unique suffix; created exclusively,
// so nothing already there is used. Returns its path, or nothing with `problem` set.
std::optional<std::string> makePrivateFolder(const std::string& parent, const std::string& prefix,
                                             std::string& problem);
// Work folders that say which process made them, so that a later process can
// remove what one that ended without cleaning up (killed, or the machine lost
// power) left behind: makePrivateFolder named `prefix`, this process's id, "-"
// and a unique suffix.
std::optional<std::string> makeProcessFolder(const std::string& parent, const std::string& prefix,
                                             std::string& problem);
// Removes the folders in `parent` (which ends in the separator) named as
// makeProcessFolder names them with `prefix` whose process has ended, with the
// files in them. Only folders this user owns, found without following a link
// (a link is never followed, inside either); a folder of a running process or
// of another user, and anything that cannot be removed, are left alone.
void removeFoldersOfEndedProcesses(const std::string& parent, const std::string& prefix);
// The process id in a name that makeProcessFolder gave with `prefix`; nothing for any other name.
inline std::optional<uint32_t> processOfFolder(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    uint64_t id = 0;
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9' && digits < 10)
        id = id * 10 + uint64_t(name[digits++] - '0');
    // The id, the dash and a suffix; an id 0 or past 31 bits is no process's.
    if (digits == 0 || digits + 1 >= name.size() || name[digits] != '-' || id == 0 || id > INT32_MAX)
        return std::nullopt;
    return uint32_t(id);
}
// Gives read and write access to the owner only.
bool restrictToOwner(const std::string& path);
// Moves the file `from` to `to`, replacing only an ordinary file there, never a
// link, device, FIFO or folder. False, with `problem` set, when it did not move.
bool placeFile(const std::string& from, const std::string& to, std::string& problem);
// Removes a file, or an empty folder; failures are left alone.
void removeQuietly(const std::string& path);

}  // namespace velmora::transport::platform
