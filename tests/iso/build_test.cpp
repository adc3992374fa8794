// What CreateISO writes: descriptors, path tables, extents and file data, the
// events and yields of a build, and how it fails.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/failure.h"
#include "iso/iso9660_writer.h"
#include "tests/iso/support.h"

namespace velmora::iso {
namespace {

using test::fixedTime;
using test::le16;
using test::le32;
using test::readAll;
using test::ScratchDir;
using test::sector;

// The fields of an ISO 9660 directory record that the tests compare. The id is the raw bytes, so
// the entries for the directory itself and its parent show up as a single byte 0 or 1, and a
// file's id carries its ";1".
struct Record {
    size_t length;
    uint32_t extent;
    uint32_t dataLength;
    uint8_t flags;
    std::string id;
};

// Reads the record that begins at byte `at` of `s`, which must hold it whole. Numbers recorded in
// both byte orders are taken from their little-endian half. The casts to uint8_t matter where char
// is signed: a length byte above 127 would otherwise turn into a huge size_t.
Record recordAt(const std::string& s, size_t at) {
    const size_t idLength = uint8_t(s[at + 32]);
    return {uint8_t(s[at]), le32(s, at + 2), le32(s, at + 10), uint8_t(s[at + 25]), s.substr(at + 33, idLength)};
}

// Every record of a directory extent, checking that none crosses a sector end.
std::vector<Record> recordsOf(const std::string& image, uint32_t location) {
    // A directory's first record describes the directory itself, so its data length tells how many
    // sectors to walk.
    const Record self = recordAt(sector(image, location), 0);
    std::vector<Record> records;
    for (uint32_t s = 0; s < self.dataLength / 2048; ++s) {
        const std::string bytes = sector(image, location + s);
        // A length byte of 0 ends the records of this sector, not of the directory: a record that
        // does not fit is moved to the next sector and the rest is zero. The bound is tested
        // first, so a completely filled sector is not read past its end.
        for (size_t at = 0; at < 2048 && bytes[at] != 0;) {
            Record r = recordAt(bytes, at);
            // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot
            // be used in a function that returns one.
            EXPECT_LE(at + r.length, 2048u) << r.id << " crosses a sector end";
            records.push_back(r);
            at += r.length;
        }
    }
    return records;
}

// The fixed time source makes the recorded dates the same in every build, without which images
// could not be compared byte for byte. The tests that make their own writer have to set it
// themselves when they compare whole images.
class BuildTest : public ::testing::Test {
protected:
    BuildTest() { iso.setTimeSource(fixedTime); }
    // Returns the path of the image, not its bytes. A second build under the default name replaces
    // the first, so a test that compares two builds gives one of them another name or reads the
    // first before building again.
    std::string build(bool headerOnly, const std::string& name = "out.iso") {
        const std::string out = scratch / name;
        EXPECT_TRUE(iso.CreateISO(out, headerOnly));
        return out;
    }
    ScratchDir scratch;
    clsISO9660Writer iso;
};

// The smallest image has 21 sectors: 16 of zeros, the primary descriptor at 16, the terminator at
// 17, the big-endian path table at 18, the little-endian one at 19 and the root directory at 20.
// The later tests count from this layout, where directories follow the root and file data follows
// the directories.
TEST_F(BuildTest, DescriptorsOfAnEmptyTree) {
    // The identifiers are given in lower case to show the conversion: letters are raised and the
    // space is dropped, so this one is recorded as DISCONE.
    iso.setVolumeID("disc one");
    iso.setSystemID("linux");
    iso.setPublisherID("pub");
    iso.setAppID("app");
    const std::string image = build(false);
    ASSERT_EQ(std::filesystem::file_size(image), 21u * 2048);
    EXPECT_EQ(readAll(image).substr(0, 16 * 2048), std::string(16 * 2048, '\0'));

    const std::string pvd = sector(image, 16);
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and C and D are such digits. The explicit lengths here and below keep strings with zero
    // bytes from ending early.
    EXPECT_EQ(pvd.substr(0, 7), std::string("\x01" "CD001\x01", 7));
    EXPECT_EQ(pvd.substr(8, 32), "LINUX" + std::string(27, ' '));
    EXPECT_EQ(pvd.substr(40, 32), "DISCONE" + std::string(25, ' '));
    EXPECT_EQ(pvd.substr(80, 8), std::string("\x15\0\0\0\0\0\0\x15", 8));  // 21 sectors, both orders
    EXPECT_EQ(le16(pvd, 120), 1);
    EXPECT_EQ(le16(pvd, 124), 1);
    EXPECT_EQ(le16(pvd, 128), 2048);
    // The path table's size in bytes: the root is its one entry, with 8 fixed bytes, a one-byte
    // name and a padding byte.
    EXPECT_EQ(le32(pvd, 132), 10u);
    EXPECT_EQ(le32(pvd, 140), 19u);                                 // type L table
    EXPECT_EQ(pvd.substr(148, 4), std::string("\0\0\0\x12", 4));    // type M table, big-endian
    // The locations of the optional second copies of both path tables; the OR is 0 only if neither
    // is given.
    EXPECT_EQ(le32(pvd, 144) | le32(pvd, 152), 0u);
    const Record root = recordAt(pvd, 156);
    // 33 fixed bytes and the root's one-byte id.
    EXPECT_EQ(root.length, 34u);
    EXPECT_EQ(root.extent, 20u);
    EXPECT_EQ(root.dataLength, 2048u);
    EXPECT_EQ(root.flags, 2);
    EXPECT_EQ(root.id, std::string(1, '\0'));
    // The year is counted from 1900, so 0x7c, or 124, is 2024. Month, day, hour, minute and second
    // follow, and the last byte is the time zone offset, 0 here.
    EXPECT_EQ(pvd.substr(156 + 18, 7), std::string("\x7c\x05\x06\x07\x08\x09\x00", 7));
    EXPECT_EQ(pvd.substr(190, 128), std::string(128, ' '));
    EXPECT_EQ(pvd.substr(318, 128), "PUB" + std::string(125, ' '));
    EXPECT_EQ(pvd.substr(446, 128), std::string(128, ' '));
    EXPECT_EQ(pvd.substr(574, 128), "APP" + std::string(125, ' '));
    EXPECT_EQ(pvd.substr(702, 37), std::string(37, '\0'));
    EXPECT_EQ(pvd.substr(739, 74), std::string(74, ' '));
    // Creation, modification, expiration and effective date all hold the same moment, each as 16
    // digits and a zone byte.
    for (size_t at : {813, 830, 847, 864}) EXPECT_EQ(pvd.substr(at, 17), std::string("2024050607080900\0", 17));
    EXPECT_EQ(pvd[881], 1);  // file structure version
    EXPECT_EQ(pvd.substr(882), std::string(2048 - 882, '\0'));

    EXPECT_EQ(sector(image, 17), std::string("\xff" "CD001\x01", 7) + std::string(2041, '\0'));
    // The root's path table entry with extent 20 (0x14) and parent 1 in big-endian order. The
    // table in sector 19 holds the same entry with both numbers in little-endian order.
    const std::string rootRecord("\x01\0\0\0\0\x14\0\x01\0\0", 10);
    EXPECT_EQ(sector(image, 18), rootRecord + std::string(2038, '\0'));
    EXPECT_EQ(sector(image, 19), std::string("\x01\0\x14\0\0\0\x01\0\0\0", 10) + std::string(2038, '\0'));
    // The root is its own parent, so both of its entries point to sector 20. Their flags are 3,
    // while the root's record inside the descriptor has 2.
    const auto records = recordsOf(image, 20);
    ASSERT_EQ(records.size(), 2u);
    for (const Record& r : records) {
        EXPECT_EQ(r.length, 34u);
        EXPECT_EQ(r.extent, 20u);
        EXPECT_EQ(r.flags, 3);
    }
    EXPECT_EQ(records[1].id, std::string(1, '\1'));
    // With no files there is no data after the directories, so the header is already the whole
    // image.
    EXPECT_EQ(readAll(build(true, "header.iso")), readAll(image));
}

// The root and Music take sectors 20 and 21, so the header is 22 sectors long and file data begins
// at 22. The 5000 bytes of one.mp3 fill three sectors, 22 to 24; the empty two.mp3 still gets a
// sector of its own, 25. Detail 5 of a file is this first sector, as text.
TEST_F(BuildTest, HeaderOnlyIsTheStartOfTheFullImage) {
    ASSERT_TRUE(iso.NewDir("\\", "Music"));
    ASSERT_TRUE(iso.AddFile(scratch.file("one.mp3", 5000), "\\Music"));
    ASSERT_TRUE(iso.AddFile(scratch.file("two.mp3", 0), "\\"));
    const std::string full = readAll(build(false));
    const std::string header = readAll(build(true, "header.iso"));
    EXPECT_EQ(header.size(), 22u * 2048);
    EXPECT_EQ(full.size(), (22u + 3 + 1) * 2048);
    EXPECT_EQ(full.substr(0, header.size()), header);
    EXPECT_EQ(iso.GetFileDetailByPath("\\Music\\one.mp3", 5), "22");
    EXPECT_EQ(iso.GetFileDetailByPath("\\two.mp3", 5), "25");
}

// What CreateISOSource keeps is the whole image it laid out, whether the file got
// all of it or its header: the header run is the image's first sectors byte for
// byte, and the runs follow each other to the image's end, each file's at its
// location with its local path and recorded size.
TEST_F(BuildTest, TheBlockSourceIsTheImageItWrote) {
    struct Case {
        const char* name;
        bool joliet, playerSafe;
        int32_t start;
    };
    for (const Case& c :
         {Case{"plain", false, false, 0}, Case{"Joliet, player-safe, at block 11400", true, true, 11400}}) {
        SCOPED_TRACE(c.name);
        // Hides the fixture's writer, so that the second case starts from an empty tree and
        // default settings.
        clsISO9660Writer iso;
        iso.setTimeSource(fixedTime);
        iso.setJoliet(c.joliet);
        iso.setPlayerSafe(c.playerSafe);
        iso.setImageStart(c.start);
        ASSERT_TRUE(iso.NewDir("\\", "Music"));
        ASSERT_TRUE(iso.AddFile(scratch.file("one.mp3", 5000), "\\Music"));
        ASSERT_TRUE(iso.AddFile(scratch.file("two.mp3", 0), "\\"));
        ASSERT_TRUE(iso.AddFile(scratch.file("three.mp3", 2048), "\\"));
        // The local paths are matched from index 1, because run 0 is the header; sizes and
        // isoPaths hold the files alone and are read at i - 1. All three follow the order in which
        // the files were added.
        const std::vector<std::string> paths = iso.GetLocalFiles();
        const std::vector<int64_t> sizes = {5000, 0, 2048};
        const std::vector<std::string> isoPaths = {"\\Music\\one.mp3", "\\two.mp3", "\\three.mp3"};
        ASSERT_TRUE(iso.CreateISO(scratch / "full.iso", false));
        const std::string full = readAll(scratch / "full.iso");
        for (bool headerOnly : {false, true}) {
            SCOPED_TRACE(headerOnly ? "header only" : "whole image");
            const BlockSource source = iso.CreateISOSource(scratch / "out.iso", headerOnly);
            const BlockRun& header = source.header();
            ASSERT_TRUE(header.held);
            const std::string held(header.held->begin(), header.held->end());
            // Compared inside EXPECT_TRUE so that a mismatch does not print whole sectors of
            // binary data.
            EXPECT_TRUE(held == full.substr(0, size_t(header.bytes())));
            EXPECT_EQ(readAll(scratch / "out.iso").size(), headerOnly ? size_t(header.bytes()) : full.size());
            EXPECT_EQ(size_t(source.blocks()) * 2048, full.size());
            EXPECT_EQ(source.imageStart(), c.start);
            // The header and three files: the empty file has a run too, with 0 data bytes.
            ASSERT_EQ(source.runs().size(), 4u);
            int32_t next = 0;
            for (size_t i = 0; i < source.runs().size(); ++i) {
                const BlockRun& run = source.runs()[i];
                // Blocks are counted from the image's own beginning, also when the image is to
                // start at block 11400. The start is handed on separately through imageStart, and
                // the file locations compared below count the same way.
                EXPECT_EQ(run.block, next);
                next = run.end();
                if (i == 0) continue;
                EXPECT_EQ(run.localPath, paths[i]);
                EXPECT_EQ(run.dataBytes, sizes[i - 1]);
                EXPECT_EQ(std::to_string(run.block), iso.GetFileDetailByPath(isoPaths[i - 1], 5));
            }
            EXPECT_EQ(next, source.blocks());
        }
    }
}

// The sizes lie on both sides of a sector boundary. One sector each for 0, 1, 2047 and 2048 bytes
// and two for 2049 make six sectors after the 21 of the header.
TEST_F(BuildTest, FileDataIsPaddedToWholeSectors) {
    const size_t sizes[] = {0, 1, 2047, 2048, 2049};
    std::vector<std::string> contents;
    for (size_t n : sizes) {
        const std::string name = "f" + std::to_string(n);
        ASSERT_TRUE(iso.AddFile(scratch.file(name, n), "\\"));
        contents.push_back(readAll(scratch / name));
    }
    const std::string image = readAll(build(false));
    EXPECT_EQ(image.size(), (21u + 1 + 1 + 1 + 1 + 2) * 2048);
    const std::vector<Record> records = recordsOf(scratch / "out.iso", 20);
    // The directory's own entry and its parent's come first, then the five files in the order they
    // were added; hence the index 2 + i below.
    ASSERT_EQ(records.size(), 7u);
    for (size_t i = 0; i < contents.size(); ++i) {
        const Record& r = records[2 + i];
        EXPECT_EQ(r.id, "f" + std::to_string(sizes[i]) + ";1");
        EXPECT_EQ(r.length, 36 + r.id.size() - 2);
        EXPECT_EQ(r.dataLength, sizes[i]);
        EXPECT_EQ(r.flags, 0);
        // Rounded up to whole sectors with a minimum of one: 0 gives 2048 bytes and 2049 gives
        // 4096. An empty file's sector holds a space followed by zeros, although its record still
        // says 0 bytes.
        const size_t taken = std::max<size_t>(1, (sizes[i] + 2047) / 2048) * 2048;
        const std::string expected = sizes[i] == 0 ? " " + std::string(2047, '\0')
                                                   : contents[i] + std::string(taken - sizes[i], '\0');
        EXPECT_EQ(image.substr(size_t(r.extent) * 2048, taken), expected) << r.id;
    }
}

// Each file's record takes 96 bytes, so 21 fill a sector up to byte 2016 and the last 32 stay
// unused. The first sector also holds the two 34-byte entries and has room for 20 files; the other
// 80 need four more sectors. The root therefore covers 20 to 24, and the first file's data starts
// at 25.
TEST_F(BuildTest, ARootOfSeveralSectorsKeepsEveryRecordWhole) {
    for (int i = 0; i < 100; ++i) {
        char name[80];
        std::snprintf(name, sizeof name, "a long name of sixty bytes to make records of ninety-six %03d", i);
        ASSERT_TRUE(iso.AddFile(scratch.file(name, 1), "\\"));
    }
    const std::string image = build(true);
    const std::vector<Record> records = recordsOf(image, 20);
    EXPECT_EQ(records.size(), 102u);
    EXPECT_EQ(records[0].dataLength, 5u * 2048);  // 21 records fit a sector
    EXPECT_EQ(records[2].extent, 25u);
}

// The tree matches directory names without regard to case. If the layout compared them exactly,
// the file would be accepted but missing from sector 21, the directory's extent.
TEST_F(BuildTest, FilesGivenAnotherSpellingOfTheirDirectoryAreListedInIt) {
    ASSERT_TRUE(iso.NewDir("\\", "MUSIC"));
    ASSERT_TRUE(iso.AddFile(scratch.file("a.mp3", 1), "\\music"));
    const std::vector<Record> records = recordsOf(build(true), 21);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].id, "a.mp3;1");
}

