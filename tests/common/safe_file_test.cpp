// Files we create follow no link and replace only an ordinary file; what was there
// stays untouched until the new content is complete.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/failure.h"
#include "common/safe_file.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmora-safe-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
    fs::path dir;
};

TEST_F(SafeFileTest, ReplacesAnOrdinaryFileOwnerOnly) {
    fs::path target = dir / "state.json";
    std::ofstream(target) << "old";
    writeFileSafely(target.string(), "new content", "test");
    EXPECT_EQ(readAll(target), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(), 1u);   // no temporary file left behind
}

TEST_F(SafeFileTest, RefusesWhatIsNotAnOrdinaryFile) {
    std::ofstream(dir / "victim") << "keep";
    fs::create_symlink(dir / "victim", dir / "link");
    fs::create_symlink(dir / "missing", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    const struct {
        fs::path path;
        const char* kind;
    } cases[] = {
        {dir / "link", "a symbolic link"},
        {dir / "dangling", "a symbolic link"},
        {dir / "fifo", "a FIFO"},
        {dir / "folder", "a folder"},
        {"/dev/null", "a device"},
    };
    for (const auto& c : cases) {
        try {
            writeFileSafely(c.path.string(), "overwritten", "test");
            ADD_FAILURE() << c.path << " was replaced";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), kPathFileAccess);
            EXPECT_NE(f.description().find(c.path.string() + " is " + c.kind), std::string::npos) << f.description();
        }
    }
    EXPECT_EQ(readAll(dir / "victim"), "keep");
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(entries(), 5u);
}

TEST_F(SafeFileTest, AnUncommittedFileLeavesTheOldOneAndNoTrace) {
    fs::path target = dir / "disc";
    std::ofstream(target) << "old";
    {
        NewFile file(target.string(), "test");
        file.write("half of it");
        EXPECT_EQ(entries(), 2u);
    }
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(SafeFileTest, AFolderWithoutWritePermissionNamesTheFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    fs::create_directory(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    try {
        writeFileSafely((dir / "ro" / "f").string(), "x", "test");
        ADD_FAILURE() << "written into a read-only folder";
    } catch (const Failure& f) {
        EXPECT_NE(f.description().find((dir / "ro" / "f").string()), std::string::npos) << f.description();
    }
    fs::permissions(dir / "ro", fs::perms::owner_all);
}

}  // namespace
}  // namespace velmora
