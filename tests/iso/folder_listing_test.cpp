// A folder listed by several threads gives exactly the entries the one-thread listing gives,
// whatever the entries are and however the names are shared out; listings made ahead of a
// scan give a scan exactly what it finds one folder after another.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <tuple>

#include "common/failure.h"
#include "iso/folder_listings_ahead.h"
#include "iso/iso9660_writer.h"
#include "iso/local_fs.h"
#include "tests/iso/support.h"

namespace velmora::iso::test {
namespace {

using Kind = FolderEntry::Kind;

auto fields(const FolderEntry& e) { return std::tie(e.name, e.kind, e.length, e.unreadable); }

TEST(FolderListing, SeveralThreadsListWhatOneDoes) {
    ScratchDir dir;
    // Enough names that each thread gets a run of several, of every kind.
    for (int i = 0; i < 40; ++i) dir.file("in/song" + std::to_string(i) + ".mp3", size_t(i * 37));
    dir.file("in/.hidden", 3);
    dir.file("in/Disc 2/deep.mp3", 5);
    dir.folder("in/Bonus");
    const std::string locked = dir.file("in/locked.mp3", 9);
    ASSERT_EQ(0, ::chmod(locked.c_str(), 0));
    ASSERT_EQ(0, ::mkfifo((dir / "in/pipe").c_str(), 0600));
    std::filesystem::create_symlink(dir / "nowhere", dir / "in/dangling.mp3");
    std::filesystem::create_directory_symlink(dir / "in/Bonus", dir / "in/to-bonus");
    std::filesystem::create_symlink(dir / "in/song7.mp3", dir / "in/to-song.mp3");
    const std::string folder = dir / "in/";

    const std::vector<FolderEntry> alone = listFolder(folder, kListOnOneThread);
    ASSERT_EQ(alone.size(), 48u);
    // The one-thread listing itself: a few entries of each kind, by name.
    struct Expected {
        std::string name;
        Kind kind;
        int64_t length;
    };
    for (const Expected& x : {Expected{"Bonus", Kind::folder, 0}, {"Disc 2", Kind::folder, 0},
                              {"dangling.mp3", Kind::danglingLink, 0}, {"pipe", Kind::pipe, 0},
                              {"song3.mp3", Kind::regularFile, 111}, {"to-bonus", Kind::folder, 0},
                              {"to-song.mp3", Kind::regularFile, 259}, {".hidden", Kind::regularFile, 3}}) {
        SCOPED_TRACE(x.name);
        const auto at = std::find_if(alone.begin(), alone.end(), [&](const FolderEntry& e) { return e.name == x.name; });
        ASSERT_NE(at, alone.end());
        EXPECT_EQ(at->kind, x.kind);
        EXPECT_EQ(at->length, x.length);
    }
    EXPECT_TRUE(std::is_sorted(alone.begin(), alone.end(),
                               [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; }));

    // From four threads of a dozen names each down to slices that do not divide the list evenly.
    for (size_t perThread : {size_t(1), size_t(7), size_t(12), size_t(20), kEntriesForOneThread}) {
        SCOPED_TRACE(perThread);
        const std::vector<FolderEntry> shared = listFolder(folder, perThread);
        ASSERT_EQ(shared.size(), alone.size());
        for (size_t i = 0; i < alone.size(); ++i) EXPECT_EQ(fields(shared[i]), fields(alone[i])) << alone[i].name;
    }
    ::chmod(locked.c_str(), 0600);
}

TEST(FolderListing, AFolderThatCannotBeListedNamesItself) {
    ScratchDir dir;
    try {
        listFolder(dir / "gone/", 1);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
        EXPECT_EQ(e.number(), kPathFileAccess);
        EXPECT_NE(e.description().find(dir / "gone/"), std::string::npos);
    }
}

using Names = std::vector<std::string>;

Names namesOf(const std::vector<FolderEntry>& entries) {
    Names names;
    for (const FolderEntry& e : entries) names.push_back(e.name);
    return names;
}

TEST(FolderListingsAhead, EachListingIsTheFoldersAndItsFailureIsRaisedOnlyWhenTaken) {
    ScratchDir dir;
    for (int i = 0; i < 12; ++i) dir.file("f" + std::to_string(i) + "/song" + std::to_string(i) + ".mp3", 5);
    FolderListingsAhead ahead(4);
    std::vector<std::shared_ptr<PendingListing>> listings;
    for (int i = 0; i < 12; ++i) listings.push_back(ahead.ask(dir / ("f" + std::to_string(i) + "/")));
    const auto missing = ahead.ask(dir / "gone/");
    const auto dropped = ahead.ask(dir / "also-gone/");  // never taken: fails nothing
    // Taken out of the order asked: what a thread has made, and what none has started yet.
    for (int i : {11, 0, 5, 1, 2, 3, 4, 6, 7, 8, 9, 10}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(namesOf(ahead.take(*listings[size_t(i)])), Names{"song" + std::to_string(i) + ".mp3"});
    }
    try {
        ahead.take(*missing);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
        EXPECT_EQ(e.number(), kPathFileAccess);
        EXPECT_NE(e.description().find(dir / "gone/"), std::string::npos) << e.description();
    }
    // Asked for and dropped while the threads may still be at them: the end waits for them.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 12; ++i) ahead.ask(dir / ("f" + std::to_string(i) + "/"));
}

// A tree whose folders have their subfolders listed ahead: the order of files, the entries left
// out, a link back up and the first failure are those of a scan of one folder after another.
class ScanAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 10; ++i) {
            const std::string sub = "in/sub" + std::to_string(i) + "/";
            scratch.file(sub + "b.mp3", size_t(i + 1));
            scratch.file(sub + "a.mp3", size_t(i + 2));
        }
        for (int i = 0; i < 5; ++i) scratch.file("in/sub5/s" + std::to_string(i) + "/c.mp3", 3);
        ASSERT_EQ(0, ::mkfifo((scratch / "in/pipe").c_str(), 0600));
        ASSERT_EQ(0, ::mkfifo((scratch / "in/sub7/fifo").c_str(), 0600));
        std::filesystem::create_symlink(scratch / "nowhere", scratch / "in/dangling");
        std::filesystem::create_directory_symlink(scratch / "in", scratch / "in/zz-loop");
    }
    ScratchDir scratch;
    clsISO9660Writer iso;
};

