// velmora info and velmora speeds, run as a person runs them, on simulated recorders.
#include <gtest/gtest.h>

#include "tests/support/shell.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/disc.h"
#include "sim/faults.h"
#include "tests/support/sim_discs.h"

namespace sim = velmora::sim;
namespace fs = std::filesystem;

namespace {

using CliRun = velmora::testing::ShellResult;

// Checks what velmora info and speeds print for simulated recorders, as text and as JSON, along
// with their exit statuses. The fixture gives each test a directory of its own; disc() writes a
// recorder described by a DiscSpec there and returns the sim: name to put on the command line.
// run() takes the subcommand with its arguments and empties VELMORA_DRIVES, so drives set in the
// caller's environment play no part. The last tests go through device paths and plain files
// instead of sim: names.
CliRun run(const std::string& arguments) {
    return velmora::testing::runShell("VELMORA_DRIVES= " + std::string(VELMORA_CLI) + " " + arguments);
}

class InfoCommand : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        // The process number keeps test programs that run at the same time apart, and the counter
        // does so for tests within one process.
        dir_ = fs::temp_directory_path() / ("velmora-info-cli-" + std::to_string(getpid()) + "-" +
                                            std::to_string(++serial));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so trouble while cleaning up cannot fail
        // a test that has passed.
        fs::remove_all(dir_, ec);
    }
    // "sim:PATH" of a fresh disc.
    std::string disc(const sim::DiscSpec& spec) {
        // The counter gives each call a new file name, so a test can hold several discs at once,
        // as the tables of cases below do.
        const std::string path = (dir_ / ("disc" + std::to_string(++discs_))).string();
        sim::createDisc(path, spec);
        return "sim:" + path;
    }
    static void expectHas(const CliRun& r, const std::string& text) {
        EXPECT_NE(std::string::npos, r.output.find(text)) << "missing: " << text << "\n" << r.output;
    }

    fs::path dir_;
    int discs_ = 0;
};

sim::DiscSpec ofKind(sim::MediumKind kind) {
    sim::DiscSpec spec;
    spec.kind = kind;
    return spec;
}

}  // namespace

TEST_F(InfoCommand, BlankCDRAsPeopleReadIt) {
    const CliRun r = run("info " + disc(sim::DiscSpec{}));
    EXPECT_EQ(0, r.status) << r.output;
    // The capacity follows from the last lead-out: 79:59:74 is 359999 frames at 75 a second, less
    // the 150 before block 0 makes 359849 blocks. Times 2048 that is 736970752 bytes, shown as 737
    // MB. The interface line is cut off before the target number, so that number is left open.
    for (const char* line : {"  name          VELMORA SIM CD-RW DRIVE 1.00\n",
                             "  interface     ATAPI, host adapter 127, target ",
                             "  writes        CD-R, CD-RW\n",
                             "  write speeds  48x 40x 32x 24x 16x 8x\n",
                             "  kind          CD-R\n",
                             "  state         blank, last session empty\n",
                             "  used          0.0 MB (0:00)\n",
                             "  capacity      737 MB (80 min)\n",
                             "  maker         CMC Magnetics Corporation\n",
                             "  ATIP          lead-in 97:26:66, last lead-out 79:59:74\n"})
        expectHas(r, line);
}

TEST_F(InfoCommand, JsonIsWellFormedAndCarriesTheFigures) {
    const std::string json = (dir_ / "info.json").string();
    const CliRun r = run("info --json " + disc(sim::DiscSpec{}) + " > " + json);
    ASSERT_EQ(0, r.status) << r.output;
    // Python parses the file as a consumer would: malformed JSON or a missing key raises an
    // exception and makes the exit status nonzero, which pclose reports below.
    const std::string validate = "python3 -c \"import json,sys; d=json.load(open('" + json +
                                 "')); print(d['disc']['capacityBytes'], d['drive']['writeSpeeds'][0], "
                                 "d['drive']['vendor'], d['disc']['maker'])\" 2>&1";
    FILE* pipe = ::popen(validate.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    char line[512] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, pipe);
    EXPECT_EQ(0, ::pclose(pipe)) << std::string(line, n);
    // The JSON carries exact figures where the text rounds: bytes instead of 737 MB, and kB/s
    // instead of 48x.
    EXPECT_EQ("736970752 8467 VELMORA CMC Magnetics Corporation\n", std::string(line, n));
}

