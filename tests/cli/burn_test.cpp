// velmora burn as a user runs it, on simulated recorders; every disc it writes
// is read back by an independent reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sim/disc.h"
#include "sim/faults.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Burns simulated discs through the real command line and checks the exit status, the messages and
// what ended up on the medium. A test makes a disc and input files in its temporary directory,
// runs the command in a shell, then inspects the disc with the sim show subcommand or with outside
// readers such as bsdtar and isoinfo. A disc is a file whose state carries over from one command
// to the next, so the order of the runs inside a test matters. Burns address it as sim:PATH, while
// sim show and the outside readers take the bare path.
class BurnCommand : public ::testing::Test {
protected:
    // The env text goes in front of the command as shell assignments, so it holds for that one
    // run. Nothing is escaped here: callers put quotes around paths that may contain spaces.
    ShellResult velmora(const std::string& args, const std::string& env = {}) {
        return runShell(env + " " + VELMORA_CLI + " " + args);
    }
    std::string disc(const std::string& name, sim::MediumKind kind = sim::MediumKind::CdR,
                     const std::string& faults = {}) {
        const std::string path = dir_.file(name);
        sim::DiscSpec spec;
        spec.kind = kind;
        spec.faults = sim::parseFaultRules(faults);
        sim::createDisc(path, spec);
        return path;
    }
    // A file of `bytes` bytes that differ from file to file.
    std::string file(const std::string& name, size_t bytes) {
        // The seed is size plus name length, so a file has the same bytes on every run: "01
        // Intro.mp3" with 300000 bytes gives seed 300012, "02 Song.wma" with 5000 gives 5011. Two
        // files with equal sums would start with the same bytes.
        std::mt19937 random(unsigned(bytes + name.size()));
        std::string content(bytes, '\0');
        for (char& c : content) c = char(random());
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the path is handed to a command.
        std::ofstream(dir_.file(name), std::ios::binary) << content;
        return dir_.file(name);
    }
    // True when bsdtar extracts `name` from the disc's data file with exactly the bytes of `local`.
    bool onDisc(const std::string& discPath, const std::string& name, const std::string& local) {
        // The status of a pipeline is that of its last command, here cmp. If bsdtar does not find
        // the name, cmp compares empty input with the local file and reports a difference, so a
        // missing file also gives false.
        return runShell("bsdtar -xOf '" + discPath + "' '" + name + "' | cmp -s - '" + local + "'").status == 0;
    }

    TempDir dir_{"burn-cli"};
};

TEST_F(BurnCommand, BurnsVerifiesAndTheDiscReadsBack) {
    const std::string d = disc("blank.disc");
    const std::string a = file("01 Intro.mp3", 300000), b = file("02 Song.wma", 5000);
    ShellResult r = velmora("burn -d sim:" + d + " --verify --volume-id MIX '" + a + "' '" + b + "'");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("blank CD-R")) << r.output;
    EXPECT_TRUE(r.has("burnt 2 files (")) << r.output;
    EXPECT_TRUE(r.has("verified: ")) << r.output;
    EXPECT_TRUE(onDisc(d, "01 Intro.mp3", a));
    EXPECT_TRUE(onDisc(d, "02 Song.wma", b));
    EXPECT_TRUE(runShell("isoinfo -d -i '" + d + "'").has("Volume id: MIX"));
    EXPECT_TRUE(velmora("sim show " + d).has("tray:        open")) << "ejected after the burn";

    // The disc stays open: a second burn appends a session after the first.
    r = velmora("burn -d sim:" + d + " --no-eject '" + b + "'");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("appendable CD-R")) << r.output;
    EXPECT_TRUE(r.has("burnt 1 file (")) << r.output;
    EXPECT_TRUE(velmora("sim show " + d).has("sessions:    2 closed"));
}

TEST_F(BurnCommand, TestModeRecordsNothingAndWholeImageReadsBack) {
    const std::string a = file("a.mp3", 70000);
    const std::string t = disc("test.disc");
    ShellResult r = velmora("burn -d sim:" + t + " --test '" + a + "'");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("nothing was recorded"));
    EXPECT_TRUE(velmora("sim show " + t).has("state:       blank"));

    const std::string w = disc("whole.disc", sim::MediumKind::CdRw);
    const std::string named = file("A Title of Some Length - Ünïcode.mp3", 3000);
    r = velmora("burn -d sim:" + w + " --whole-image --close --joliet '" + a + "' '" + named + "'",
                "TMPDIR=" + dir_.path().string());
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(onDisc(w, "a.mp3", a));
    EXPECT_TRUE(runShell("bsdtar -tf '" + w + "'").has("A Title of Some Length - Ünïcode.mp3")) << "Joliet names";
    EXPECT_TRUE(runShell("isoinfo -d -i '" + w + "'").has("Joliet with UCS level"));
    EXPECT_TRUE(velmora("sim show " + w).has("state:       finalized")) << velmora("sim show " + w).output;

    // The image is kept only where asked; TMPDIR keeps nothing of a burn.
    const std::string tmp = dir_.file("tmp");
    fs::create_directories(tmp);
    const std::string image = dir_.file("kept.iso");
    r = velmora("burn -d sim:" + disc("kept.disc") + " --keep-image '" + image + "' '" + a + "'", "TMPDIR=" + tmp);
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("the image is kept at " + image)) << r.output;
    EXPECT_TRUE(fs::is_regular_file(image));
    EXPECT_TRUE(fs::is_empty(tmp));
}

