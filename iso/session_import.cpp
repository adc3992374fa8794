// The reader of a recorded session: volume descriptors from sector 16 on, then
// the directory tree breadth first from the chosen root. Offsets after
// ECMA-119 8.4 and 9.1, Joliet's escape sequences, and SUSP/Rock Ridge's SP,
// CE, NM, CL and RE entries.
#include "iso/session_import.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <optional>
#include <unordered_set>

#include "common/bytes.h"
#include "iso/layout.h"
#include "iso/names.h"

namespace velmora::iso {

namespace {

// Ends the search when a set has no terminator and each further sector still looks like a
// descriptor.
constexpr int kMostDescriptors = 32;
// A directory of 100,000 entries takes about 5 MB; none on a CD is near this.
constexpr int64_t kLargestDirectoryBytes = 32 * 1024 * 1024;
// Counts files, directories and left-out lines together.
constexpr size_t kMostEntries = 1'000'000;
constexpr size_t kMostDirectories = 65535;  // what a path table can number
// The root is level 1, so a directory at level 64 is still read but those inside it are left out.
constexpr int kDeepest = 64;
constexpr int kMostContinuations = 16;      // SUSP continuation areas followed per record
// The longest name a new directory record holds with a ";1" after it (a record is at most 255 bytes).
constexpr size_t kLongestName = 255 - 34 - 2;

// Bits of the file flags, byte 25 of a directory record.
constexpr uint8_t kFlagDirectory = 0x02;
constexpr uint8_t kFlagAssociated = 0x04;
constexpr uint8_t kFlagMultiExtent = 0x80;



// Joliet identifiers are UCS-2 (UTF-16 in practice), big-endian.
std::string fromUtf16Be(std::string_view id) { return encodeUtf8(decodeJolietIdentifier(id)); }

// "NAME.MP3;1" -> "NAME.MP3", "README.;1" -> "README" (ECMA-119 7.5: the version, and a dot
// that only separates an empty extension).
std::string withoutVersion(std::string name) {
    // The last semicolon starts a version only if nothing but digits follows: "A;B" stays whole
    // and "A;" becomes "A". ";1" becomes the empty name and a lone "." is kept; readDirectory
    // refuses both.
    const size_t semi = name.rfind(';');
    if (semi != std::string::npos && name.find_first_not_of("0123456789", semi + 1) == std::string::npos)
        name.resize(semi);
    if (name.size() > 1 && name.back() == '.') name.pop_back();
    return name;
}

// Where a volume descriptor says its root directory lies. The extent and length are kept unsigned,
// as read from the disc, until run() has compared them with the recorded ranges.
struct Descriptor {
    int32_t block = 0;
    uint32_t rootExtent = 0;
    uint32_t rootBytes = 0;
};

// A directory found but not yet read. Its block and length have been checked by run() or
// readDirectory before one of these is made.
struct PendingDirectory {
    std::string path;  // "\" or "\A\"
    int32_t block = 0;
    int64_t bytes = 0;
    int depth = 1;
};

// Reads one session, once: run() moves the result out, so a reader cannot be used again. It keeps
// references to the block reader and the recorded ranges, which must outlive it.
class SessionReader {
public:
    SessionReader(const DiscBlockReader& read, int32_t start, const std::vector<RecordedRange>& recorded)
        : read_(read), start_(start), recorded_(recorded) {}

    // Trouble with the descriptors or the root extent refuses the whole session. Once the walk has
    // begun, trouble costs only the entry or directory concerned, which gets a line in leftOut.
    SessionReading run() {
        std::optional<Descriptor> primary, joliet;
        if (!readDescriptors(primary, joliet)) return std::move(out_);
        // readDescriptors returns true only with a primary set, so the dereference holds when
        // there is no Joliet tree.
        const Descriptor& root = joliet ? *joliet : *primary;
        RecordedSession& s = out_.session;
        s.names = joliet ? RecordedSession::Names::joliet : RecordedSession::Names::primary;
        if (!within(root.rootExtent, blocksOf(root.rootBytes)) || root.rootBytes == 0 ||
            root.rootBytes > kLargestDirectoryBytes)
            return refuse("its root directory (block " + std::to_string(root.rootExtent) + ", " +
                          std::to_string(root.rootBytes) + " bytes) lies outside what the disc recorded");
        std::vector<uint8_t> extent;
        std::string why;
        if (!readExtent(int32_t(root.rootExtent), root.rootBytes, extent, why))
            return refuse("its root directory at block " + std::to_string(root.rootExtent) + " cannot be read: " + why);
        // Must come before the walk, because it sets both the kind of names and the skip that
        // readDirectory applies to each record. With a Joliet tree Rock Ridge is not looked for.
        if (!joliet && rockRidgeRoot(extent)) s.names = RecordedSession::Names::rockRidge;
        out_.iso9660 = true;
        // The root's extent is already in memory and is handed over, so the walk does not read it
        // a second time.
        walk({std::string(1, '\\'), int32_t(root.rootExtent), int64_t(root.rootBytes), 1}, std::move(extent));
        return std::move(out_);
    }

private:
    // readDescriptors calls this directly and returns false, whereupon run() hands out the result
    // as it stands.
    void fail(const std::string& why) {
        out_.iso9660 = false;
        out_.refusal = "the session at block " + std::to_string(start_) + " is not an ISO 9660 session: " + why;
    }
    SessionReading refuse(const std::string& why) {
        fail(why);
        return std::move(out_);
    }

