// The files of a disc as a user's files: never followed through a link or replaced when
// they are not ordinary files, refused when they cannot be a disc (a data file shorter
// than its state, a state file far too large), and read without inventing data.
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "common/failure.h"
#include "sim/disc_lock.h"
#include "tests/sim/sim_fixture.h"

namespace velmora::sim::test {
namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DiscFilesTest : public SimTest {
protected:
    // A disc with one closed session of 300 blocks of 0x66.
    void burnt() {
        make();
        setWriteMode(true);
        writeTrack(0, 300, 0x66);
        ASSERT_TRUE(sync().good());
        ASSERT_TRUE(closeSession().good());
    }
    std::string failureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Failure& f) {
            return f.description();
        }
        return "";
    }
};

TEST_F(DiscFilesTest, ADataFileShorterThanItsStateDoesNotLoad) {
    burnt();
    drive.reset();
    fs::resize_file(path, 100 * 2048);
    const std::string why = failureOf([&] { loadDiscState(path); });
    EXPECT_NE(why.find("disc data file " + path + " holds 204800 bytes"), std::string::npos) << why;
    EXPECT_NE(why.find("records 300 blocks (614400 bytes)"), std::string::npos) << why;
    EXPECT_EQ(failureOf([&] { open(); }), why);
}

TEST_F(DiscFilesTest, BlocksCutFromTheDataFileReadAsAMediumError) {
    burnt();
    fs::resize_file(path, 100 * 2048 + 1000);   // behind the recorder's back
    EXPECT_EQ(read(99, 1).data[0], 0x66);
    Answer cut = read(98, 4);
    EXPECT_EQ(cut.sense(), (SenseCode{3, 0x11, 0x00}));
    EXPECT_EQ(cut.outcome.transferred, 2u * 2048);           // the two whole blocks before the cut
    EXPECT_EQ(bytes::getBe32(&cut.outcome.sense[3]), 100u);   // the first block that is not there
}

TEST_F(DiscFilesTest, LinksAndOddFilesInTheDiscsPlaceAreNeverFollowed) {
    const std::string victim = file("victim");
    std::ofstream(victim) << "keep";
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* why;
    };
    const Case cases[] = {
        {"dangling link as the data file", [&] { fs::create_symlink(file("absent"), path); }, "is a symbolic link"},
        {"link as the data file", [&] { fs::create_symlink(victim, path); }, "is a symbolic link"},
        {"link as the state file", [&] { fs::create_symlink(victim, path + ".json"); }, "is a symbolic link"},
        {"FIFO as the state file", [&] { ::mkfifo((path + ".json").c_str(), 0600); }, "pipe (FIFO)"},
        {"link as the lock file", [&] { fs::create_symlink(victim, lockFilePath(path)); }, "is a symbolic link"},
        {"folder as the data file", [&] { fs::create_directory(path); }, "is a folder"},
    };
    for (const Case& c : cases) {
        for (const char* name : {"d.disc", "d.disc.json", "d.disc.lock"}) fs::remove_all(file(name));
        c.plant();
        const std::string why = failureOf([&] { createDisc(path, DiscSpec{}); });
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(readAll(victim), "keep") << c.name;
        EXPECT_FALSE(fs::exists(file("absent"))) << c.name;
    }
}

// The state file is replaced by a link after the recorder loaded the disc: the next change
// is refused as a write error, and the link and its target stay as they were.
TEST_F(DiscFilesTest, AStateFileTurnedIntoALinkIsNotWrittenThrough) {
    make();
    const std::string victim = file("victim.json");
    fs::copy_file(path + ".json", victim);
    const std::string before = readAll(victim);
    fs::remove(path + ".json");
    fs::create_symlink(victim, path + ".json");
    EXPECT_EQ(run({0x1B, 0, 0, 0, 0x02, 0}).sense(), (SenseCode{3, 0x0C, 0x00}));
    EXPECT_TRUE(tur().good());   // the tray did not move: the change was undone
    EXPECT_EQ(readAll(victim), before);
    EXPECT_TRUE(fs::is_symlink(path + ".json"));
}

// The disc's files vanish under an open recorder: it has no medium until they are back.
TEST_F(DiscFilesTest, ARecorderWhoseDiscFilesVanishHasNoMedium) {
    burnt();
    fs::rename(path + ".json", file("away.json"));
    EXPECT_EQ(tur().sense(), (SenseCode{2, 0x3A, 0x00}));
    EXPECT_EQ(run({0x1B, 0, 0, 0, 0x02, 0}).sense(), (SenseCode{2, 0x3A, 0x00}));
    EXPECT_TRUE(in({0x12, 0, 0, 0, 36, 0}, 36).good());   // the drive itself still answers
    fs::rename(file("away.json"), path + ".json");
    EXPECT_EQ(read(0, 1).data[0], 0x66);
}

TEST_F(DiscFilesTest, AStateFileFarTooLargeIsRefusedBeforeItIsRead) {
    make();
    drive.reset();
    std::ofstream(path + ".json") << std::string(kMaxStateFileBytes + 1, ' ');
    const std::string why = failureOf([&] { loadDiscState(path); });
    EXPECT_NE(why.find("holds " + std::to_string(kMaxStateFileBytes + 1) + " bytes; a state file holds at most"),
              std::string::npos)
        << why;
}

}  // namespace
}  // namespace velmora::sim::test
