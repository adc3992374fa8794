// The tree's operations: which paths match, with which letter case, and what
// each operation leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/failure.h"
#include "iso/iso9660_writer.h"
#include "tests/iso/support.h"

namespace velmora::iso {
namespace {

using test::ScratchDir;
using Names = std::vector<std::string>;

// Puts an image writer's directory tree through its operations and checks both the answer and what
// is left in the tree. Paths inside the image use backslashes and local paths use slashes; a local
// file is made first with scratch.file(name, size) and then added by its path. GoogleTest builds a
// new fixture for each test, so no tree carries over to the next. The derived fixture at the end
// adds a local folder for scanning whole directories. Letter case is the recurring question,
// because some lookups ignore it and others compare the text exactly.
class TreeTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    // Declared after scratch, so it is destroyed first, while the scratch folder object still
    // exists.
    clsISO9660Writer iso;
};

TEST_F(TreeTest, NewObjectHoldsTheRootAlone) {
    EXPECT_TRUE(iso.GetDirs("\\").empty());
    EXPECT_EQ(iso.DirCount("\\"), 0);
    EXPECT_EQ(iso.FileCount("\\"), 0);
    // The list of local files starts with one empty entry even when there are no files. Expected
    // lists therefore begin with "", and expected sizes are one more than the number of files.
    EXPECT_EQ(iso.GetLocalFiles(), Names{""});
    EXPECT_TRUE(iso.ISODirExists("\\"));
    EXPECT_EQ(iso.VolumeID(), "");
}

// One directory never holds two files whose names differ only in letter case:
// readers that fold case (Linux's default iso9660 mount) would list one name
// twice and open only the first. The same name again is refused quietly; another
// spelling of it is refused with 58, naming both local files.
TEST_F(TreeTest, AFileNameIsTakenWithLetterCaseIgnored) {
    // The three outcomes are three different signals from AddFile: added returns true, refused
    // returns false, and clash throws a Failure.
    enum Outcome { added, refused, clash };
    const struct {
        std::string first, second;  // local paths below the scratch folder
        const char* secondDir;      // where the second goes; the first goes into \MUSIC\ or the root
        Outcome outcome;
    } cases[] = {
        {"1/a.txt", "2/A.TXT", "\\", clash},
        {"1/Song.mp3", "2/song.MP3", "", clash},  // the empty path is the root
        {"1/a.txt", "2/a.txt", "\\", refused},
        {"1/a.txt", "2/b.txt", "\\", added},
        {"1/a.txt", "2/a.txt.txt", "\\", added},
        {"1/a.txt", "2/a_txt", "\\", added},
        {"1/\xc3\x84.txt", "2/\xc3\xa4.txt", "\\", added},  // only ASCII letters fold, as in those readers
        {"1/MUSIC/a.mp3", "2/A.mp3", "\\music\\", clash},  // another spelling of the same directory
        {"1/x/a.mp3", "2/A.mp3", "\\OTHER\\", added},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " then " + c.second + " into " + c.secondDir);
        // Each case gets its own image, because the cases reuse names such as a.txt and would
        // otherwise collide with files of earlier cases.
        clsISO9660Writer image;
        ASSERT_TRUE(image.NewDir("\\", "MUSIC") && image.NewDir("\\", "OTHER"));
        const std::string firstDir = c.first.find("/MUSIC/") != std::string::npos ? "\\MUSIC" : "\\";
        const std::string first = scratch.file(c.first, 10), second = scratch.file(c.second, 20);
        ASSERT_TRUE(image.AddFile(first, firstDir));
        // Taken after the first file is in, so the comparison at the end shows that a refused or
        // clashing second file left no trace.
        const Names before = image.GetLocalFiles();
        switch (c.outcome) {
        case added: EXPECT_TRUE(image.AddFile(second, c.secondDir)); break;
        case refused: EXPECT_FALSE(image.AddFile(second, c.secondDir)); break;
        case clash:
            try {
                image.AddFile(second, c.secondDir);
                // ADD_FAILURE records a failure and carries on; without it, a clash that was
                // accepted would pass unnoticed.
                ADD_FAILURE() << "accepted";
            } catch (const Failure& e) {
                EXPECT_EQ(e.number(), kFileAlreadyExists);
                EXPECT_NE(e.description().find(first + " and " + second + " would both be "), std::string::npos)
                    << e.description();
            }
            break;
        }
        if (c.outcome != added) {
            EXPECT_EQ(image.GetLocalFiles(), before);
        }
    }
}