// Refused before anything is written, each with a message naming the drive or the sizes.
TEST_F(BurnCommand, RefusesWhatCannotBeBurnt) {
    const std::string small = file("small.mp3", 1000);
    const std::string huge = dir_.file("huge.wma");
    fs::resize_file(std::ofstream(huge).good() ? huge : huge, 900'000'000);  // sparse
    const std::string closed = disc("closed.disc");
    const std::string lower = file("a.txt", 10), upper = file("A.TXT", 20);
    // A folder whose files differ only in letter case fails as velmora image fails it.
    const std::string clashing = dir_.file("clash");
    fs::create_directories(clashing);
    fs::copy_file(lower, clashing + "/a.txt");
    fs::copy_file(upper, clashing + "/A.TXT");
    ASSERT_EQ(0, velmora("burn --close -d sim:" + closed + " '" + small + "'").status);
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"-d sim:" + disc("dvd.disc", sim::MediumKind::Dvd) + " '" + small + "'", 3, "holds a DVD-R; only a CD-R or CD-RW"},
        {"-d sim:" + disc("none.disc", sim::MediumKind::None) + " '" + small + "'", 3, "holds no disc"},
        {"-d sim:" + closed + " '" + small + "'", 3, "is closed: no further session"},
        {"-d sim:" + disc("full.disc") + " '" + huge + "'", 3, "the files need 900 MB"},
        {"-d sim:" + disc("dir.disc") + " '" + clashing + "'", 1, " would both be \\clash\\"},
        {"-d sim:" + disc("case.disc") + " '" + lower + "' '" + upper + "'", 1, lower + " and " + upper + " would both be"},
        {"-d sim:" + disc("speed.disc") + " -s fast '" + small + "'", 2, "speed 'fast'"},
        {"-d sim:" + disc("verify.disc") + " --test --verify '" + small + "'", 2, "--verify"},
    };
    for (const Case& c : cases) {
        const ShellResult r = velmora("burn " + c.args);
        EXPECT_EQ(c.status, r.status) << c.args << "\n" << r.output;
        EXPECT_TRUE(r.has(c.says)) << c.args << "\n" << r.output;
    }
    EXPECT_TRUE(velmora("sim show " + dir_.file("full.disc")).has("state:       blank"));
}

// A file the disc cannot take is named with its own cause, whatever it is; only two files
// of one name are called that. Nothing is written in any case.
TEST_F(BurnCommand, AFileThatCannotBeAddedIsNamedWithItsCause) {
    const std::string small = file("small.mp3", 1000);
    fs::create_directories(dir_.path() / "a");
    fs::create_directories(dir_.path() / "b");
    const std::string first = file("a/same.mp3", 100), second = file("b/same.mp3", 200);
    const std::string hidden = file(".hidden.mp3", 100);
    // Sparse: one byte over what an image holds per file, and exactly that.
    const std::string over = dir_.file("over.wma"), largest = dir_.file("largest.wma");
    std::ofstream(over).close();
    std::ofstream(largest).close();
    fs::resize_file(over, 2147483648u);
    fs::resize_file(largest, 2147483647u);
    struct Case {
        std::string files;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"'" + small + "' '" + first + "' '" + second + "'", 1,
         "two files are named \"same.mp3\": " + first + " and " + second + "; the disc's root holds one"},
        {"'" + hidden + "'", 1, hidden + " is a hidden file"},
        {"'" + small + "' '" + over + "'", 1, over + " is 2147483648 bytes; files must be smaller than 2 GiB"},
        // The largest file goes into the list: the image, with its header, is what is too large.
        {"'" + largest + "'", 3, "the files add up to 2147483647 bytes"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string d = disc("add" + std::to_string(++n) + ".disc");
        const ShellResult r = velmora("burn -d sim:" + d + " " + c.files);
        EXPECT_EQ(c.status, r.status) << c.files << "\n" << r.output;
        EXPECT_TRUE(r.has(c.says)) << c.files << "\n" << r.output;
        if (c.says.find("two files") == std::string::npos) {
            EXPECT_FALSE(r.has("two files")) << r.output;
        }
        EXPECT_TRUE(velmora("sim show " + d).has("state:       blank"));
    }
}

