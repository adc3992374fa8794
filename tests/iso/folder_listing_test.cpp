// A folder listed by several threads gives exactly the entries the one-thread listing gives,
// whatever the entries are and however the names are shared out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <tuple>

#include "common/failure.h"
#include "iso/local_fs_posix.h"
#include "tests/iso/support.h"

namespace velmora::iso::test {
namespace {

using Kind = FolderEntry::Kind;

auto fields(const FolderEntry& e) { return std::tie(e.name, e.kind, e.length, e.unreadable); }

constexpr size_t kOneThread = std::numeric_limits<size_t>::max();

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

    const std::vector<FolderEntry> alone = listFolder(folder, kOneThread);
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

}  // namespace
}  // namespace velmora::iso::test