TEST_F(BuildTest, EventsAndYields) {
    ASSERT_TRUE(iso.NewDir("\\", "D"));
    for (const char* n : {"a", "b", "c"}) ASSERT_TRUE(iso.AddFile(scratch.file(n, 3000), "\\D"));
    const std::string out = scratch.file("out.iso", 10);  // replaced by the build
    int starts = 0, yields = 0;
    std::vector<std::pair<int32_t, int32_t>> progress;
    // Runs once, before the first progress report, while the output file still has its old
    // content.
    iso.onISOStart([&] {
        ++starts;
        EXPECT_EQ(readAll(out), test::patternBytes("out.iso", 10)) << "the old image stays until the new one is complete";
        EXPECT_TRUE(progress.empty());
    });
    iso.onProgress([&](int32_t max, int32_t value) { progress.emplace_back(max, value); });
    iso.setHostYield([&] { ++yields; });
    build(false);
    EXPECT_EQ(starts, 1);
    // One yield for each of the two directories, the root and D, and one for each of the three
    // files.
    EXPECT_EQ(yields, 2 + 3);
    ASSERT_EQ(progress.size(), 2u + 2 + 3 + 1);
    EXPECT_EQ(progress.back(), std::make_pair(1, 1));
    // The value is one more than the bytes laid down so far, here the first 18 sectors. The last
    // report but one follows the same rule: 28 sectors give 57345.
    EXPECT_EQ(progress[0], std::make_pair(iso.ISOSize(), 18 * 2048 + 1));
    for (size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_GT(progress[i].second, progress[i - 1].second);
        // The maximum is raised to the value where the value would pass ISOSize, so a progress bar
        // never gets a position beyond its end.
        EXPECT_EQ(progress[i].first, std::max(iso.ISOSize(), progress[i].second));
    }
    EXPECT_EQ(progress[progress.size() - 2].second, int32_t(std::filesystem::file_size(out)) + 1);
}