// A file this process may not read is refused before the burn, naming it. Root reads every
// file, so as root the command runs as nobody, on a disc and in a folder nobody may use.
TEST_F(BurnCommand, AFileThatCannotBeReadIsNamedAsUnreadable) {
    fs::permissions(dir_.path(), fs::perms::all);
    const std::string locked = file("locked.mp3", 1000);
    fs::permissions(locked, fs::perms::none);
    const std::string d = disc("unreadable.disc");
    for (const std::string& f : {d, d + ".json"}) fs::permissions(f, fs::perms::all);
    std::string asSomeoneElse;
    if (::geteuid() == 0) {
        if (runShell("setpriv --reuid=65534 --regid=65534 --clear-groups true").status != 0)
            GTEST_SKIP() << "running as root, and setpriv cannot run the command as nobody here";
        asSomeoneElse = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const ShellResult r = runShell(asSomeoneElse + VELMORA_CLI + " burn -d sim:" + d + " '" + locked + "'");
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_TRUE(r.has("cannot read " + locked + ": Permission denied")) << r.output;
    EXPECT_FALSE(r.has("two files")) << r.output;
    EXPECT_TRUE(velmora("sim show " + d).has("state:       blank"));
}

// A drive that is busy, or answers its capabilities page with zeros while it is, is named as
// not ready with its answer, not as a drive that cannot write or holds no disc; once ready
// it is asked again. A ready drive whose page says it writes no CD stays one that cannot.
TEST_F(BurnCommand, ABusyDriveIsNamedAsNotReady) {
    const std::string a = file("a.mp3", 3000);
    struct Case {
        std::string faults;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"zero-page:page=2A,count=always;busy:op=00,count=always", 3,
         "is not ready; try again when it is (TEST UNIT READY: 2/04/08 not ready"},
        {"busy:count=always", 3, "drive D is not ready; try again when it is (TEST UNIT READY: 2/04/08 not ready"},
        {"in-progress:count=always", 3, "is not ready; try again when it is (TEST UNIT READY: 2/04/07 not ready"},
        {"zero-page:page=2A,count=2", 0, "test burn on drive D"},
        {"zero-page:page=2A,count=always", 3, "cannot write CD-R or CD-RW"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string d = disc("busy" + std::to_string(++n) + ".disc", sim::MediumKind::CdR, c.faults);
        const ShellResult r = velmora("burn --test -d sim:" + d + " '" + a + "'");
        EXPECT_EQ(c.status, r.status) << c.faults << "\n" << r.output;
        EXPECT_TRUE(r.has(c.says)) << c.faults << "\n" << r.output;
        if (c.says.find("cannot write") == std::string::npos) {
            EXPECT_FALSE(r.has("cannot write")) << r.output;
        }
        EXPECT_FALSE(r.has("holds no disc")) << c.faults << "\n" << r.output;
    }
}

// An Error event reads without the automation member's name before it, with its number.
TEST_F(BurnCommand, AnErrorEventReadsWithoutTheMemberName) {
    const ShellResult r = velmora("burn --whole-image -d sim:" + disc("tmp.disc") + " '" + file("a.mp3", 3000) + "'",
                                  "TMPDIR=" + dir_.file("no-such-folder"));
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_TRUE(r.has("cannot create a work folder in " + dir_.file("no-such-folder"))) << r.output;
    EXPECT_TRUE(r.has("(error 75)")) << r.output;
    EXPECT_FALSE(r.has("Fun")) << r.output;
}

TEST_F(BurnCommand, AWriteErrorIsExplainedInWords) {
    // The file fills 196 blocks of 2048 bytes (400000 / 2048 = 195.3), so the burn has to pass
    // block 40, where the fault waits.
    const std::string d = disc("bad.disc", sim::MediumKind::CdR, "write-error:block=40");
    const ShellResult r = velmora("burn -d sim:" + d + " '" + file("a.mp3", 400000) + "'");
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_TRUE(r.has("Write error (error 10)")) << r.output;
    // The three figures are the SCSI sense key, additional code and qualifier: 3 is a medium
    // error, 0C/00 a write error.
    EXPECT_TRUE(r.has("the drive answered: WRITE(10): 3/0C/00")) << r.output;
}

TEST_F(BurnCommand, TheOnlyWriterIsTheDefaultDrive) {
    const std::string d = disc("only.disc");
    // No -d is given; the burn has to find the drive by itself from VELMORA_DRIVES and name it by
    // the letter set there.
    const ShellResult r = velmora("burn '" + file("a.mp3", 3000) + "'", "VELMORA_DRIVES='E=sim:" + d + "'");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("drive E")) << r.output;
}

