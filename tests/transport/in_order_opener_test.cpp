// InOrderOpener opens what openForReading opens and refuses what it refuses, while the
// files it is asked for move between folders, and reads them whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "transport/platform/stream_files.h"

namespace velmora::transport::platform {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(ReadableFile& file, int64_t length) {
    std::string out(size_t(length), '\0');
    const std::optional<size_t> got = file.readAt(0, std::span(reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return got ? out.substr(0, *got) : "(read failed: " + file.problem() + ")";
}

TEST(InOrderOpener, OpensAndRefusesAsTheWholePathDoes) {
    const fs::path dir = fs::temp_directory_path() / ("in-order-opener-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "a" / "sub");
    fs::create_directories(dir / "b");
    const auto write = [&](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
    write(dir / "a" / "one.mp3", "first file");
    write(dir / "b" / "two.mp3", "second");
    ASSERT_EQ(0, ::mkfifo((dir / "a" / "pipe").c_str(), 0600));   // must be refused, not waited on
    fs::create_symlink(dir / "b" / "two.mp3", dir / "a" / "link.mp3");
    const std::string a = (dir / "a").string() + "/", b = (dir / "b").string() + "/";
    // In list order: the folders alternate, as the files of a tree may.
    const std::vector<std::string> paths = {a + "one.mp3", a + "missing.mp3", a + "pipe", a + "sub",
                                            b + "two.mp3", a + "link.mp3", a + "one.mp3",
                                            (dir / "gone" / "x.mp3").string(), b + "two.mp3"};
    InOrderOpener opener;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        OpenedFile expected = openForReading(path);
        OpenedFile opened = opener.open(path);
        ASSERT_EQ(bool(expected.file), bool(opened.file)) << opened.problem;
        EXPECT_EQ(expected.problem, opened.problem);
        EXPECT_EQ(expected.length, opened.length);
        if (opened.file) {
            EXPECT_EQ(contentsOf(*expected.file, expected.length), contentsOf(*opened.file, opened.length));
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora::transport::platform