// A build with Joliet names hands over the names it had to change, from its own plan, before
// it touches the output: the list JolietNameChanges gives. Without Joliet names nothing is handed.
TEST_F(BuildTest, TheBuildListsTheJolietNamesItChanges) {
    // Six characters over the 64 that a name may have here. A directory is simply cut to 64; a
    // file keeps its extension, so 60 letters and ".mp3" remain. The short name is not listed.
    const std::string title(70, 'T');
    ASSERT_TRUE(iso.NewDir("\\", title));
    ASSERT_TRUE(iso.AddFile(scratch.file(title + ".mp3", 1), "\\" + title));
    ASSERT_TRUE(iso.AddFile(scratch.file("short.mp3", 1), "\\"));
    const std::string out = scratch.file("out.iso", 10);
    std::vector<std::vector<NameChange>> handed;
    iso.onJolietNames([&](const std::vector<NameChange>& changes) {
        EXPECT_EQ(readAll(out), test::patternBytes("out.iso", 10)) << "handed over before the output is replaced";
        handed.push_back(changes);
    });
    iso.setJoliet(true);
    build(true);
    ASSERT_EQ(handed.size(), 1u);
    const std::vector<NameChange>& changes = handed[0];
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].path, "\\" + title);
    EXPECT_EQ(changes[0].recorded, std::string(64, 'T'));
    EXPECT_EQ(changes[1].path, "\\" + title + "\\" + title + ".mp3");
    EXPECT_EQ(changes[1].recorded, std::string(60, 'T') + ".mp3");
    // Asked for afterwards, the list must have the same entries in the same order as the one
    // handed over during the build.
    const std::vector<NameChange> listed = iso.JolietNameChanges();
    ASSERT_EQ(listed.size(), changes.size());
    for (size_t i = 0; i < listed.size(); ++i)
        EXPECT_TRUE(listed[i].path == changes[i].path && listed[i].recorded == changes[i].recorded) << i;

    iso.setJoliet(false);
    build(true);
    EXPECT_EQ(handed.size(), 1u);
}