// --aspi: the burn goes through the ASPI library (found through LD_LIBRARY_PATH) or not at all.
TEST_F(BurnCommand, UnderAspiTheBurnGoesThroughTheLibraryOrIsRefused) {
    const std::string d = disc("aspi.disc");
    const std::string a = file("song.mp3", 200000);
    ShellResult r = velmora("burn --aspi --no-eject -d sim:" + d + " '" + a + "'",
                            "LD_LIBRARY_PATH=" + std::string(VELMORA_ASPI_DIR));
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(onDisc(d, "song.mp3", a));

    const std::string other = disc("no-library.disc");
    // The library path now leads to a directory holding just this test's discs and song, so
    // loading fails. The burn must then stop with status 3 and not fall back to another way of
    // reaching the drive.
    r = velmora("burn --aspi -d sim:" + other + " '" + a + "'", "LD_LIBRARY_PATH=" + dir_.path().string());
    EXPECT_EQ(3, r.status) << r.output;
    EXPECT_TRUE(r.has("No interfaces found. (error 11)")) << r.output;
    EXPECT_TRUE(r.has("the ASPI library libwnaspi32.so cannot be loaded")) << r.output;
    EXPECT_TRUE(velmora("sim show " + other).has("blank")) << "nothing was written";
}

// Through the pass-through and the SG_IO shim, at ten times the recorder's real pace: Ctrl-C
// stops the sending, and the disc is closed with what was sent.
TEST_F(BurnCommand, InterruptedThroughTheShimTheSessionIsClosed) {
    const std::string d = disc("slow.disc");
    const std::string big = file("big.mp3", 40'000'000);
    // The shell's $! is the process of sim run, and pkill -P signals its children, so the
    // interrupt reaches the burn and not the wrapper; wait then returns the wrapper's status. At
    // 4x, about 614 kB/s, sped up ten times, 40 MB take some 6.5 seconds, so a signal after one
    // second arrives in the middle of the burn.
    const ShellResult r = runShell("{ " + std::string(VELMORA_CLI) + " sim run " + d + " --speed-factor 10 -- " +
                                   VELMORA_CLI + " burn -s 4x -d /dev/sr0 '" + big + "' & pid=$!; sleep 1; " +
                                   "pkill -INT -P $pid; wait $pid; }");
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_TRUE(r.has("stopping")) << r.output;
    const ShellResult show = velmora("sim show " + d);
    EXPECT_TRUE(show.has("sessions:    1 closed")) << show.output;
}

// velmora burn onto several drives at once: the table of how each drive ended, the exit
// code, the checks before anything is written, and -d all through the SG_IO shim with
// several recorders.
// Three good discs and one that fails at a write: each row of the table says how its drive
// ended, the three read back and verify, and the exit code says that some did not succeed.
TEST_F(BurnCommand, ATableOfEveryDriveAndTheCodeOfSomeFailed) {
    const std::string a = disc("a.disc"), b = disc("b.disc"), c = disc("c.disc"), bad = disc("bad.disc", sim::MediumKind::CdR, "write-error:block=100");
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
TEST_F(BurnCommand, AnUnreadyDiscRefusesTheRunUnlessLeftOut) {
    const std::string good = disc("good.disc"), closed = disc("closed.disc"), notes = file("notes.txt", 3000);
    ASSERT_EQ(0, velmora("burn --close -d sim:" + closed + " " + notes).status);
    ShellResult refused = velmora("burn -d sim:" + good + " -d sim:" + closed + " " + notes);
    EXPECT_EQ(3, refused.status) << refused.output;
    EXPECT_TRUE(refused.has("nothing was written, as not every drive is ready: the CD-R in drive E is closed"))
        << refused.output;
    EXPECT_TRUE(velmora("sim show " + good).has("blank"));
    ShellResult skipped = velmora("burn --skip-unready -d sim:" + good + " -d sim:" + closed + " " + notes);
    EXPECT_EQ(4, skipped.status) << skipped.output;
    EXPECT_TRUE(skipped.has("E      left out")) << skipped.output;
    EXPECT_TRUE(onDisc(good, "notes.txt", notes));
}

// -d all: every writer holding a disc that takes a session, here the recorders of the shim at
// /dev/sr0.. /dev/sr2, of which one holds a closed disc and is not among them.
TEST_F(BurnCommand, AllMeansEveryWriterWithRoom) {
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
