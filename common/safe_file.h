// Creating a file without harming what the user has: the new contents go to a
// file of our own in the target's folder, and only once they are complete and
// on disk does that file take the target's name. The target is replaced only
// when it is an ordinary file; a link is never followed or replaced, and a
// device, pipe, socket or folder in its place is refused with a message that
// names it. An unfinished file never appears under the target's name: where
// the file system allows, it has no name at all until it is complete, so an
// interruption, even a crash, leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Why the path cannot be replaced by a file of ours, naming it; empty when
// nothing is there or an ordinary file is.
std::string whyNotReplaceable(const std::string& path);

// A name suffix that no other call, in this process or another, gives: ".PROCESS.COUNT.TICKS".
std::string uniqueSuffix();

class SafeFile {
public:
    // Checks the target and creates the new file beside it, exclusively and
    // readable by the owner only. Raises 75 from `source`, naming the target.
    // `anonymousAllowed` false always gives the file a unique temporary name
    // (what is done where the file system has no unnamed files).
    SafeFile(std::string target, std::string source, bool anonymousAllowed = true);
    // Removes the new file unless it was committed.
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    int fd() const { return fd_; }
    const std::string& target() const { return target_; }
    // The temporary name of the new file; empty while it has none.
    const std::string& temporaryName() const { return tempName_; }

    // Writes all the bytes; raises 75 naming the target on failure.
    void write(const void* data, size_t length);
    // Starts writing what is written so far to disk without waiting for it,
    // so that the flush before the rename has little left to wait for.
    void startWriteback() noexcept;
    // Flushes the new file to disk, checks the target again, gives the file the
    // permissions of the file it replaces (or the usual ones for a new file)
    // and renames it into place. Raises 75 naming the target; the new file is
    // then removed and the target left as it was.
    void commit();
    // Removes the new file; the target stays as it was.
    void discard() noexcept;

private:
    [[noreturn]] void fail(const std::string& what, int error);
    // Gives the new file a hidden unique name beside the target.
    void giveTemporaryName();
    // Per system: gives the new file `name` when nothing has it; false with errno otherwise.
    bool claimTemporaryName(const std::string& name);
    // Per system: writes some of the bytes; how many, or -1 with errno.
    long writeSome(const uint8_t* data, size_t length);

    std::string target_;
    std::string source_;
    std::string tempName_;
    int fd_ = -1;
    bool anonymous_ = false;
};

// Replaces `path` with exactly `bytes` through a SafeFile. Raises 75 from `source`.
void writeFileSafely(const std::string& path, std::string_view bytes, const std::string& source);

}  // namespace velmora