// The builder plans its layout once for every caller until the tree changes: after each
// kind of change the questions answer for the tree as it is, and the image built after them
// is byte for byte the one a builder that was never asked builds.
TEST_F(BuildTest, ThePlannedLayoutFollowsEveryChangeOfTheTree) {
    const std::string title(70, 'T');
    ASSERT_TRUE(iso.AddFile(scratch.file("a.mp3", 5000), "\\"));
    const int32_t small = iso.ImageSectors();
    EXPECT_EQ(small, iso.ImageSectors());
    ASSERT_TRUE(iso.AddFile(scratch.file("b.mp3", 1024 * 1024), "\\"));
    // 1 MiB is 512 sectors. The new record still fits the root's one sector, so the file's data is
    // the whole difference.
    EXPECT_EQ(small + 512, iso.ImageSectors());
    EXPECT_TRUE(iso.JolietNameChanges().empty());
    ASSERT_TRUE(iso.NewDir("\\", title));
    // Joliet is still off at this point: the question is answered for the tree whatever the
    // setting, unlike the hand-over during a build.
    ASSERT_EQ(1u, iso.JolietNameChanges().size());
    EXPECT_EQ(std::string(64, 'T'), iso.JolietNameChanges()[0].recorded);
    ASSERT_TRUE(iso.RemDir("\\" + title + "\\"));
    EXPECT_TRUE(iso.JolietNameChanges().empty());
    ASSERT_TRUE(iso.RemFile("\\b.mp3"));
    // With directory and file gone the count is back at its first value, so neither leaves an
    // extent behind.
    EXPECT_EQ(small, iso.ImageSectors());
    iso.setJoliet(true);
    EXPECT_LT(small, iso.ImageSectors());   // a second hierarchy
    // A tree loaded in the place of the old one.
    const std::string project = scratch / "p.vproj";
    clsISO9660Writer other;
    ASSERT_TRUE(other.AddFile(scratch.file("c.mp3", 3 * 2048), "\\"));
    ASSERT_TRUE(other.AddFile(scratch.file("d.mp3", 2048), "\\"));
    ASSERT_TRUE(other.SaveProject(project));
    ASSERT_TRUE(iso.LoadProject(project));
    // Set again after the load, and on the fresh writer too, so the comparison does not depend on
    // what loading does to this setting.
    iso.setJoliet(true);
    // Asking before the build is the point: the build that follows must come out the same as one
    // whose layout nobody asked for.
    const int32_t loaded = iso.ImageSectors();
    const std::string asked = readAll(build(false, "asked.iso"));

    clsISO9660Writer fresh;
    fresh.setTimeSource(fixedTime);
    ASSERT_TRUE(fresh.LoadProject(project));
    fresh.setJoliet(true);
    const std::string out = scratch / "fresh.iso";
    ASSERT_TRUE(fresh.CreateISO(out, false));
    EXPECT_EQ(readAll(out), asked);
    EXPECT_EQ(int64_t(loaded) * 2048, int64_t(asked.size()));
}