TEST_F(TreeTest, FileRefusals) {
    const std::string hidden = scratch.file(".hidden.mp3", 1);
    // A named pipe is neither a regular file nor a folder. Opening one for reading normally blocks
    // until a writer appears, so it must not get into the tree.
    const std::string fifo = scratch / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(iso.AddFile(scratch / "missing.mp3", "\\"));
    EXPECT_FALSE(iso.AddFile(hidden, "\\"));
    EXPECT_FALSE(iso.AddFile(scratch.folder("folder"), "\\"));
    EXPECT_FALSE(iso.AddFile(fifo, "\\"));
    // The local file is fine here; the target directory does not exist, and AddFile does not
    // create it.
    EXPECT_FALSE(iso.AddFile(scratch.file("x.mp3", 1), "\\NOWHERE"));
    EXPECT_EQ(iso.FileCount("\\"), 0);
}

// As a shell pattern, [Live] stands for one character, so "Song [Live].mp3" would match "Song
// L.mp3" but not itself. Names must be taken literally for both files to be found.
TEST_F(TreeTest, NamesThatLookLikePatternsAreFiles) {
    EXPECT_TRUE(iso.AddFile(scratch.file("Song [Live].mp3", 5), "\\"));
    EXPECT_TRUE(iso.AddFile(scratch.file("what?.mp3", 6), "\\"));
    EXPECT_EQ(iso.GetFiles("\\"), (Names{"Song [Live].mp3", "what?.mp3"}));
}

TEST_F(TreeTest, DirectoryPathsIgnoreCaseButIsoDirKeepsTheCallersSpelling) {
    ASSERT_TRUE(iso.NewDir("\\", "MUSIC"));
    ASSERT_TRUE(iso.AddFile(scratch.file("a.mp3", 3), "\\music"));
    // The lookup ignores case, but the answer has the spelling passed to AddFile, with a closing
    // backslash added, not the spelling given to NewDir.
    EXPECT_EQ(iso.GetFileDetailByPath("\\MUSIC\\A.MP3", 1), "\\music\\");
    EXPECT_EQ(iso.GetFiles("\\music"), Names{"a.mp3"});
    EXPECT_TRUE(iso.GetFiles("\\MUSIC\\").empty());
    EXPECT_EQ(iso.FileCount("\\music\\"), 1);
    // Another spelling of the same directory does not make room for the same name twice.
    EXPECT_FALSE(iso.AddFile(scratch.file("b/a.mp3", 4), "\\MUSIC\\"));
    EXPECT_TRUE(iso.ISOFileExists("\\music\\a.mp3"));
    EXPECT_FALSE(iso.ISOFileExists("\\MUSIC\\a.mp3"));
}

TEST_F(TreeTest, NewDirNormalisesAndRefusesExistingOrOrphanDirectories) {
    // The closing backslash in the name is dropped: the directory is listed as MUSIC and its path
    // is \MUSIC\, not one with a doubled backslash.
    EXPECT_TRUE(iso.NewDir("\\", "MUSIC\\"));
    EXPECT_TRUE(iso.ISODirExists("\\MUSIC\\"));
    EXPECT_FALSE(iso.NewDir("\\", "music"));
    // The parent has to exist already; NewDir does not create the levels in between.
    EXPECT_FALSE(iso.NewDir("\\NOPE\\", "X"));
    EXPECT_TRUE(iso.NewDir("\\music", "LIVE"));
    EXPECT_EQ(iso.GetDirs("\\"), Names{"MUSIC"});
    EXPECT_EQ(iso.GetDirs("\\Music\\"), Names{"LIVE"});
    EXPECT_EQ(iso.DirCount("\\MUSIC"), 1);
}

TEST_F(TreeTest, DirExistsComparesTheTextAsGiven) {
    ASSERT_TRUE(iso.NewDir("\\", "MUSIC"));
    EXPECT_FALSE(iso.ISODirExists("\\MUSIC"));
    EXPECT_TRUE(iso.ISODirExists("\\music\\"));
    EXPECT_FALSE(iso.ISODirExists(""));
}

TEST_F(TreeTest, RemDirTakesTheSubtreeAndLeavesLookalikes) {
    ASSERT_TRUE(iso.NewDir("\\", "MUSIC"));
    ASSERT_TRUE(iso.NewDir("\\MUSIC\\", "LIVE"));
    // MUSICAL begins with the same letters as MUSIC, so removal by a bare text prefix would take
    // it and 3.mp3 along.
    ASSERT_TRUE(iso.NewDir("\\", "MUSICAL"));
    ASSERT_TRUE(iso.AddFile(scratch.file("1.mp3", 1), "\\MUSIC"));
    // Stored under a lower-case spelling, so removing \Music has to ignore case for files too, or
    // 2.mp3 would stay behind without a directory.
    ASSERT_TRUE(iso.AddFile(scratch.file("2.mp3", 1), "\\music\\live"));
    ASSERT_TRUE(iso.AddFile(scratch.file("3.mp3", 1), "\\MUSICAL"));
    ASSERT_TRUE(iso.AddFile(scratch.file("4.mp3", 1), "\\"));

    EXPECT_FALSE(iso.RemDir("\\"));
    EXPECT_FALSE(iso.RemDir("\\JAZZ"));
    EXPECT_TRUE(iso.RemDir("\\Music"));
    EXPECT_EQ(iso.GetDirs("\\"), Names{"MUSICAL"});
    EXPECT_FALSE(iso.ISODirExists("\\MUSIC\\LIVE\\"));
    EXPECT_EQ(iso.GetLocalFiles(), (Names{"", scratch / "3.mp3", scratch / "4.mp3"}));
    // The indexes follow: the freed paths can be used again.
    EXPECT_TRUE(iso.NewDir("\\", "MUSIC"));
    EXPECT_TRUE(iso.AddFile(scratch.file("1.mp3", 1), "\\MUSIC"));
}