    // Rounds up: with sectors of 2048 bytes, 2048 bytes take 1 block, 2049 take 2 and 0 take none.
    static int64_t blocksOf(int64_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

    // True when blocks [block, block + blocks) lie in one recorded range.
    bool within(int64_t block, int64_t blocks) const {
        // The end is exclusive and one range must hold the whole extent: in [100, 200), block 198
        // with 2 blocks passes and with 3 does not. An extent across two adjoining ranges fails.
        // The 64-bit sum cannot overflow for a 32-bit block from the disc.
        for (const RecordedRange& r : recorded_)
            if (block >= r.start && block + blocks <= r.end) return true;
        return false;
    }

    bool readExtent(int32_t block, int64_t bytes, std::vector<uint8_t>& out, std::string& why) {
        // Whole blocks are read, so the buffer may be longer than the directory; readDirectory
        // stops at the directory's own length. Callers cap that length at kLargestDirectoryBytes,
        // which bounds this allocation.
        const int64_t blocks = std::max<int64_t>(1, blocksOf(bytes));
        out.assign(size_t(blocks * kSectorSize), 0);
        return read_(block, int32_t(blocks), out, why);
    }

    // True means that `primary` is set; false means that fail() has recorded why. The first usable
    // descriptor of each kind is the one kept.
    bool readDescriptors(std::optional<Descriptor>& primary, std::optional<Descriptor>& joliet) {
        std::vector<uint8_t> sector(kSectorSize);
        for (int i = 0; i < kMostDescriptors; ++i) {
            const int64_t at = int64_t(start_) + kPrimaryDescriptorSector + i;
            std::string why;
            // The range test comes first so that the cast holds. Once a primary is known, an
            // unreadable block merely ends the set.
            if (at > INT32_MAX || !read_(int32_t(at), 1, sector, why)) {
                if (primary) return true;
                fail("block " + std::to_string(at) + " cannot be read: " + (why.empty() ? "past the disc" : why));
                return false;
            }
            const uint8_t* p = sector.data();
            if (std::string_view(reinterpret_cast<const char*>(p + 1), 5) != "CD001") {
                if (primary) return true;  // a set without its terminator: what came before it stands
                fail("block " + std::to_string(at) + " holds no volume descriptor");
                return false;
            }
            const uint8_t type = p[0];
            // 255 is the set terminator. Kinds other than 1 and 2, such as a boot record, are
            // passed over.
            if (type == 255) break;
            if (type != 1 && type != 2) continue;
            // Locations are used as sector numbers throughout, so a volume with another logical
            // block size cannot be followed. The root's record sits at byte 156 and needs at least
            // 34 bytes. A primary that fails this refuses the session, while a type 2 descriptor
            // is just skipped.
            if (bytes::getLe16(p + 128) != kSectorSize || p[156] < 34) {
                if (type == 1) {
                    fail("the volume descriptor at block " + std::to_string(at) +
                           " gives a block size of " + std::to_string(bytes::getLe16(p + 128)) + " bytes or no root directory");
                    return false;
                }
                continue;
            }
            // Both fields are recorded in both byte orders, little-endian half first; bytes 2 and
            // 10 of the root's record are those halves.
            const Descriptor d{int32_t(at), bytes::getLe32(p + 156 + 2), bytes::getLe32(p + 156 + 10)};
            // These escape sequences announce UCS-2 levels 1, 2 and 3. A type 2 descriptor with
            // none of them is not Joliet and is ignored.
            const std::string_view escapes(reinterpret_cast<const char*>(p + 88), 3);
            if (type == 1 && !primary) primary = d;
            if (type == 2 && !joliet && (escapes == "%/@" || escapes == "%/C" || escapes == "%/E")) joliet = d;
        }
        if (!primary) fail("its volume descriptor set has no primary volume descriptor");
        return bool(primary);
    }

    // The root's "." record starts its system use area with SUSP's SP entry when the session
    // carries Rock Ridge (or another SUSP extension); its last byte says how much every
    // other system use area skips.
    bool rockRidgeRoot(const std::vector<uint8_t>& extent) {
        // The "." record has a one-byte identifier, so its system use area starts at 33 + 1 = 34,
        // and 34 + 7 = 41 bytes is the shortest record with room for SP.
        const uint8_t len = extent[0];
        if (len < 34 + 7 || extent[32] != 1) return false;
        const uint8_t* su = extent.data() + 34;
        if (su[0] != 'S' || su[1] != 'P' || su[2] != 7 || su[4] != 0xBE || su[5] != 0xEF) return false;
        suspSkip_ = su[6];
        return true;
    }

    // What readDirectory needs from the entries of one record; other entries are stepped over. The
    // child link is the raw block from the disc, which readDirectory still has to check.
    struct Susp {
        std::string name;      // NM, when it had one
        bool hasName = false;
        bool relocated = false;                 // RE: listed where it belongs through a CL
        std::optional<uint32_t> childLink;      // CL: a directory moved elsewhere
    };

    // The Rock Ridge entries of one record's system use area and its continuations.
    Susp readSusp(const uint8_t* area, size_t length) {
        Susp s;
        std::vector<uint8_t> continuation;
        // The first pass covers the record's own area and each later one a continuation. The limit
        // ends a chain of CE entries that leads back to itself.
        for (int hops = 0; hops <= kMostContinuations; ++hops) {
            std::optional<uint32_t> ceBlock;
            uint32_t ceOffset = 0, ceLength = 0;
            for (size_t at = 0; at + 4 <= length;) {
                const uint8_t* e = area + at;
                const size_t len = e[2];
                // A length of 0 would never move on, and one past the area would read foreign
                // bytes. Either ends this area, but what was gathered stays.
                if (len < 4 || at + len > length) break;
                const std::string_view sig(reinterpret_cast<const char*>(e), 2);
                if (sig == "ST") break;
                // The masked bits mark the names "." and "..", which carry no text of their own. A
                // long name may be split over several entries, even across continuations, so
                // pieces are appended: "AB" and then "CD" give "ABCD".
                if (sig == "NM" && len >= 5 && (e[4] & 0x06) == 0) {
                    s.name.append(reinterpret_cast<const char*>(e + 5), len - 5);
                    s.hasName = true;
                } else if (sig == "RE") {
                    s.relocated = true;
                } else if (sig == "CL" && len >= 12) {
                    s.childLink = bytes::getLe32(e + 4);
                } else if (sig == "CE" && len >= 28) {
                    // Only noted here and followed after the rest of this area, so that name
                    // pieces join in order. Each field takes 8 bytes, in both byte orders, hence
                    // the offsets 4, 12 and 20.
                    ceBlock = bytes::getLe32(e + 4);
                    ceOffset = bytes::getLe32(e + 12);
                    ceLength = bytes::getLe32(e + 20);
                }
                at += len;
            }
            // The offset is tested before the subtraction, which could otherwise wrap. With
            // sectors of 2048 bytes, offset 2000 allows a length of 48 but not 49.
            if (!ceBlock || ceOffset >= uint32_t(kSectorSize) || ceLength > uint32_t(kSectorSize) - ceOffset ||
                !within(*ceBlock, 1))
                break;
            std::string why;
            // Overwrites the area just parsed; `s` holds copies, and `area` is set to the new
            // bytes below.
            continuation.assign(kSectorSize, 0);
            if (!read_(int32_t(*ceBlock), 1, continuation, why)) break;
            area = continuation.data() + ceOffset;
            length = ceLength;
        }
        return s;
    }

    // The length of a relocated directory, which its own "." record gives; 0 when it cannot be read.
    uint32_t relocatedLength(int64_t block) {
        // A CL entry gives a location but no length, so the length is taken from byte 10 of the
        // directory's first record. The 0 for a failure makes readDirectory leave the directory
        // out.
        if (!within(block, 1)) return 0;
        std::vector<uint8_t> sector(kSectorSize);
        std::string why;
        if (!read_(int32_t(block), 1, sector, why) || sector[0] < 34) return 0;
        return bytes::getLe32(sector.data() + 10);
    }

    void leaveOut(const std::string& path, const std::string& why) { out_.session.leftOut.push_back(path + ": " + why); }

    // The queue makes the walk breadth first, so a directory is listed before those inside it. One
    // extent buffer serves all directories, so nothing may keep a pointer into it from one round
    // to the next.
    void walk(PendingDirectory root, std::vector<uint8_t> rootExtent) {
        std::deque<PendingDirectory> pending{std::move(root)};
        // Read from the queue because `root` has been moved from. Seeding the set with the root's
        // block catches a subdirectory that points back to it.
        std::unordered_set<int32_t> seen{pending.front().block};
        std::vector<uint8_t> extent = std::move(rootExtent);
        bool first = true;
        while (!pending.empty()) {
            PendingDirectory dir = std::move(pending.front());
            pending.pop_front();
            std::string why;
            if (!first && !readExtent(dir.block, dir.bytes, extent, why)) {
                leaveOut(dir.path, "its directory at block " + std::to_string(dir.block) + " cannot be read: " + why);
                continue;
            }
            first = false;
            // The root itself is not listed. Directories enter this list only once read, which is
            // why the limit in readDirectory adds those still pending.
            if (dir.depth > 1) out_.session.dirs.push_back(dir.path);
            readDirectory(dir, extent, pending, seen);
        }
    }

    void readDirectory(const PendingDirectory& dir, const std::vector<uint8_t>& extent,
                       std::deque<PendingDirectory>& pending, std::unordered_set<int32_t>& seen) {
        RecordedSession& s = out_.session;
        const size_t bytes = size_t(std::min<int64_t>(dir.bytes, int64_t(extent.size())));
        for (size_t at = 0; at < bytes;) {
            const uint8_t* r = extent.data() + at;
            const size_t len = r[0];
            if (len == 0) {  // the rest of this sector is padding
                // Records do not cross sectors, so a zero length means the next record, if any,
                // starts the next sector: with sectors of 2048 bytes, from 2000 on to 2048.
                at = (at / kSectorSize + 1) * kSectorSize;
                continue;
            }
            const size_t idLen = len >= 33 ? r[32] : 0;
            // After a length that cannot be right the start of the next record is unknown, so the
            // rest of this directory is given up; entries already taken stay.
            if (len < 34 || at % kSectorSize + len > size_t(kSectorSize) || at + len > bytes || 33 + idLen > len) {
                leaveOut(dir.path, "a malformed directory record at byte " + std::to_string(at) +
                                       "; the entries after it are left out");
                return;
            }
            // Moves on before the `continue`s below, so that a skipped record is not met again.
            at += len;
            const std::string_view id(reinterpret_cast<const char*>(r + 33), idLen);
            if (idLen == 1 && (id[0] == 0 || id[0] == 1)) continue;  // the directory itself, its parent
            if (s.files.size() + s.dirs.size() + s.leftOut.size() >= kMostEntries) {
                leaveOut(dir.path, "more than " + std::to_string(kMostEntries) + " entries; the rest are left out");
                return;
            }
            const uint8_t flags = r[25];
            bool isDir = (flags & kFlagDirectory) != 0;
            int64_t block = int64_t(bytes::getLe32(r + 2)) + r[1];  // the data follows an extended attribute record
            uint32_t size = bytes::getLe32(r + 10);

            std::string name;
            if (s.names == RecordedSession::Names::joliet) {
                name = fromUtf16Be(id);
            } else {
                name = std::string(id);
            }
            if (s.names == RecordedSession::Names::rockRidge) {
                // A pad byte follows an identifier of even length, which puts the system use area
                // at an even offset: 8 bytes give 33 + 8 + 1 = 42, and 1 byte gives 34. The skip
                // from SP comes on top.
                const size_t suStart = 33 + idLen + (idLen % 2 == 0 ? 1 : 0) + suspSkip_;
                if (suStart < len) {
                    const Susp susp = readSusp(r + suStart, len - suStart);
                    if (susp.relocated) continue;
                    // The record stands in for a directory stored elsewhere, so its own flag,
                    // block and size are replaced by those of the linked one.
                    if (susp.childLink) {
                        isDir = true;
                        block = *susp.childLink;
                        size = relocatedLength(block);
                    }
                    // An NM name is taken as it stands. Without one the identifier is used, and a
                    // file's version is cut: "README.TXT;1" becomes "README.TXT".
                    if (susp.hasName) name = susp.name;
                    else if (!isDir) name = withoutVersion(std::move(name));
                } else if (!isDir) {
                    name = withoutVersion(std::move(name));
                }
            } else if (!isDir) {
                name = withoutVersion(std::move(name));
            }
            const std::string path = dir.path + name + (isDir ? "\\" : "");
            // The explicit length 3 keeps the zero byte in the set of refused characters; a plain
            // literal would stop before it. A separator inside a name would add a false level to
            // its path.
            if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("\\/\0", 3)) != std::string::npos) {
                leaveOut(path, "a name that cannot be written back");
                continue;
            }
            // Counts bytes, not characters: in a Joliet name, held as UTF-8 here, "é" takes two of
            // the 219.
            if (name.size() > kLongestName) {
                leaveOut(path, "its name of " + std::to_string(name.size()) + " bytes is longer than a record holds");
                continue;
            }
            // The order of these tests matters. The range test comes before the block is narrowed
            // to int32_t, and `seen` is updated last, so a directory refused for another reason
            // does not mark its block as visited.
            if (isDir) {
                // A directory's extent may be no longer than the recorded data; an absurd length is refused.
                if (size > kLargestDirectoryBytes || size == 0) {
                    leaveOut(path, "its directory gives a length of " + std::to_string(size) + " bytes");
                } else if (!within(block, blocksOf(size))) {
                    leaveOut(path, "its directory at block " + std::to_string(block) + " lies beyond what the disc recorded");
                } else if (dir.depth + 1 > kDeepest) {
                    leaveOut(path, "more than " + std::to_string(kDeepest) + " levels deep");
                } else if (s.dirs.size() + pending.size() >= kMostDirectories) {
                    leaveOut(path, "more directories than a path table numbers");
                } else if (!seen.insert(int32_t(block)).second) {  // within() bounds it
                    leaveOut(path, "its directory at block " + std::to_string(block) +
                                       " is listed twice (a loop); it is left out");
                } else {
                    pending.push_back({path, int32_t(block), int64_t(size), dir.depth + 1});
                }
                continue;
            }
            // A file is kept as one first block and one length, which cannot describe several
            // extents or interleaved data (a non-zero unit size or gap in bytes 26 and 27).
            if (flags & kFlagMultiExtent) {
                leaveOut(path, "its data is recorded in several extents");
            } else if (flags & kFlagAssociated) {
                leaveOut(path, "an associated file");
            } else if (r[26] != 0 || r[27] != 0) {
                leaveOut(path, "its data is recorded interleaved");
            } else if (size > uint32_t(INT32_MAX)) {
                leaveOut(path, "its size of " + std::to_string(size) + " bytes is beyond 2 GiB");
            } else if (size > 0 && !within(block, blocksOf(size))) {
                leaveOut(path, "its data at blocks " + std::to_string(block) + "-" +
                                   std::to_string(int64_t(block) + blocksOf(size) - 1) +
                                   " lies beyond what its track recorded");
            } else {
                // An empty file's extent holds nothing to read; one that points nowhere is given the session's start.
                if (size == 0 && !within(block, 1)) block = start_;
                // The size has been held to INT32_MAX above, and the block lies in a recorded
                // range or is the session's start.
                s.files.push_back({dir.path, std::move(name), int32_t(block), int32_t(size)});
            }
        }
    }

    const DiscBlockReader& read_;
    int32_t start_;
    const std::vector<RecordedRange>& recorded_;
    // Bytes to skip at the head of each system use area, as SP gives them; it stays 0 without Rock
    // Ridge.
    uint8_t suspSkip_ = 0;
    SessionReading out_;
};

}  // namespace

// `primary` shares the final return, which also answers for a value outside the enumeration.
const char* namesInWords(RecordedSession::Names names) {
    switch (names) {
    case RecordedSession::Names::joliet: return "Joliet";
    case RecordedSession::Names::rockRidge: return "Rock Ridge";
    case RecordedSession::Names::primary: break;
    }
    return "ISO 9660";
}

SessionReading readRecordedSession(const DiscBlockReader& read, int32_t sessionStart,
                                   const std::vector<RecordedRange>& recorded) {
    return SessionReader(read, sessionStart, recorded).run();
}

}  // namespace velmora::iso
