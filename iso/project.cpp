/*
 * Turns the tree of an image into the bytes of a project file and back, and gives the image writer
 * its save and load calls. Saving composes the complete file in one string before anything goes to
 * disk. Loading has two stages: a bounded read that takes in no more than the counts announce,
 * then a strict parse that builds a fresh tree. The pieces cut out while parsing are views into
 * the caller's bytes, which must outlive them, while the entries get their own copies. The
 * writer's own tree is touched only after both stages succeed.
 */
#include "iso/project.h"

#include <cstdint>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "common/bytes.h"
#include "common/failure.h"
#include "common/safe_file.h"
#include "iso/iso9660_writer.h"
#include "iso/local_fs.h"
#include "iso/paths.h"

namespace velmora::iso {

namespace {

constexpr std::string_view kTag = "ISO9660";
constexpr std::string_view kOptionsTag = "OPTIONS";
constexpr std::string_view kJolietSetting = "Joliet";
constexpr std::string_view kPlayerSafeSetting = "PlayerSafe";
constexpr std::string_view kJolietLongSetting = "JolietLong";
// A char and not a string: a zero byte in a plain literal would end it, whereas appending this
// char adds one real zero byte.
constexpr char kFieldSeparator = '\0';
// No valid UTF-8 text contains 0xFF, but names are byte strings and may, so encodeProject looks
// for it before joining.
constexpr char kEntrySeparator = '\xFF';

// Keeps the low 32 bits only, so the value must fit. encodeProject checks both run lengths first,
// and an entry count cannot exceed its run's length because each entry holds at least one
// separator byte.
void appendLe32(std::string& out, int64_t value) {
    uint8_t four[4];
    bytes::putLe32(four, uint32_t(value));
    out.append(reinterpret_cast<const char*>(four), 4);
}

// Reads the byte runs of a project in order, never past its end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    // A refused take leaves the position where it was. Comparing n with what is left, rather than
    // adding n to an offset, cannot overflow.
    std::optional<std::string_view> take(size_t n) {
        if (n > rest_.size()) return std::nullopt;
        std::string_view piece = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return piece;
    }
    // The value is signed, so four bytes of 0xFF come back as -1; callers must refuse negatives
    // before they use it as a size.
    std::optional<int32_t> takeLong() {
        auto four = take(4);
        if (!four) return std::nullopt;
        return int32_t(bytes::getLe32(reinterpret_cast<const uint8_t*>(four->data())));
    }

