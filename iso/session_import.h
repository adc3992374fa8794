// Reading an ISO 9660 session that is already on a disc: its volume
// descriptors and its directory tree, so that a new session can list the
// earlier files at the blocks where they are recorded. The bytes come from a
// disc and are not trusted: every length and address is checked against the
// block it sits in and the recorded area, a directory met twice (a loop) and
// sizes no disc holds are refused, and what cannot be kept is named.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace velmora::iso {

// Reads `count` 2048-byte blocks from disc block `block` into `out` (count x 2048
// bytes); false with the reason in `why` when the blocks cannot be read.
using DiscBlockReader = std::function<bool(int32_t block, int32_t count, std::span<uint8_t> out, std::string& why)>;

// A run of blocks a track recorded: [start, end).
struct RecordedRange {
    int32_t start = 0;
    int32_t end = 0;
};

struct RecordedFile {
    std::string isoDir;  // "\" or "\A\B\", the session's own spelling
    std::string name;
    int32_t block = 0;   // disc block of the first byte
    int32_t size = 0;    // bytes
};

struct RecordedSession {
    enum class Names { joliet, rockRidge, primary };
    Names names = Names::primary;
    std::vector<std::string> dirs;     // "\A\", "\A\B\": every parent before its children
    std::vector<RecordedFile> files;   // directory by directory, in recorded order
    std::vector<std::string> leftOut;  // "\A\X.MP3: why", the entries that cannot be kept
};

// Which names a session's tree is read with, in words ("Joliet", "Rock Ridge", "ISO 9660").
const char* namesInWords(RecordedSession::Names names);

struct SessionReading {
    bool iso9660 = false;  // the session starts with an ISO 9660 volume descriptor set
    std::string refusal;   // why not, naming the block; empty when iso9660
    RecordedSession session;
};

// The session whose sector 0 is disc block `sessionStart`: Joliet names when it has
// a Joliet descriptor, else Rock Ridge names when its root says so, else the primary
// names. Directories and file data must lie within `recorded`; an entry outside it
// (the directory of a burn that was stopped lists such files) is left out and named.
SessionReading readRecordedSession(const DiscBlockReader& read, int32_t sessionStart,
                                   const std::vector<RecordedRange>& recorded);

}  // namespace velmora::iso
