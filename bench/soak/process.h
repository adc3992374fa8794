// What the soak watches of its own process and of the host's files: open
// descriptors and threads, file contents by digest, and what a folder holds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmora::soak {

struct ProcessCounts {
    int descriptors = 0;
    int threads = 0;
    bool operator==(const ProcessCounts&) const = default;
    std::string describe() const;
};
ProcessCounts countProcess();

// FNV-1a of a file's bytes and its length; nothing read gives length -1.
struct FileDigest {
    int64_t length = -1;
    uint64_t digest = 0;
    bool operator==(const FileDigest&) const = default;
};
FileDigest digestFile(const std::string& path);
uint64_t digestBytes(const std::string& bytes);

// Every entry below `folder`, relative to it, sorted; links are listed, not followed.
std::vector<std::string> listFolder(const std::string& folder);

// Free bytes of the file system holding `path`.
int64_t freeBytes(const std::string& path);

}  // namespace velmora::soak

namespace velmora::soak {

// A watchdog on a thread of its own, started once before anything is counted:
// when an armed deadline passes, it names what was running and aborts the process.
void startWatchdog();
void armWatchdog(int seconds, const std::string& what);
void disarmWatchdog();

}  // namespace velmora::soak