TEST_F(ScanAheadTest, FindsWhatAScanOfOneFolderAfterAnotherFinds) {
    ASSERT_TRUE(iso.AddDir(scratch / "in", "\\"));
    Names files{""};
    for (int i = 0; i < 10; ++i) {
        const std::string sub = scratch / ("in/sub" + std::to_string(i) + "/");
        files.push_back(sub + "a.mp3");
        files.push_back(sub + "b.mp3");
        if (i == 5)
            for (int j = 0; j < 5; ++j) files.push_back(sub + "s" + std::to_string(j) + "/c.mp3");
    }
    EXPECT_EQ(iso.GetLocalFiles(), files);
    EXPECT_EQ(iso.GetDirs("\\in\\sub5\\"), (Names{"s0", "s1", "s2", "s3", "s4"}));
    EXPECT_EQ(iso.GetDirs("\\in\\").back(), "zz-loop");
    EXPECT_TRUE(iso.GetDirs("\\in\\zz-loop\\").empty());
    Names skipped;
    for (const auto& e : iso.SkippedEntries()) skipped.push_back(e.localPath + ": " + e.reason);
    EXPECT_EQ(skipped, (Names{scratch / "in/dangling: a link to nothing", scratch / "in/pipe: a pipe (FIFO), not a file",
                              scratch / "in/sub7/fifo: a pipe (FIFO), not a file",
                              scratch / "in/zz-loop/: a link back to a folder that holds it"}));
}

TEST_F(ScanAheadTest, TheFirstFailureInScanOrderIsRaisedAndNothingIsAdded) {
    for (const char* sub : {"in/sub8/", "in/sub3/", "in/sub5/s4/"}) {
        scratch.file(std::string(sub) + "Song.mp3", 1);
        scratch.file(std::string(sub) + "SONG.MP3", 1);
    }
    try {
        iso.AddDir(scratch / "in", "\\");
        ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
        EXPECT_EQ(e.number(), kFileAlreadyExists);
        EXPECT_NE(e.description().find(scratch / "in/sub3/"), std::string::npos) << e.description();
    }
    EXPECT_EQ(iso.GetLocalFiles(), Names{""});
    EXPECT_TRUE(iso.GetDirs("\\").empty());
}

}  // namespace
}  // namespace velmora::iso::test