TEST_F(InfoCommand, DiscStatesAndKinds) {
    sim::DiscSpec open;
    open.trayOpen = true;
    sim::DiscSpec rw = ofKind(sim::MediumKind::CdRw);
    struct Case {
        std::string drive;
        std::string expected;
    };
    const std::string openDrive = disc(open);
    const Case cases[] = {
        {openDrive, "  state         tray open: put a disc in and close it (velmora load " + openDrive + ")\n"},
        // A blank disc's room, in MB and playing time; no track yet.
        {disc(sim::DiscSpec{}), "  free          737 MB (79:57)\n"},
        {disc(ofKind(sim::MediumKind::None)), "  state         no disc\n"},
        {disc(rw), "  kind          CD-RW\n"},
        // A single-layer DVD is sized in full.
        {disc(ofKind(sim::MediumKind::Dvd)), "  used          4700 MB\n"},
    };
    for (const Case& c : cases) {
        const CliRun r = run("info " + c.drive);
        EXPECT_EQ(0, r.status) << r.output;
        expectHas(r, c.expected);
    }
}

// Sessions and tracks as the disc holds them (the empty next track is none), the room left,
// and sizes as whole numbers in the JSON.
TEST_F(InfoCommand, CountsWhatTheDiscHolds) {
    const std::string drive = disc(sim::DiscSpec{});
    const std::string file = (dir_ / "song.mp3").string();
    std::ofstream(file) << std::string(300000, 's');
    ASSERT_EQ(0, run("burn --no-eject -d " + drive + " " + file).status);
    const CliRun text = run("info " + drive);
    expectHas(text, "  sessions      1 closed, 1 track\n");
    expectHas(text, "  free          ");
    const CliRun json = run("info --json " + drive);
    expectHas(json, "\"sessions\": 1,");
    expectHas(json, "\"tracks\": 1,");
    EXPECT_TRUE(std::regex_search(json.output, std::regex("\"usedBytes\": [0-9]+,"))) << json.output;
    EXPECT_TRUE(std::regex_search(json.output, std::regex("\"freeBytes\": [0-9]+,"))) << json.output;
}

TEST_F(InfoCommand, SpeedsTable) {
    const CliRun r = run("speeds " + disc(sim::DiscSpec{}));
    EXPECT_EQ(0, r.status) << r.output;
    // One x is 176.4 kB/s: 48 times that is 8467.2, shown as 8467. The 708 kB/s below is not an
    // exact multiple (4 x 176.4 = 705.6), so the factor is rounded while the rate stays as it is.
    expectHas(r, "write speeds\n    48x   8467 kB/s\n    40x   7056 kB/s\n");
    expectHas(r, "     8x   1411 kB/s\nread speeds\n    52x   9173 kB/s\n");
    expectHas(r, "     4x    708 kB/s\n");
    const CliRun json = run("speeds --json " + disc(ofKind(sim::MediumKind::CdRw)));
    // The rates keep their order and their repetition: 1764 appears twice and must not be merged
    // or sorted.
    expectHas(json, "\"write\": [1764, 1411, 1764]");
}

TEST_F(InfoCommand, ErrorsNameTheDrive) {
    sim::DiscSpec refusing;
    // Mode page 2A holds the drive's capabilities, and the drive refuses it on each request.
    // speeds has nothing to show without it and gives status 3, while info still reports the rest
    // and gives 0.
    refusing.faults = sim::parseFaultRules("refuse-page:page=2A,count=always");
    const CliRun speeds = run("speeds " + disc(refusing));
    EXPECT_EQ(3, speeds.status) << speeds.output;
    expectHas(speeds, "does not report its speeds");
    const CliRun info = run("info " + disc(refusing));
    EXPECT_EQ(0, info.status) << info.output;
    expectHas(info, "  capabilities  not reported (the drive refuses its capabilities page)\n");
    // In that page a loading type of zero means a caddy, and an empty buffer field would print as
    // 0 KB. Neither may appear when the page was never received.
    EXPECT_EQ(std::string::npos, info.output.find("caddy")) << info.output;
    EXPECT_EQ(std::string::npos, info.output.find("0 KB")) << info.output;

    // A letter with no drive behind it gives status 3; a missing argument or text that names no
    // drive gives 2.
    const CliRun missing = run("info Q");
    EXPECT_EQ(3, missing.status) << missing.output;
    expectHas(missing, "there is no CD/DVD drive Q:");
    const CliRun usage = run("info");
    EXPECT_EQ(2, usage.status) << usage.output;
    const CliRun bad = run("speeds nonsense");
    EXPECT_EQ(2, bad.status) << bad.output;
    expectHas(bad, "'nonsense' is not a drive");
}

