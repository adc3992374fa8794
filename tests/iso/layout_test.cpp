// Where a build puts things: the layout figures, record sizes and limits.
#include <gtest/gtest.h>

#include <limits>

#include "common/failure.h"
#include "iso/iso9660_writer.h"
#include "iso/layout.h"
#include "tests/iso/support.h"

namespace velmora::iso {
namespace {

using test::ScratchDir;

// Builds small trees with a writer, hands them to planImage and compares sector numbers, byte
// counts and refusals with figures worked out by hand. No image is written here: the plan comes
// from the tree and the options alone. Sectors are counted from the image's start, where 16
// sectors precede the descriptors; then follow the path tables, the directories and the files. The
// limit tests go one step to either side of a bound, so that both the last accepted and the first
// refused value are pinned.
struct Figures {
    const char* tree;
    std::vector<size_t> fileSizes;
    int dirs;  // directories besides the root, nested, each with an 11-byte name
    int64_t pathTableBytes;
    int32_t typeLTable;
    int32_t root;
    std::vector<int32_t> fileLocations;
    int32_t volumeSpace;
};

TEST(LayoutTest, Figures) {
    // The second row traced: descriptors in 16 and 17, path tables in 18 and 19, the root in 20.
    // The empty file still takes sector 21, 2048 bytes fill 22, and 2049 bytes need 23 and 24, so
    // the volume ends at 25. With 300 directories the tables take 18-20 and 21-23, the root 24,
    // the chain 25-324 and the file 325.
    const Figures table[] = {
        {"empty", {}, 0, 10, 19, 20, {}, 21},
        {"0, 2048 and 2049 bytes", {0, 2048, 2049}, 0, 10, 19, 20, {21, 22, 23}, 25},
        {"one directory", {5}, 1, 10 + 20, 19, 20, {22}, 23},
        // 10 + 300 * 20 bytes: three sectors per path table
        {"300 directories", {1}, 300, 6010, 21, 24, {325}, 326},
    };
    for (const Figures& f : table) {
        SCOPED_TRACE(f.tree);
        ScratchDir scratch;
        clsISO9660Writer iso;
        std::string parent = "\\";  // the directories form one chain, one sector each
        for (int d = 0; d < f.dirs; ++d) {
            // "DIR" and eight digits make 11 bytes and a terminator. A path table record of that
            // name takes 8 + 11 bytes and one of padding, the 20 that the table above counts per
            // directory.
            char name[16];
            std::snprintf(name, sizeof name, "DIR%08d", d);
            ASSERT_TRUE(iso.NewDir(parent, name));
            parent += name + std::string("\\");
        }
        for (size_t i = 0; i < f.fileSizes.size(); ++i)
            ASSERT_TRUE(iso.AddFile(scratch.file("f" + std::to_string(i), f.fileSizes[i]), "\\"));
        const Layout layout = planImage(iso.tree());
        EXPECT_EQ(layout.primary.pathTableBytes, f.pathTableBytes);
        EXPECT_EQ(layout.primary.typeLTableSector, f.typeLTable);
        EXPECT_EQ(layout.primary.dirs[0].location, f.root);
        EXPECT_EQ(layout.fileLocations, f.fileLocations);
        EXPECT_EQ(layout.volumeSpaceSize, f.volumeSpace);
        // Without files the first file sector is the end of the volume, so the value is usable
        // even for an empty tree.
        EXPECT_EQ(layout.firstFileSector, f.fileLocations.empty() ? f.volumeSpace : f.fileLocations[0]);
    }
}

TEST(LayoutTest, RecordSizesOfTheRootExtent) {
    ScratchDir scratch;
    clsISO9660Writer iso;
    // Each of the two records has 33 fixed bytes and a one-byte identifier, 34 together.
    EXPECT_EQ(planImage(iso.tree()).primary.dirs[0].bytes, 68);  // "." and ".."
    ASSERT_TRUE(iso.AddFile(scratch.file("track1.mp3", 1), "\\"));
    // 33 + 12 is 45, and a padding byte brings the record to an even 46.
    EXPECT_EQ(planImage(iso.tree()).primary.dirs[0].bytes, 68 + 46);  // "track1.mp3;1" is 12 bytes
    ASSERT_TRUE(iso.NewDir("\\", "ABC"));
    EXPECT_EQ(planImage(iso.tree()).primary.dirs[0].bytes, 68 + 37 + 46);
}

TEST(LayoutTest, EstimateLeavesOutDirectoriesAndRounding) {
    ScratchDir scratch;
    clsISO9660Writer iso;
    // The 16 sectors before the descriptors, 32768 bytes, and two descriptor sectors.
    EXPECT_EQ(iso.ISOSize(), 32768 + 2 * 2048);
    ASSERT_TRUE(iso.AddFile(scratch.file("a", 3000), "\\"));
    ASSERT_TRUE(iso.AddFile(scratch.file("b", 0), "\\"));
    // 3000 is added as it stands, not as the 4096 bytes of its two sectors, and the empty file
    // adds nothing, although the layout gives it a sector.
    EXPECT_EQ(iso.ISOSize(), 32768 + 2 * 2048 + 3000);
}

TEST(LayoutTest, SameTreeSameLayoutAndRemovalMovesLaterFilesUp) {
    ScratchDir scratch;
    clsISO9660Writer iso;
    ASSERT_TRUE(iso.NewDir("\\", "D"));
    ASSERT_TRUE(iso.AddFile(scratch.file("a", 5000), "\\D"));
    ASSERT_TRUE(iso.AddFile(scratch.file("b", 10), "\\"));
    ASSERT_TRUE(iso.AddFile(scratch.file("c", 10), "\\D"));
    const Layout first = planImage(iso.tree());
    const Layout second = planImage(iso.tree());
    EXPECT_EQ(first.fileLocations, second.fileLocations);
    EXPECT_EQ(first.volumeSpaceSize, second.volumeSpaceSize);
    // Files lie in the order they were added, not grouped by directory: a takes 22 to 24 for its
    // 5000 bytes, b in the root is next at 25, and c, back in D, is at 26.
    EXPECT_EQ(first.fileLocations, (std::vector<int32_t>{22, 25, 26}));
    ASSERT_TRUE(iso.RemFile("\\D\\a"));
    // Without a's three sectors b and c each move up by three.
    EXPECT_EQ(planImage(iso.tree()).fileLocations, (std::vector<int32_t>{22, 23}));
}

TEST(LayoutTest, JolietAddsADescriptorTablesAndExtents) {
    ScratchDir scratch;
    clsISO9660Writer iso;
    ASSERT_TRUE(iso.NewDir("\\", "Music"));
    ASSERT_TRUE(iso.AddFile(scratch.file("song.mp3", 5000), "\\Music"));
    const Layout plain = planImage(iso.tree());
    const Layout layout = planImage(iso.tree(), {.joliet = true});
    // 16 primary, 17 Joliet, 18 terminator; tables 19-22; directories 23-26; the file.
    EXPECT_EQ(layout.descriptorSectors, 3);
    EXPECT_EQ(layout.primary.typeMTableSector, 19);
    EXPECT_EQ(layout.primary.typeLTableSector, 20);
    EXPECT_EQ(layout.jolietTree.typeMTableSector, 21);
    EXPECT_EQ(layout.jolietTree.typeLTableSector, 22);
    EXPECT_EQ(layout.primary.dirs[0].location, 23);
    EXPECT_EQ(layout.jolietTree.dirs[0].location, 25);
    // The root's 10 bytes, then 8 fixed bytes and 10 for the five two-byte characters; an even
    // length needs no padding.
    EXPECT_EQ(layout.jolietTree.pathTableBytes, 10 + 8 + 10);  // "Music" in UCS-2
    // The file's identifier takes 20 bytes, so its record is 33 + 20 and one of padding, 54 in
    // all, after the 68 of the two standard entries.
    EXPECT_EQ(layout.jolietTree.dirs[1].bytes, 68 + 34 + 2 * 10);  // "song.mp3;1" in UCS-2
    EXPECT_EQ(layout.fileLocations, std::vector<int32_t>{27});
    // One more descriptor, two more path tables and a second extent for each of the two
    // directories: 25 sectors become 30. The file's data is shared by both trees and not stored
    // twice.
    EXPECT_EQ(layout.volumeSpaceSize, plain.volumeSpaceSize + 1 + 2 + 2);
}

TEST(LayoutTest, PlayerSafeImagesHoldEightLevels) {
    clsISO9660Writer iso;
    std::string parent = "\\";
    // The root counts as level 1, so the first directory made here is on level 2 and L9 is on
    // level 9.
    for (int level = 2; level <= 9; ++level) {
        const std::string name = "L" + std::to_string(level);
        ASSERT_TRUE(iso.NewDir(parent, name));
        parent += name + "\\";
        // Checked halfway through the loop, while the tree is exactly as deep as the limit allows.
        if (level == 8) {
            EXPECT_NO_THROW(planImage(iso.tree(), {.playerSafe = true}));
        }
    }
    // The depth limit belongs to the playerSafe option; the same nine levels plan without it.
    EXPECT_NO_THROW(planImage(iso.tree()));
    try {
        planImage(iso.tree(), {.playerSafe = true});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
        EXPECT_EQ(e.number(), kInvalidArgument);
        EXPECT_NE(e.description().find(parent + " is 9 levels deep"), std::string::npos) << e.what();
    }
}

TEST(LayoutTest, ImageStartLimits) {
    clsISO9660Writer iso;
    // A refused start must leave the earlier value in place, here the initial 0.
    EXPECT_THROW(iso.setImageStart(-1), Failure);
    EXPECT_EQ(iso.ImageStart(), 0);
    const int32_t last = std::numeric_limits<int32_t>::max();
    // The empty tree takes 21 sectors, so this start plus the size is exactly the largest int32_t.
    // One block later the sum no longer fits.
    EXPECT_NO_THROW(planImage(iso.tree(), {.imageStart = last - 21}));
    try {
        planImage(iso.tree(), {.imageStart = last - 20});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
        EXPECT_EQ(e.number(), kOverflow);
        EXPECT_NE(e.description().find("21 sectors placed at block " + std::to_string(last - 20)), std::string::npos)
            << e.what();
    }
}

struct NameCase {
    bool directory;
    size_t bytes;
    bool fits;
};

TEST(LayoutTest, NameLengthLimitsNameTheEntry) {
    // A directory record stores its own length in one byte. A 219-byte file name with ";1" is 221
    // bytes and gives a record of 254; 220 gives 222, which with padding makes 256. Directories
    // have no version suffix, so their limit lies two bytes higher.
    const NameCase cases[] = {{false, 219, true}, {false, 220, false}, {true, 221, true}, {true, 222, false}};
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + (c.directory ? " byte directory name" : " byte file name"));
        ScratchDir scratch;
        clsISO9660Writer iso;
        const std::string name(c.bytes, 'n');
        if (c.directory) ASSERT_TRUE(iso.NewDir("\\", name));
        else ASSERT_TRUE(iso.AddFile(scratch.file(name, 1), "\\"));
        if (c.fits) {
            EXPECT_NO_THROW(planImage(iso.tree()));
            continue;
        }
        try {
            planImage(iso.tree());
            ADD_FAILURE() << "no failure";
        } catch (const Failure& e) {
            // The message must give the length of the name as the user typed it, without the ";1"
            // that counts toward the limit.
            EXPECT_NE(e.description().find(std::to_string(c.bytes) + " bytes"), std::string::npos) << e.what();
            EXPECT_NE(e.description().find("\\" + name), std::string::npos) << e.what();
        }
    }
}

// A directory named with the byte 01h (or 00h) would be recorded as its parent and vanish
// with all it holds: refused, naming it; a file of that name (";1" follows it) and a
// player-safe build (its own names) are fine.
TEST(LayoutTest, ADirectoryNamedAsTheParentEntryIsRefused) {
    ScratchDir scratch;
    clsISO9660Writer iso;
    ASSERT_TRUE(iso.NewDir("\\", "\x01"));
    ASSERT_TRUE(iso.AddFile(scratch.file("in.mp3", 10), "\\\x01\\"));
    try {
        planImage(iso.tree());
        ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
        EXPECT_EQ(kInvalidArgument, e.number());
        EXPECT_NE(e.description().find("keeps for a directory's parent"), std::string::npos) << e.what();
    }
    EXPECT_NO_THROW(planImage(iso.tree(), {false, true, 0}));
    // A second writer, since the first still holds the directory that is refused.
    clsISO9660Writer files;
    ASSERT_TRUE(files.AddFile(scratch.file("\x01", 10), "\\"));
    EXPECT_NO_THROW(planImage(files.tree()));
}

}  // namespace
}  // namespace velmora::iso