// The victim stands between two unchanged files, so the build fails with other data around it. The
// failure must name the file and leave the old output as it was, which holds only if the new image
// is completed elsewhere before it takes the output's place.
TEST_F(BuildTest, ALocalFileThatChangedFailsTheBuildAndLeavesTheOldImage) {
    const struct {
        const char* change;
        size_t recorded;  // the victim's size when added
        int64_t now;      // its size at build time; -1: removed
    } cases[] = {{"grown", 3000, 5000}, {"shrunk", 3000, 1000}, {"removed", 3000, -1}, {"no longer empty", 0, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        clsISO9660Writer iso;
        ScratchDir files;
        ASSERT_TRUE(iso.AddFile(files.file("before", 100), "\\"));
        ASSERT_TRUE(iso.AddFile(files.file("victim", c.recorded), "\\"));
        ASSERT_TRUE(iso.AddFile(files.file("after", 2500), "\\"));
        // The -1 of a removed file is raised to 0 first, since as a size_t it would ask for an
        // enormous string.
        const std::string newContent = test::patternBytes("new", size_t(std::max<int64_t>(c.now, 0)));
        if (c.now < 0) std::filesystem::remove(files / "victim");
        else test::writeAll(files / "victim", newContent);
        const std::string out = files.file("out.iso", 50);
        try {
            iso.CreateISO(out, false);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& e) {
            EXPECT_EQ(e.number(), kPathFileAccess);
            EXPECT_NE(e.description().find(files / "victim"), std::string::npos) << e.what();
            EXPECT_NE(e.description().find("was not written"), std::string::npos) << e.what();
        }
        EXPECT_EQ(readAll(out), test::patternBytes("out.iso", 50));
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(files.path())) entries += e.exists() ? 1 : 0;
        // The two other files and the old image, and the victim unless it was removed.
        EXPECT_EQ(entries, c.now < 0 ? 3u : 4u) << "a temporary file was left behind";
    }
}

