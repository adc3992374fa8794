// SafeFile: what stands at the target decides whether it may be replaced, and
// an unfinished file never shows under the target's name.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/failure.h"
#include "common/safe_file.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder under the build tree and removes it with everything in it
// afterwards.
class SafeFileTest : public ::testing::Test {
protected:
    SafeFileTest() {
        std::string base = (fs::path(VELMORA_BINARY_DIR) / "tests" / "common" / "safeXXXXXX").string();
        fs::create_directories(fs::path(base).parent_path());
        // mkdtemp writes the chosen name over the six X's inside base and needs the parent folder
        // to exist, hence the step before it.
        dir = ::mkdtemp(base.data());
    }
    ~SafeFileTest() override { fs::remove_all(dir); }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void put(const std::string& path, const std::string& bytes) { std::ofstream(path) << bytes; }
    // Everything in the folder, so that a stray temporary file shows.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted to compare equal to a
        // written list.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string dir;
};

TEST_F(SafeFileTest, OnlyAnOrdinaryFileIsReplaced) {
    put(at("linked"), "linked to");
    fs::create_symlink(at("linked"), at("link"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    fs::create_directory(at("folder"));
    // Making device nodes takes privilege on Linux; without it the assertion ends the test here.
    // Numbers 1, 3 are those of /dev/null, and 11, 0 those of the first CD drive, which gets a
    // message of its own.
    ASSERT_EQ(::mknod(at("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(at("sr0").c_str(), S_IFBLK | 0660, ::makedev(11, 0)), 0);
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"link", "is a symbolic link"},  {"dangling", "is a symbolic link"},
        {"folder", "is a folder"},       {"null", "is a device"},
        {"fifo", "is a pipe (FIFO)"},    {"sr0", "is a CD drive, not a file: use velmora burn to write to a drive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // symlink_status looks at the link itself. Following it would report the file behind
        // "link" and nothing at all for "dangling", and a replaced link could go unnoticed.
        const auto before = fs::symlink_status(at(c.name)).type();
        try {
            writeFileSafely(at(c.name), "new", "test");
            ADD_FAILURE() << "replaced";
        } catch (const Failure& e) {
            EXPECT_EQ(e.number(), kPathFileAccess);
            // rfind from position 0 finds a match only at the very start, so the message has to
            // open with the path and then the reason.
            EXPECT_EQ(e.description().rfind(at(c.name) + " " + c.why, 0), 0u) << e.description();
        }
        EXPECT_EQ(fs::symlink_status(at(c.name)).type(), before);
    }
    // A write that went through the links would have changed "linked" or created "nowhere".
    EXPECT_EQ(read(at("linked")), "linked to");
    EXPECT_FALSE(fs::exists(at("nowhere")));
    // The seven are linked, link, dangling, folder, null, sr0 and fifo.
    EXPECT_EQ(names().size(), 7u) << "no temporary file left";
}

TEST_F(SafeFileTest, ReplacesAnOrdinaryFileKeepingItsPermissions) {
    // The old text is the longer one, so its tail would show if the new bytes were just laid over
    // it.
    put(at("old"), "old contents, longer than the new");
    ::chmod(at("old").c_str(), 0640);
    writeFileSafely(at("old"), "new", "test");
    EXPECT_EQ(read(at("old")), "new");
    EXPECT_EQ(fs::status(at("old")).permissions(), fs::perms(0640));
    // The umask belongs to the whole process, so it is set for this one write and then put back.
    // With 022 a new file gets 0666 less 022, which is 0644.
    const mode_t mask = ::umask(022);
    writeFileSafely(at("fresh"), "", "test");
    ::umask(mask);
    EXPECT_EQ(fs::status(at("fresh")).permissions(), fs::perms(0644));
    EXPECT_EQ(names(), (std::vector<std::string>{"fresh", "old"}));
}

TEST_F(SafeFileTest, AnUncommittedFileLeavesTheTargetAsItWas) {
    put(at("image"), "old");
    for (bool anonymous : {true, false}) {
        SCOPED_TRACE(anonymous ? "unnamed" : "named");
        {
            // The inner block ends without a commit, so the destructor has to drop the partial
            // file, whether it has a temporary name or none.
            SafeFile file(at("image"), "test", anonymous);
            file.write("partial", 7);
            EXPECT_EQ(file.temporaryName().empty(), anonymous);
            if (!anonymous) {
                EXPECT_EQ(fs::path(file.temporaryName()).parent_path(), fs::path(dir));
            }
        }
        EXPECT_EQ(read(at("image")), "old");
        EXPECT_EQ(names(), std::vector<std::string>{"image"});
    }
    SafeFile named(at("image"), "test", false);
    named.write("done", 4);
    named.commit();
    EXPECT_EQ(read(at("image")), "done");
    EXPECT_EQ(names(), std::vector<std::string>{"image"});
}

// SIGKILL can't be caught and no destructor runs in the child, so a temporary file with a name
// would stay behind in the folder.
TEST_F(SafeFileTest, AProcessKilledWhileWritingLeavesNothing) {
    put(at("image"), "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SafeFile file(at("image"), "test");
        file.write("partial", 7);
        ::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Proves that the child died by the signal and did not end earlier on some other path.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read(at("image")), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"image"});
}

TEST_F(SafeFileTest, AMissingFolderIsNamed) {
    try {
        writeFileSafely(at("no/such/file"), "x", "test");
        ADD_FAILURE() << "created";
    } catch (const Failure& e) {
        EXPECT_NE(e.description().find(at("no/such/file")), std::string::npos) << e.description();
    }
}

}  // namespace
}  // namespace velmora