    bool atEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

// N separators give N + 1 pieces, empty ones included: the empty text yields one empty piece, so a
// caller for whom empty means "no pieces" has to test for that itself.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t cut = text.find(separator, start);
        parts.push_back(text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
        if (cut == std::string_view::npos) return parts;
        start = cut + 1;
    }
}

// A count and the run of pieces it counts: the count must be what the run holds.
std::optional<std::vector<std::string_view>> takeEntries(Reader& in) {
    auto count = in.takeLong();
    auto length = in.takeLong();
    // Negatives have to go before the casts to size_t below, where -1 would turn into an enormous
    // length.
    if (!count || !length || *count < 0 || *length < 0 || *length > kLongestRun) return std::nullopt;
    auto run = in.take(size_t(*length));
    if (!run) return std::nullopt;
    std::vector<std::string_view> pieces;
    // An empty run stays at no pieces, matching a count of 0; split would have made one empty
    // piece of it.
    if (!run->empty()) pieces = split(*run, kEntrySeparator);
    if (pieces.size() != size_t(*count)) return std::nullopt;
    return pieces;
}

std::optional<int32_t> parseSize(std::string_view text) {
    // Ten digits are enough for 2147483647, and the largest ten-digit number, 9999999999, still
    // fits int64_t. The sum therefore cannot overflow, and the range check after the loop sees the
    // true value.
    if (text.empty() || text.size() > 10) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return int32_t(value);
}

// The text after the first `count` fields of a text form, its separator included.
std::string tailAfter(std::string_view piece, const std::vector<std::string_view>& fields, size_t count) {
    // Starts with the count - 1 separators between the fields, then adds the fields' lengths. For
    // the fields "A", "\", "20", "3" and a count of 2 that is 1 + 1 + 1 = 3, so the tail is a
    // separator, "20", a separator, "3". The piece must have at least `count` fields; with no more
    // than that the tail is empty.
    size_t used = count - 1;
    for (size_t i = 0; i < count; ++i) used += fields[i].size();
    return std::string(piece.substr(used));
}

bool loadDirs(Tree& tree, const std::vector<std::string_view>& pieces) {
    if (pieces.empty()) return false;
    auto root = split(pieces[0], kFieldSeparator);  // build-time fields after the two are not read
    // The root is stored as an empty name with the parent "\". It is checked and not appended,
    // because a new Tree already has it as entry 0.
    if (root.size() < 2 || !root[0].empty() || root[1] != kRootPath) return false;
    tree.dir(0).loadedTail = tailAfter(pieces[0], root, 2);
    for (size_t i = 1; i < pieces.size(); ++i) {
        auto fields = split(pieces[i], kFieldSeparator);
        if (fields.size() < 2) return false;
        DirEntry d;
        d.Name = std::string(fields[0]);
        d.ParentPath = std::string(fields[1]);
        d.loadedTail = tailAfter(pieces[i], fields, 2);
        if (d.ParentPath.empty() || d.ParentPath.back() != kIsoSeparator) return false;
        // A parent must be listed before its children: a directory whose parent has not been
        // appended yet fails the load, as does a path that is already there.
        if (!tree.findDir(d.ParentPath) || tree.findDir(d.path())) return false;
        tree.appendDir(std::move(d));
    }
    return true;
}

// Runs after loadDirs, since each file's directory is looked up in the tree.
bool loadFiles(Tree& tree, const std::vector<std::string_view>& pieces) {
    for (std::string_view piece : pieces) {
        auto fields = split(piece, kFieldSeparator);
        if (fields.size() < 4) return false;
        auto size = parseSize(fields[3]);
        if (!size) return false;
        FileEntry f;
        f.Name = std::string(fields[0]);
        f.IsoDir = std::string(fields[1]);
        f.LocalDir = std::string(fields[2]);
        f.Size = *size;
        f.loadedTail = tailAfter(piece, fields, 4);
        if (f.IsoDir.str().empty() || f.IsoDir.str().back() != kIsoSeparator) return false;
        // The order of the || matters: IsoDir is read before the entry is moved into appendFile,
        // whose refusal also fails the load.
        if (!tree.findDir(f.IsoDir.str()) || !tree.appendFile(std::move(f))) return false;
    }
    return true;
}

bool holdsSeparator(const std::string& text) { return text.find(kEntrySeparator) != std::string::npos; }

}  // namespace

std::string dirTextForm(const DirEntry& d) {
    std::string text = d.Name + kFieldSeparator + d.ParentPath;
    // The kept tail already begins with its separator, so it is appended without one.
    if (d.placed) text += kFieldSeparator + std::to_string(d.Location) + kFieldSeparator + std::to_string(d.Number);
    else text += d.loadedTail;
    return text;
}

std::string fileTextForm(const FileEntry& f) {
    std::string text = f.Name + kFieldSeparator + f.IsoDir.str() + kFieldSeparator + f.LocalDir.str() + kFieldSeparator +
                       std::to_string(f.Size);
    // A file has one build-time field where a directory has two, and its tail starts after the
    // fourth field.
    if (f.placed) text += kFieldSeparator + std::to_string(f.Location);
    else text += f.loadedTail;
    return text;
}