TEST_F(BuildTest, AnOutputThatCannotBeCreatedIsNamed) {
    const std::string out = scratch / "no/such/folder/out.iso";
    try {
        iso.CreateISO(out, true);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
        EXPECT_EQ(e.number(), kPathFileAccess);
        EXPECT_NE(e.description().find(out), std::string::npos);
    }
}

// NewDir accepts the name, and the failure comes when the image is laid out: a directory record
// keeps its length in one byte, and 33 + 230 is more than 255. Layout comes before the start
// event, so the handler is not called and the output is not touched.
TEST_F(BuildTest, ATreeThatCannotBeLaidOutLeavesTheOldImageAlone) {
    const std::string out = scratch.file("out.iso", 100);
    ASSERT_TRUE(iso.NewDir("\\", std::string(230, 'd')));
    int starts = 0;
    iso.onISOStart([&] { ++starts; });
    EXPECT_THROW(iso.CreateISO(out, false), Failure);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(readAll(out), test::patternBytes("out.iso", 100));
}

// The tree and images whose digests were taken from the builder before it
// knew Joliet, player-safe names, image starts and time zones.
uint64_t fnv64(const std::string& bytes) {
    // 64-bit FNV-1a: XOR with the byte first, then multiply, with the overflow wrapping as
    // unsigned arithmetic defines it. The cast keeps bytes above 127 from being sign-extended
    // where char is signed, which would give other digests on such platforms.
    uint64_t h = 14695981039346656037ull;
    for (char c : bytes) h = (h ^ uint8_t(c)) * 1099511628211ull;
    return h;
}
// Builds one fixed tree twice and returns the digest of the full image, then that of the header
// alone. The names, sizes, settings and the order of the calls all go into the bytes, so a change
// to any of them calls for new expected digests.
std::vector<uint64_t> goldenDigests(const velmora::iso::test::ScratchDir& s) {
    using velmora::iso::clsISO9660Writer;
    clsISO9660Writer iso;
    iso.setTimeSource(velmora::iso::test::fixedTime);
    iso.setVolumeID("golden");
    iso.setPublisherID("me");
    for (size_t n : {0, 1, 2047, 2048, 2049, 5000}) s.file("g/root " + std::to_string(n) + ".bin", n);
    s.file("g/Beyonc\xC3\xA9 \xE2\x80\x93 Halo.mp3", 300);
    s.file("g/" + std::string(200, 'n') + ".mp3", 20);
    // The sizes rise from 0 to 2419 bytes, so files up to number 49 take one sector and those from
    // number 50, with 2050 bytes, take two. Sixty long names also carry the directory over several
    // sectors.
    for (int i = 0; i < 60; ++i) s.file("g/Many/file number " + std::to_string(i) + " with a long name.dat", size_t(i) * 41);
    s.file("g/Many/Deep/er/still/x.txt", 7);
    iso.AddDir(s / "g/Many", "\\");
    for (size_t n : {0, 1, 2047, 2048, 2049, 5000}) iso.AddFile(s / ("g/root " + std::to_string(n) + ".bin"), "\\");
    iso.AddFile(s / "g/Beyonc\xC3\xA9 \xE2\x80\x93 Halo.mp3", "\\");
    // Must follow the AddDir above, which brings \Many into the tree.
    iso.AddFile(s / ("g/" + std::string(200, 'n') + ".mp3"), "\\Many");
    std::vector<uint64_t> out;
    for (bool header : {false, true}) {
        iso.CreateISO(s / "golden.iso", header);
        // Digested inside the loop because the next build writes to the same path.
        out.push_back(fnv64(velmora::iso::test::readAll(s / "golden.iso")));
    }
    return out;
}

// The settings stay at their defaults, so the digests show whether any byte of the plain image has
// changed, though not where. The first value belongs to the full image and the second to the
// header.
TEST(ImageBytesTest, WithTheNewSettingsOffTheImageIsTheOneBuiltBefore) {
    ScratchDir s;
    EXPECT_EQ(goldenDigests(s), (std::vector<uint64_t>{0x4cb05188e0a085a9ull, 0xc00ee2e716a71d91ull}));
}

}  // namespace
}  // namespace velmora::iso
