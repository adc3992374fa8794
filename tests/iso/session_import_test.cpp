// The reader of a recorded session, on images made by this builder and by
// genisoimage, and on images corrupted as a disc might be: names of each kind,
// extents as recorded, and no crash, loop or absurd allocation on bad bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "iso/iso9660_writer.h"
#include "iso/session_import.h"
#include "tests/iso/support.h"

namespace velmora::iso {
namespace {

using test::le32;
using test::ScratchDir;

constexpr int32_t kBlock = 2048;

// An image file read as a disc whose one track recorded the whole file.
struct ImageDisc {
    std::string bytes;
    int32_t blocks() const { return int32_t(bytes.size() / kBlock); }
    DiscBlockReader reader() const {
        return [this](int32_t block, int32_t count, std::span<uint8_t> out, std::string& why) {
            if (block < 0 || int64_t(block) + count > blocks()) {
                why = "past the end";
                return false;
            }
            std::memcpy(out.data(), bytes.data() + size_t(block) * kBlock, size_t(count) * kBlock);
            return true;
        };
    }
    SessionReading read() const { return readRecordedSession(reader(), 0, {{0, blocks()}}); }
};

ImageDisc imageOf(const std::string& path) { return {test::readAll(path)}; }

// path -> (block, size) of every file the reading found.
std::map<std::string, std::pair<int32_t, int32_t>> filesOf(const RecordedSession& s) {
    std::map<std::string, std::pair<int32_t, int32_t>> out;
    for (const RecordedFile& f : s.files) out[f.isoDir + f.name] = {f.block, f.size};
    return out;
}

class SessionReader : public ::testing::Test {
protected:
    // An image by this builder: a file in the root, a folder with a file, an empty file.
    std::string ownImage(bool joliet) {
        clsISO9660Writer w;
        w.setTimeSource(test::fixedTime);
        w.setJoliet(joliet);
        EXPECT_TRUE(w.AddFile(dir_.file("src/Track One.mp3", 5000), "\\"));
        EXPECT_TRUE(w.NewDir("\\", "Album"));
        EXPECT_TRUE(w.AddFile(dir_.file("src/song.wma", 70000), "\\Album\\"));
        EXPECT_TRUE(w.AddFile(dir_.file("src/empty.txt", 0), "\\"));
        const std::string out = dir_ / (joliet ? "own-joliet.iso" : "own.iso");
        EXPECT_TRUE(w.CreateISO(out, false));
        return out;
    }
    ScratchDir dir_;
};

TEST_F(SessionReader, ReadsEachKindOfNamesAtTheRecordedExtents) {
    ASSERT_TRUE(test::haveTool("genisoimage"));
    dir_.file("peer/Long Mixed Case Name.mp3", 3000);
    dir_.file("peer/Sub Folder/inner.txt", 10);
    const std::string peer = test::shellQuoted(dir_ / "peer");
    struct Case {
        std::string image;
        RecordedSession::Names names;
        std::vector<std::string> paths;
    };
    ASSERT_EQ(0, test::run("genisoimage -quiet -R -o " + test::shellQuoted(dir_ / "rr.iso") + " " + peer).status);
    ASSERT_EQ(0, test::run("genisoimage -quiet -J -R -o " + test::shellQuoted(dir_ / "jr.iso") + " " + peer).status);
    ASSERT_EQ(0, test::run("genisoimage -quiet -o " + test::shellQuoted(dir_ / "plain.iso") + " " + peer).status);
    const std::vector<Case> cases = {
        {ownImage(true), RecordedSession::Names::joliet, {"\\Album\\song.wma", "\\Track One.mp3", "\\empty.txt"}},
        {ownImage(false), RecordedSession::Names::primary, {"\\Album\\song.wma", "\\Track One.mp3", "\\empty.txt"}},
        {dir_ / "rr.iso", RecordedSession::Names::rockRidge,
         {"\\Long Mixed Case Name.mp3", "\\Sub Folder\\inner.txt"}},
        {dir_ / "jr.iso", RecordedSession::Names::joliet, {"\\Long Mixed Case Name.mp3", "\\Sub Folder\\inner.txt"}},
        {dir_ / "plain.iso", RecordedSession::Names::primary, {"\\LONG_MIX.MP3", "\\SUB_FOLD\\INNER.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const ImageDisc disc = imageOf(c.image);
        const SessionReading r = disc.read();
        ASSERT_TRUE(r.iso9660) << r.refusal;
        EXPECT_EQ(c.names, r.session.names);
        EXPECT_TRUE(r.session.leftOut.empty()) << r.session.leftOut.front();
        const auto files = filesOf(r.session);
        std::vector<std::string> paths;
        for (const auto& [path, extent] : files) paths.push_back(path);
        EXPECT_EQ(c.paths, paths);
        // Each extent holds the file's bytes: the first file's data starts at its block.
        for (const RecordedFile& f : r.session.files) {
            if (f.size == 0) continue;
            const std::string local = f.name == "song.wma" ? "src/song.wma"
                                      : f.name == "Track One.mp3" ? "src/Track One.mp3"
                                      : f.name == "inner.txt" || f.name == "INNER.TXT" ? "peer/Sub Folder/inner.txt"
                                                                                       : "peer/Long Mixed Case Name.mp3";
            EXPECT_EQ(test::readAll(dir_ / local), disc.bytes.substr(size_t(f.block) * kBlock, size_t(f.size)))
                << f.name;
        }
    }
}

// Bytes of a small image changed as a damaged or hostile disc might have them. Each case
// must end in a refusal or in entries left out, never in a crash, a hang or a huge allocation.
TEST_F(SessionReader, AMalformedSessionIsRefusedOrItsBadEntriesLeftOut) {
    const ImageDisc good = imageOf(ownImage(false));
    const std::string pvd = good.bytes.substr(16 * kBlock, kBlock);
    const uint32_t root = le32(pvd, 156 + 2);
    const size_t rootAt = size_t(root) * kBlock;
    // The records of the root: ".", "..", then "Album" (directories come first), then the files.
    const auto recordAt = [&](const std::string& bytes, int index) {
        size_t at = rootAt;
        for (int i = 0; i < index; ++i) at += uint8_t(bytes[at]);
        return at;
    };
    const auto put32 = [](std::string& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i)), b[at + 7 - i] = char(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        bool refused;        // the whole session is refused
        const char* named;   // else: a left-out entry whose text contains this
    };
    const std::vector<Case> cases = {
        {"no volume descriptor", [](std::string& b) { b[16 * kBlock + 1] = 'X'; }, true, ""},
        {"a block size of 512", [](std::string& b) { b[16 * kBlock + 128] = 0; b[16 * kBlock + 129] = 2; }, true, ""},
        {"the root past the disc", [&](std::string& b) { put32(b, 16 * kBlock + 156 + 2, 0x7FFFFFF0); }, true, ""},
        {"a root of 4 GiB", [&](std::string& b) { put32(b, 16 * kBlock + 156 + 10, 0xFFFFFFFF); }, true, ""},
        {"a folder that is the root (a loop)", [&](std::string& b) { put32(b, recordAt(b, 2) + 2, root); }, false, "loop"},
        {"a folder of 4 GiB", [&](std::string& b) { put32(b, recordAt(b, 2) + 10, 0xFFFFFFFF); }, false, "length"},
        {"a file past the disc", [&](std::string& b) { put32(b, recordAt(b, 3) + 2, 0x7FFFFF00); }, false, "beyond"},
        {"a file of 4 GiB", [&](std::string& b) { put32(b, recordAt(b, 3) + 10, 0xFFFFFFFF); }, false, "2 GiB"},
        {"a record of 20 bytes", [&](std::string& b) { b[recordAt(b, 3)] = 20; }, false, "malformed"},
        {"a directory shorter than its records", [&](std::string& b) { put32(b, 16 * kBlock + 156 + 10, 100); }, false,
         "malformed"},
        {"a name longer than its record", [&](std::string& b) { b[recordAt(b, 3) + 32] = char(200); }, false,
         "malformed"},
        {"a name with a backslash", [&](std::string& b) { b[recordAt(b, 3) + 33] = '\\'; }, false, "name"},
        {"a file in several extents", [&](std::string& b) { b[recordAt(b, 3) + 25] = char(0x80); }, false,
         "several extents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageDisc bad = good;
        c.damage(bad.bytes);
        const SessionReading r = bad.read();
        EXPECT_EQ(c.refused, !r.iso9660) << r.refusal;
        if (c.refused) {
            EXPECT_NE(std::string::npos, r.refusal.find("not an ISO 9660 session")) << r.refusal;
            continue;
        }
        ASSERT_FALSE(r.session.leftOut.empty());
        EXPECT_NE(std::string::npos, r.session.leftOut.front().find(c.named)) << r.session.leftOut.front();
    }
    // An empty file's extent holds nothing to read: one that points past the disc is kept, at
    // the session's start, and never taken for a file of the local disk.
    ImageDisc bad = good;
    put32(bad.bytes, recordAt(bad.bytes, 4) + 2, 0xFFFFFFFF);
    const SessionReading r = bad.read();
    ASSERT_TRUE(r.iso9660);
    EXPECT_EQ((std::pair<int32_t, int32_t>{0, 0}), filesOf(r.session).at("\\empty.txt"));
}

// Random bytes in every directory sector and in the descriptor's root record: the reader
// ends, whatever they say.
TEST_F(SessionReader, RandomDirectoryBytesNeverCrashIt) {
    const ImageDisc good = imageOf(ownImage(true));
    std::mt19937 random(20);
    for (int round = 0; round < 300; ++round) {
        ImageDisc bad = good;
        // Between the descriptors and the first file's data: path tables and directories.
        for (int32_t b = 17; b < 24 && b < bad.blocks(); ++b)
            for (int i = 0; i < 64; ++i) bad.bytes[size_t(b) * kBlock + random() % kBlock] = char(random());
        const SessionReading r = bad.read();
        EXPECT_TRUE(r.iso9660 || !r.refusal.empty());
    }
}

// A session read back into a burn's copy of a builder: the earlier files keep their blocks and
// take no room, a file of the builder replaces an earlier one of its path, and the builder
// itself keeps its own entries alone.
TEST_F(SessionReader, KeptFilesTakeNoRoomAndANewFileReplacesAnEarlierOne) {
    const ImageDisc disc = imageOf(ownImage(true));
    const SessionReading r = disc.read();
    ASSERT_TRUE(r.iso9660);
    clsISO9660Writer own;
    own.setJoliet(true);
    ASSERT_TRUE(own.AddFile(dir_.file("new/Track One.mp3", 100), "\\"));
    const int32_t alone = own.ImageSectors();
    const std::shared_ptr<clsISO9660Writer> copy = own.CopyForBurn();
    clsISO9660Writer& w = *copy;
    const clsISO9660Writer::KeptSession kept = w.KeepRecordedSession(r.session);
    EXPECT_EQ(2u, kept.keptFiles);
    EXPECT_EQ(std::vector<std::string>{"\\Track One.mp3"}, kept.replaced);
    EXPECT_TRUE(w.ISODirExists("\\Album\\"));
    // One more directory extent and its path table records, none of the earlier data.
    EXPECT_LE(w.ImageSectors(), alone + 1 + 4);
    w.setImageStart(disc.blocks() + 11400);
    ASSERT_TRUE(w.CreateISO(dir_ / "next.iso", false));
    EXPECT_EQ(w.GetFileDetailByPath("\\Album\\song.wma", 5),
              std::to_string(filesOf(r.session).at("\\Album\\song.wma").first - (disc.blocks() + 11400)));
    EXPECT_EQ(1, own.FileCount("\\"));
    EXPECT_FALSE(own.ISODirExists("\\Album\\"));
    EXPECT_EQ(alone, own.ImageSectors());
}

}  // namespace
}  // namespace velmora::iso
