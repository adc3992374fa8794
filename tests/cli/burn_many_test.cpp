// velmora burn onto several drives at once, as a user runs it: the table of how each
// drive ended, the exit code, the checks before anything is written, and -d all
// through the SG_IO shim with several recorders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "sim/disc.h"
#include "sim/faults.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

class BurnManyCommand : public ::testing::Test {
protected:
    ShellResult velmora(const std::string& args) { return runShell(std::string(VELMORA_CLI) + " " + args); }
    std::string disc(const std::string& name, const std::string& faults = {}) {
        const std::string path = dir_.file(name);
        sim::DiscSpec spec;
        spec.faults = sim::parseFaultRules(faults);
        sim::createDisc(path, spec);
        return path;
    }
    std::string file(const std::string& name, size_t bytes) {
        std::mt19937 random{unsigned(bytes)};
        std::string content(bytes, '\0');
        for (char& c : content) c = char(random());
        std::ofstream(dir_.file(name), std::ios::binary) << content;
        return dir_.file(name);
    }
    bool onDisc(const std::string& discPath, const std::string& name, const std::string& local) {
        return runShell("bsdtar -xOf '" + discPath + "' '" + name + "' | cmp -s - '" + local + "'").status == 0;
    }
    bool blank(const std::string& discPath) { return velmora("sim show " + discPath).has("blank"); }

    TempDir dir_{"burn-many-cli"};
};

// Three good discs and one that fails at a write: each row of the table says how its drive
// ended, the three read back and verify, and the exit code says that some did not succeed.
TEST_F(BurnManyCommand, ATableOfEveryDriveAndTheCodeOfSomeFailed) {
    const std::string a = disc("a.disc"), b = disc("b.disc"), c = disc("c.disc"), bad = disc("bad.disc", "write-error:block=100");
    const std::string song = file("song.mp3", 900000), notes = file("notes.txt", 3000);
    ShellResult r = velmora("burn --verify -d sim:" + a + " -d sim:" + b + " -d sim:" + c + " -d sim:" + bad + " " +
                            song + " " + notes);
    EXPECT_EQ(4, r.status) << r.output;
    for (const char* row : {"D      ok", "E      ok", "F      ok", "G      failed           -  not read"})
        EXPECT_TRUE(r.has(row)) << row << "\n" << r.output;
    EXPECT_TRUE(r.has("drive G: the drive answered WRITE(10): 3/0C/00 medium error: write error")) << r.output;
    for (const std::string& d : {a, b, c}) {
        EXPECT_TRUE(onDisc(d, "song.mp3", song)) << d;
        EXPECT_TRUE(onDisc(d, "notes.txt", notes)) << d;
    }
}

// A closed disc among blanks: the run is refused and writes nothing, or with --skip-unready
// the others burn and the closed one is left out (not every drive succeeded: code 4).
TEST_F(BurnManyCommand, AnUnreadyDiscRefusesTheRunUnlessLeftOut) {
    const std::string good = disc("good.disc"), closed = disc("closed.disc"), notes = file("notes.txt", 3000);
    ASSERT_EQ(0, velmora("burn --close -d sim:" + closed + " " + notes).status);
    ShellResult refused = velmora("burn -d sim:" + good + " -d sim:" + closed + " " + notes);
    EXPECT_EQ(3, refused.status) << refused.output;
    EXPECT_TRUE(refused.has("nothing was written, as not every drive is ready: the CD-R in drive E is closed"))
        << refused.output;
    EXPECT_TRUE(blank(good));
    ShellResult skipped = velmora("burn --skip-unready -d sim:" + good + " -d sim:" + closed + " " + notes);
    EXPECT_EQ(4, skipped.status) << skipped.output;
    EXPECT_TRUE(skipped.has("E      left out")) << skipped.output;
    EXPECT_TRUE(onDisc(good, "notes.txt", notes));
}

// -d all: every writer holding a disc that takes a session, here the recorders of the shim at
// /dev/sr0.. /dev/sr2, of which one holds a closed disc and is not among them.
TEST_F(BurnManyCommand, AllMeansEveryWriterWithRoom) {
    const std::string a = disc("a.disc"), closed = disc("closed.disc"), c = disc("c.disc"), notes = file("notes.txt", 3000);
    ASSERT_EQ(0, velmora("burn --close -d sim:" + closed + " " + notes).status);
    ShellResult r = velmora("sim run " + a + " --disc " + closed + " --disc " + c + " -- " + VELMORA_CLI +
                            " burn -d all " + notes);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("D      ok")) << r.output;
    EXPECT_TRUE(r.has("F      ok")) << r.output;
    EXPECT_FALSE(r.has("E      ")) << r.output;
    EXPECT_TRUE(onDisc(a, "notes.txt", notes));
    EXPECT_TRUE(onDisc(c, "notes.txt", notes));
}

}  // namespace
}  // namespace velmora::testing