TEST_F(TreeTest, RemFileNeedsTheExactFullPathAndKeepsTheOrder) {
    for (const char* n : {"a.mp3", "b.mp3", "c.mp3"}) ASSERT_TRUE(iso.AddFile(scratch.file(n, 1), "\\"));
    EXPECT_FALSE(iso.RemFile(scratch / "b.mp3"));  // a local path is no ISO path
    // Removal compares letter case, although file lookups and the check for taken names ignore it.
    EXPECT_FALSE(iso.RemFile("\\B.mp3"));
    EXPECT_TRUE(iso.RemFile("\\b.mp3"));
    EXPECT_FALSE(iso.RemFile("\\b.mp3"));
    EXPECT_EQ(iso.GetFiles("\\"), (Names{"a.mp3", "c.mp3"}));
    EXPECT_TRUE(iso.AddFile(scratch.file("b.mp3", 1), "\\"));
    // Files are listed in the order they were added, not by name, so the b.mp3 added again comes
    // last.
    EXPECT_EQ(iso.GetFiles("\\"), (Names{"a.mp3", "c.mp3", "b.mp3"}));
}

TEST_F(TreeTest, FileDetails) {
    ASSERT_TRUE(iso.NewDir("\\", "Dir"));
    const std::string local = scratch.file("sub/Track 1.mp3", 1234);
    ASSERT_TRUE(iso.AddFile(local, "\\Dir"));
    // Details 0 to 4 are the name, the image directory, the full image path, the local folder and
    // the size in bytes. Detail 5 is empty until an image has been written, and numbers outside
    // the range give an empty string instead of failing.
    const struct {
        int detail;
        std::string expected;
    } cases[] = {{0, "Track 1.mp3"}, {1, "\\Dir\\"}, {2, "\\Dir\\Track 1.mp3"}, {3, scratch / "sub/"},
                 {4, "1234"},        {5, ""},       {7, ""},                  {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(iso.GetFileDetailByPath("\\dir\\track 1.MP3", c.detail), c.expected) << "detail " << c.detail;
    EXPECT_EQ(iso.GetFileDetailByPath("\\Dir\\other.mp3", 0), "");
    iso.CreateISO(scratch / "out.iso", true);
    EXPECT_EQ(iso.GetFileDetailByPath("\\Dir\\Track 1.mp3", 5), "22");
}

TEST_F(TreeTest, LocalDirOfDirectories) {
    ASSERT_TRUE(iso.NewDir("\\", "PLAIN"));
    ASSERT_TRUE(iso.NewDir("\\", "WITH", "/music/with"));
    // A directory without a local folder and one that does not exist both give "/", so this answer
    // cannot tell them apart.
    EXPECT_EQ(iso.GetLocalDir("\\PLAIN\\"), "/");
    EXPECT_EQ(iso.GetLocalDir("\\with"), "/music/with/");
    EXPECT_EQ(iso.GetLocalDir("\\NONE\\"), "/");
}

TEST_F(TreeTest, ClearKeepsTheIdentifiers) {
    iso.setVolumeID("disc");
    ASSERT_TRUE(iso.NewDir("\\", "A"));
    ASSERT_TRUE(iso.AddFile(scratch.file("x", 1), "\\A"));
    iso.ClearDirsFiles();
    // The identifier comes back in capitals, "disc" as "DISC", and survives the clearing of the
    // tree.
    EXPECT_EQ(iso.VolumeID(), "DISC");
    EXPECT_TRUE(iso.GetDirs("\\").empty());
    EXPECT_EQ(iso.GetLocalFiles(), Names{""});
    EXPECT_TRUE(iso.AddFile(scratch / "x", "\\"));
}

TEST_F(TreeTest, AddFileOfALocalNameWithoutFolderReadsItFromTheSamePlace) {
    // The working directory belongs to the whole process, so the test moves it back at the end.
    std::filesystem::current_path(scratch.path());
    scratch.file("here.mp3", 7);
    ASSERT_TRUE(iso.AddFile("here.mp3", "\\"));
    // Detail 3 is the folder part of the path as given; a bare name has none, and no absolute path
    // is filled in.
    EXPECT_EQ(iso.GetFileDetailByPath("\\here.mp3", 3), "");
    EXPECT_EQ(iso.GetLocalFiles(), (Names{"", "here.mp3"}));
    std::filesystem::current_path(VELMORA_BINARY_DIR);
}

// --- AddDir ---------------------------------------------------------------

class AddDirTest : public TreeTest {
protected:
    // b.mp3 is made before a.mp3 and Disc 2 before Bonus, so creation order cannot pass for name
    // order. Four files are visible; .hidden and everything in .cache must be skipped.
    void SetUp() override {
        scratch.file("Album/b.mp3", 2);
        scratch.file("Album/a.mp3", 1);
        scratch.file("Album/.hidden", 1);
        scratch.file("Album/.cache/c.mp3", 1);
        scratch.file("Album/Disc 2/Live/deep.mp3", 3);
        scratch.file("Album/Bonus/x.mp3", 4);
    }
};

TEST_F(AddDirTest, ScansFilesFirstThenSubfoldersInNameOrder) {
    int yields = 0;
    // The hook only counts its calls; the test asks for a minimum, not an exact number.
    iso.setHostYield([&] { ++yields; });
    ASSERT_TRUE(iso.AddDir(scratch / "Album", "\\"));
    EXPECT_EQ(iso.GetDirs("\\"), Names{"Album"});
    EXPECT_EQ(iso.GetDirs("\\Album\\"), (Names{"Bonus", "Disc 2"}));
    EXPECT_EQ(iso.GetDirs("\\Album\\Disc 2\\"), Names{"Live"});
    EXPECT_EQ(iso.GetFiles("\\Album\\"), (Names{"a.mp3", "b.mp3"}));
    EXPECT_EQ(iso.GetLocalFiles(), (Names{"", scratch / "Album/a.mp3", scratch / "Album/b.mp3",
                                          scratch / "Album/Bonus/x.mp3", scratch / "Album/Disc 2/Live/deep.mp3"}));
    EXPECT_EQ(iso.GetLocalDir("\\Album\\Disc 2\\Live"), scratch / "Album/Disc 2/Live/");
    EXPECT_GT(yields, 6);
}

TEST_F(AddDirTest, AnExistingDirectoryIsUsedAsItIs) {
    ASSERT_TRUE(iso.NewDir("\\", "ALBUM"));
    // The scan finds ALBUM for the local folder Album and keeps the existing spelling. The closing
    // slash on the local path does not lead to an empty directory name.
    ASSERT_TRUE(iso.AddDir(scratch / "Album/", ""));
    EXPECT_EQ(iso.GetDirs("\\"), Names{"ALBUM"});
    EXPECT_EQ(iso.FileCount("\\Album\\"), 2);
    ASSERT_TRUE(iso.AddDir(scratch / "Album", "\\"));  // again: every name is taken, nothing is added
    // Four files plus the empty first entry. AddDir returns true even when it finds nothing new to
    // add.
    EXPECT_EQ(iso.GetLocalFiles().size(), 5u);
}

// A missing path throws, while an existing path that is not a folder returns false, with or
// without a closing slash.
TEST_F(AddDirTest, MissingPathFailsAndAFileIsNoFolder) {
    try {
        iso.AddDir(scratch / "nothing", "\\");
        ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
        EXPECT_EQ(e.number(), kFileNotFound);
        EXPECT_NE(e.description().find(scratch / "nothing"), std::string::npos);
    }
    EXPECT_FALSE(iso.AddDir(scratch / "Album/a.mp3", "\\"));
    EXPECT_FALSE(iso.AddDir(scratch / "Album/a.mp3/", "\\"));
    EXPECT_EQ(iso.GetLocalFiles().size(), 1u);
}

TEST_F(AddDirTest, ALinkBackUpDoesNotLoop) {
    std::filesystem::create_directory_symlink(scratch / "Album", scratch / "Album/Bonus/again");
    ASSERT_TRUE(iso.AddDir(scratch / "Album", "\\"));
    // The link itself becomes a directory but stays empty. Following it would lead from Album
    // through Bonus and again back to Album without end.
    EXPECT_EQ(iso.GetDirs("\\Album\\Bonus\\"), Names{"again"});
    EXPECT_TRUE(iso.GetDirs("\\Album\\Bonus\\again\\").empty());
    EXPECT_EQ(iso.FileCount("\\Album\\Bonus\\again\\"), 0);
}

}  // namespace
}  // namespace velmora::iso
