// The check of every local file before a burn names the same files in list order however
// many threads share the list, each over files that follow each other.
#include <gtest/gtest.h>

#include <filesystem>

#include "iso/iso9660_writer.h"
#include "tests/iso/support.h"
#include "writer/local_files.h"

namespace velmora::writer {
namespace {

namespace fs = std::filesystem;

TEST(LocalFiles, EveryThreadCountNamesTheSameFilesInListOrder) {
    iso::test::ScratchDir dir;
    iso::clsISO9660Writer image;
    std::vector<std::string> expected;
    // Three folders taken in turns, so that each thread's run of files moves between them.
    for (int i = 0; i < 30; ++i) {
        const std::string path = dir.file("f" + std::to_string(i % 3) + "/" + std::to_string(i) + ".mp3", 100 + size_t(i));
        ASSERT_TRUE(image.AddFile(path, "\\"));
        if (i % 7 == 0) {
            fs::remove(path);
            expected.push_back(path);
        } else if (i % 11 == 0) {
            iso::test::writeAll(path, "other length");
            expected.push_back(path);
        } else if (i == 13) {
            fs::remove(path);
            fs::create_directory(path);
            expected.push_back(path);
        }
    }
    for (size_t perThread : {size_t(1), size_t(4), size_t(7), size_t(29), kFilesForOneThread}) {
        SCOPED_TRACE(perThread);
        EXPECT_EQ(expected, filesMissingOrChanged(image.tree(), perThread));
    }
}

}  // namespace
}  // namespace velmora::writer
