// FileLengths answers as ordinaryFileLength of the whole path does, for the entries a
// checked list can meet, while it moves between folders and back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "iso/file_lengths.h"
#include "iso/local_fs.h"
#include "tests/iso/support.h"

namespace velmora::iso::test {
namespace {

TEST(FileLengths, AnswersAsTheWholePathDoesInEveryFolder) {
    ScratchDir dir;
    dir.file("a/song.mp3", 1234);
    dir.file("a/.hidden", 10);
    dir.file("b/empty.wma", 0);
    dir.folder("a/sub");
    ASSERT_EQ(0, ::mkfifo((dir / "a/pipe").c_str(), 0600));
    std::filesystem::create_symlink(dir / "a/song.mp3", dir / "b/link.mp3");
    std::filesystem::create_symlink(dir / "nowhere", dir / "b/dangling.mp3");
    const std::string a = dir / "a/", b = dir / "b/";
    struct Case {
        std::string folder, name;
    };
    // In list order: the folders alternate, as files of a list may.
    const std::vector<Case> cases = {
        {a, "song.mp3"}, {a, "missing.mp3"}, {a, ".hidden"}, {a, "sub"}, {a, "pipe"},
        {b, "empty.wma"}, {b, "link.mp3"}, {b, "dangling.mp3"}, {a, "song.mp3"}, {a, "sub/x"},
        {dir / "gone/", "song.mp3"}, {dir.path(), "a"},
    };
    FileLengths lengths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + c.name);
        EXPECT_EQ(ordinaryFileLength(c.folder + c.name), lengths.of(c.folder, c.name));
    }
    EXPECT_EQ(std::optional<int64_t>(1234), lengths.of(a, "song.mp3"));
    EXPECT_EQ(std::optional<int64_t>(1234), lengths.of(b, "link.mp3"));
}

}  // namespace
}  // namespace velmora::iso::test