std::optional<std::string> encodeProject(const Tree& tree, const ProjectSettings& settings) {
    std::string dirs, files;
    for (const DirEntry& d : tree.dirs()) {
        if (holdsSeparator(d.Name) || holdsSeparator(d.ParentPath)) return std::nullopt;
        // The address comparison finds the first entry without a counter; it depends on dirs()
        // returning the same container at each call.
        if (&d != &tree.dirs().front()) dirs += kEntrySeparator;
        dirs += dirTextForm(d);
    }
    bool first = true;
    for (const FileEntry& f : tree.files()) {
        if (holdsSeparator(f.Name) || holdsSeparator(f.IsoDir.str()) || holdsSeparator(f.LocalDir.str())) return std::nullopt;
        if (!first) files += kEntrySeparator;
        first = false;
        files += fileTextForm(f);
    }
    if (dirs.size() > size_t(std::numeric_limits<int32_t>::max()) ||
        files.size() > size_t(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    std::string out(kTag);
    appendLe32(out, int64_t(tree.dirs().size()));
    appendLe32(out, int64_t(dirs.size()));
    out += dirs;
    appendLe32(out, int64_t(tree.fileCount()));
    appendLe32(out, int64_t(files.size()));
    out += files;
    // Only settings that are on are named, and with none on the section is omitted altogether.
    // Joliet and PlayerSafe together give 6 + 1 + 10 = 17 bytes, stored after the tag and a length
    // of 17.
    std::string options;
    for (auto [on, name] : {std::pair{settings.joliet, kJolietSetting}, std::pair{settings.playerSafe, kPlayerSafeSetting},
                            std::pair{settings.jolietLong, kJolietLongSetting}})
        if (on) options += (options.empty() ? "" : std::string(1, kFieldSeparator)) + std::string(name);
    if (!options.empty()) {
        out += kOptionsTag;
        appendLe32(out, int64_t(options.size()));
        out += options;
    }
    return out;
}

namespace {

// The settings section after the file list, if any; false for anything else there.
bool takeSettings(Reader& in, ProjectSettings& settings) {
    // A project that ends with its file list is whole; its settings all stay off.
    if (in.atEnd()) return true;
    auto tag = in.take(kOptionsTag.size());
    auto length = in.takeLong();
    if (!tag || *tag != kOptionsTag || !length || *length < 0 || *length > kLongestOptions) return false;
    auto names = in.take(size_t(*length));
    if (!names || !in.atEnd()) return false;
    // Settings this version does not know are passed over.
    for (std::string_view name : split(*names, kFieldSeparator)) {
        // A match only turns a setting on, so a repeated name changes nothing, and the single
        // empty name that a length of 0 yields matches none.
        if (name == kJolietSetting) settings.joliet = true;
        if (name == kPlayerSafeSetting) settings.playerSafe = true;
        if (name == kJolietLongSetting) settings.jolietLong = true;
    }
    return true;
}

}  // namespace

std::optional<Tree> decodeProject(std::string_view bytes, ProjectSettings* settings) {
    Reader in(bytes);
    auto tag = in.take(kTag.size());
    if (!tag || *tag != kTag) return std::nullopt;
    auto dirPieces = takeEntries(in);
    if (!dirPieces) return std::nullopt;
    auto filePieces = takeEntries(in);
    if (!filePieces) return std::nullopt;
    ProjectSettings found;
    if (!takeSettings(in, found)) return std::nullopt;
    // Filled in before the tree is checked, so the caller may use it only when a tree comes back.
    if (settings) *settings = found;
    Tree tree;
    if (!loadDirs(tree, *dirPieces) || !loadFiles(tree, *filePieces)) return std::nullopt;
    return tree;
}

bool clsISO9660Writer::SaveProject(const std::string& strLocal, std::string* why) const {
    // The three values follow the member order of ProjectSettings; all are bool, so a swapped pair
    // would still compile.
    auto bytes = encodeProject(tree_, {joliet_, playerSafe_, jolietLong_});
    if (!bytes) {
        if (why) *why = "a name or path of the tree holds the byte 0xFF, which a project file cannot keep";
        return false;
    }
    // writeFileSafely reports trouble by throwing Failure, which becomes a false result and a text
    // here; `why` may be null.
    try {
        writeFileSafely(strLocal, *bytes, "clsISO9660Writer.SaveProject");
    } catch (const Failure& e) {
        if (why) *why = e.description();
        return false;
    }
    return true;
}

namespace {

// Reads a project's bytes as its own counts lead, never more than they and
// the limits allow, so that an endless stream is refused rather than read.
class BoundedRead {
public:
    // The stream is borrowed: LoadProject opens and closes it.
    explicit BoundedRead(std::FILE* in) : in_(in) {}
    // Memory grows with the bytes that really arrive, at most 64 KiB a step, so a ten-byte file
    // that claims 256 MiB never causes an allocation of that size.
    bool take(size_t n) {
        char chunk[65536];
        while (n > 0) {
            const size_t got = std::fread(chunk, 1, std::min(n, sizeof chunk), in_);
            if (got == 0) return false;
            bytes.append(chunk, got);
            n -= got;
        }
        return true;
    }
    // A count and the byte run it leads; false when the run is over the limit or cut short.
    bool takeRun(int32_t limit, std::string& problem) {
        if (!take(8)) return fail(problem, "ends before its counts say");
        // The last four of the eight bytes just read are the length. The count before them is left
        // for takeEntries to compare.
        const int32_t length = int32_t(bytes::getLe32(reinterpret_cast<const uint8_t*>(bytes.data() + bytes.size() - 4)));
        if (length < 0 || length > limit)
            return fail(problem, "counts " + std::to_string(length) + " bytes for a list, more than a project may hold (" +
                                     std::to_string(limit) + ")");
        return take(size_t(length)) || fail(problem, "ends before its counts say");
    }
    // The end shows only after a read fails, so one byte is fetched and put back for the next
    // take.
    bool atEnd() {
        const int c = std::fgetc(in_);
        if (c == EOF) return true;
        std::ungetc(c, in_);
        return false;
    }
    std::string bytes;

private:
    static bool fail(std::string& problem, std::string text) {
        problem = std::move(text);
        return false;
    }
    std::FILE* in_;
};

std::string readProject(std::FILE* in, std::string& problem) {
    BoundedRead read(in);
    if (!read.take(kTag.size()) || read.bytes != kTag) {
        problem = "is not a project file (it does not start with " + std::string(kTag) + ")";
        return {};
    }
    // The directory run, then the file run; the || stops at the first failure, so `problem`
    // describes that one.
    if (!read.takeRun(kLongestRun, problem) || !read.takeRun(kLongestRun, problem)) return {};
    // Then nothing, or the settings and nothing after them.
    if (read.atEnd()) return std::move(read.bytes);
    const size_t settingsAt = read.bytes.size();
    // Takes 11 bytes at once, 7 of tag and 4 of length; a shorter remainder is refused like a
    // wrong tag.
    if (!read.take(kOptionsTag.size() + 4) || read.bytes.compare(settingsAt, kOptionsTag.size(), kOptionsTag) != 0) {
        problem = "holds more than its counts say";
        return {};
    }
    const int32_t length = int32_t(bytes::getLe32(reinterpret_cast<const uint8_t*>(read.bytes.data() + read.bytes.size() - 4)));
    if (length < 0 || length > kLongestOptions || !read.take(size_t(length)) || !read.atEnd()) {
        problem = "holds more than its counts say";
        return {};
    }
    // A member is not moved implicitly on return, and a plain return would copy the whole project.
    return std::move(read.bytes);
}

}  // namespace

bool clsISO9660Writer::LoadProject(const std::string& strLocal, std::string* why) {
    if (busy()) {
        if (why) *why = "the image is being built or a folder scanned; the tree cannot change now";
        return false;
    }
    std::FILE* in = std::fopen(strLocal.c_str(), "rb");
    if (!in) {
        if (why) *why = "cannot open " + strLocal + ": " + std::strerror(errno);
        return false;
    }
    std::string problem;
    const std::string bytes = readProject(in, problem);
    // atEnd takes a read error for the end of the file, because fgetc returns EOF for both; ferror
    // tells them apart before decoding.
    if (problem.empty() && std::ferror(in)) problem = std::string("cannot be read: ") + std::strerror(errno);
    std::fclose(in);
    ProjectSettings settings;
    std::optional<Tree> tree;
    if (problem.empty()) tree = decodeProject(bytes, &settings);
    if (problem.empty() && !tree) problem = "does not hold a consistent tree (counts, directories or paths disagree)";
    if (!problem.empty()) {
        if (why) *why = strLocal + " " + problem;
        return false;
    }
    tree_ = std::move(*tree);
    // Loading can switch settings on but not off: one that is already on stays on when the project
    // does not name it.
    joliet_ = joliet_ || settings.joliet;
    playerSafe_ = playerSafe_ || settings.playerSafe;
    jolietLong_ = jolietLong_ || settings.jolietLong;
    return true;
}

}  // namespace velmora::iso