TEST_F(InfoCommand, DevicePathThroughThePassThroughOfTheSystem) {
    // The SG_IO shim makes /dev/sr0 answer from the simulated recorder, so the
    // command goes through the same open and ioctl calls as with a real drive.
    const std::string drive = disc(sim::DiscSpec{});
    // sim run takes the bare path of the disc, so the four characters of "sim:" are cut off.
    const CliRun r = run("sim run " + drive.substr(4) + " --device /dev/sr0 -- " + VELMORA_CLI + " info /dev/sr0");
    EXPECT_EQ(0, r.status) << r.output;
    expectHas(r, ":  /dev/sr0\n");
    expectHas(r, "  kind          CD-R\n");
    expectHas(r, "  capacity      737 MB (80 min)\n");
}

// The generic node of a drive is that drive: named with the letter and path `velmora drives`
// gives it, not as a second drive.
TEST_F(InfoCommand, TheGenericNodeIsTheDriveItBelongsTo) {
    const std::string drive = disc(sim::DiscSpec{});
    const std::string cli = VELMORA_CLI;
    const CliRun r = run("sim run " + drive.substr(4) + " --device /dev/sr0 -- sh -c '" + cli + " drives; " + cli +
                         " info /dev/sg0'");
    EXPECT_EQ(0, r.status) << r.output;
    expectHas(r, "D:  /dev/sr0                  VELMORA SIM CD-RW DRIVE");
    expectHas(r, "drive D:  /dev/sr0\n");
    EXPECT_EQ(r.output.find("E:"), std::string::npos) << r.output;
}

// Facts the drive did not give are not shown as if it had: something that is not a drive,
// a plain file named as one, and what a disc's figures mean to a person.
TEST_F(InfoCommand, WhatTheDriveDidNotSayIsNotShownAsAFact) {
    const std::string plain = (dir_ / "plain-file").string();
    std::ofstream(plain) << "not a drive";
    struct Case {
        std::string arguments;
        int status;
        std::string expected;
    };
    // The same /dev/null is an error for info and speeds, which were asked about that one drive,
    // but just an entry with a remark for drives, which ends with status 0.
    const Case cases[] = {
        {"info /dev/null", 3, "/dev/null: not a drive (no answer to INQUIRY)"},
        {"speeds /dev/null", 3, "/dev/null: not a drive (no answer to INQUIRY)"},
        {"info " + plain, 3, "cannot open " + plain + ": it is not a device"},
        {"drives -d /dev/null", 0, "/dev/null                 not a drive (no answer to INQUIRY)"},
        {"info " + disc(sim::DiscSpec{}), 0, "  sessions      blank\n"},
        {"info --json " + disc(sim::DiscSpec{}), 0, "\"capacityBytes\": 736970752"},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.arguments);
        EXPECT_EQ(c.status, r.status) << c.arguments << "\n" << r.output;
        expectHas(r, c.expected);
    }
    // The plain file is left as it was: nothing opened it for writing.
    std::ifstream back(plain);
    // Stream buffer iterators copy each character, spaces included, so the whole content is
    // compared.
    EXPECT_EQ("not a drive", std::string(std::istreambuf_iterator<char>(back), {}));
}


namespace {

// A disc whose state must be stored before it is used (a track that a killed burn left, longer
// in the data file than its state says) on a file system with no room left: velmora info names
// the disc and says that its file system is full, instead of calling the recorder no drive.
// The small file system is a tmpfs in a mount namespace of the test's own.
TEST_F(InfoCommand, ADiscOnAFullFileSystemIsNamedAsSuch) {
    const std::string made = disc(ofKind(sim::MediumKind::CdR)).substr(4);
    velmora::testing::editDiscState(made, [](sim::DiscState& s) { s.openTrack = sim::OpenTrack{}; });
    fs::resize_file(made, 20 * 2048);
    const fs::path mnt = dir_ / "mnt";
    fs::create_directories(mnt);
    const std::string onFull = (mnt / "left.disc").string();
    const std::string script = "mount -t tmpfs -o size=1m tmpfs '" + mnt.string() + "' && cp '" + made + "' '" + onFull +
                               "' && cp '" + made + ".json' '" + onFull + ".json' && { dd if=/dev/zero of='" +
                               (mnt / "filler").string() + "' bs=4k 2>/dev/null; VELMORA_DRIVES= " + VELMORA_CLI +
                               " info sim:" + onFull + "; }";
    const CliRun r = velmora::testing::runShell("unshare -m sh -c \"" + script + "\"");
    if (r.has("unshare:") || r.has("mount:")) GTEST_SKIP() << "cannot mount a small file system here: " << r.output;
    EXPECT_EQ(3, r.status) << r.output;
    expectHas(r, "cannot load the simulated disc " + onFull + ": the file system that holds it is full (");
    expectHas(r, "No space left on device");
    expectHas(r, "to use it: make room on that file system");
    EXPECT_EQ(std::string::npos, r.output.find("not a drive")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("sim new")) << r.output;
}

}  // namespace
