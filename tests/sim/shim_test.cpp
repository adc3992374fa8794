// The SG_IO shim as a Linux program sees it: the device stats as a CD block device,
// answers the sg, scsi and cdrom ioctls, and SG_IO carries data and sense; the disc is
// one for every process; what goes wrong inside the shim reaches the program as the
// kernel or a drive would say it.
#include <gtest/gtest.h>

#include "tests/support/shell.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "sim/disc.h"

namespace {

namespace fs = std::filesystem;
using velmora::testing::ShellResult;

ShellResult shell(const std::string& command) { return velmora::testing::runShell(command); }

class ShimTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmora-shim-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        disc = (dir / "d.disc").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    // `velmora sim run DISC -- PROGRAM ARGS`, as a shell word list.
    std::string simRun(const std::string& program, const std::string& disc) const {
        return cli + " sim run " + disc + " -- " + program;
    }
    std::string probe(const std::string& steps, const std::string& on = "") const {
        return simRun(std::string(SHIM_PROBE) + " " + steps, on.empty() ? disc : on);
    }
    // Runs `script` in a mount namespace of its own with a small tmpfs at MNT; false when
    // the system does not let the test mount.
    bool inSmallFileSystem(const std::string& script, ShellResult& result) const {
        fs::create_directories(dir / "mnt");
        const std::string mnt = (dir / "mnt").string();
        if (shell("unshare -m sh -c 'mount -t tmpfs -o size=1m tmpfs " + mnt + "'").status != 0) return false;
        std::ofstream(dir / "script.sh") << "set -u\nMNT=" << mnt << "\nmount -t tmpfs -o size=1m tmpfs $MNT\n"
                                         << script << "\n";
        result = shell("unshare -m sh " + (dir / "script.sh").string());
        return true;
    }

    fs::path dir;
    std::string disc, cli = VELMORA_CLI;
};

TEST_F(ShimTest, IoctlsOfAnSrDevice) {
    ASSERT_TRUE(shell(cli + " sim new " + disc).has("made"));
    std::string out = shell(simRun(SHIM_PROBE, disc)).output;
    for (const char* line : {
             "block 1 major 11\n",
             "version 0 30536\n",
             "idlun 0 0\n",
             "scsi id 0 type 5\n",
             "writes cd-r 1\n",
             "drive status 4\n",                                        // CDS_DISC_OK
             "inquiry 0 status 0 resid 0 type 5 vendor VELMORA \n",
             "read status 2 sense 5/64/00 written 18\n",               // a blank disc has nothing to read
             "eject 0\n",
             "drive status 2\n",                                        // CDS_TRAY_OPEN
             "unknown -1 Inappropriate ioctl for device\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
}

// A program that holds the drive open (ejecting and loading the disc) while cdrskin
// burns in another process: the burn stays on the disc when the holder ends, and the
// holder sees the new next writable address.
TEST_F(ShimTest, AHolderProcessAndACdrskinBurnShareOneDisc) {
    if (shell("command -v cdrskin").status != 0) GTEST_SKIP() << "cdrskin is not installed";
    ASSERT_EQ(shell(cli + " sim new " + disc).status, 0);
    std::ofstream track(dir / "track.bin", std::ios::binary);
    for (int i = 0; i < 1 << 20; ++i) track.put(char(i * 31 + i / 2048));
    track.close();
    const std::string d = dir.string(), burn = "cdrskin -v dev=/dev/sr0 -tao -multi " + d + "/track.bin";
    ShellResult r = shell(probe("eject load touch=" + d + "/ready wait=" + d + "/go nwa") + " > " + d +
                          "/holder.txt 2>&1 & holder=$!; while [ ! -e " + d + "/ready ]; do sleep 0.01; done; " +
                          simRun(burn, disc) + " > " + d + "/burn.txt 2>&1; echo burn=$?; touch " + d +
                          "/go; wait $holder; echo holder=$?; cat " + d + "/holder.txt");
    ASSERT_TRUE(r.has("burn=0") && r.has("holder=0")) << r.output << shell("cat " + d + "/burn.txt").output;
    const int32_t track1 = 512 + 2, nwa = track1 + 11400;
    EXPECT_TRUE(r.has("nwa " + std::to_string(nwa) + " ")) << r.output;
    velmora::sim::DiscState s = velmora::sim::loadDiscState(disc);
    ASSERT_EQ(s.closedSessions(), 1);
    EXPECT_EQ(s.nextWritableAddress(), nwa);
    // The next burn, in yet another process, appends after it.
    ASSERT_EQ(shell(simRun(burn, disc)).status, 0);
    s = velmora::sim::loadDiscState(disc);
    ASSERT_EQ(s.closedSessions(), 2);
    EXPECT_EQ(s.tracks[1].start, nwa);
}

// Programs started together burn one disc in turns: each waits while another writes,
// then writes where the last one ended. Every track is on the disc with its own data.
TEST_F(ShimTest, ProgramsBurningOneDiscTogetherTakeTurns) {
    ASSERT_EQ(shell(cli + " sim new " + disc).status, 0);
    std::string script;
    for (int fill = 1; fill <= 4; ++fill) script += probe("nwa burn=300:" + std::to_string(fill) + " nwa") + " & ";
    ShellResult r = shell(script + "wait");
    EXPECT_EQ(r.output.find("failed"), std::string::npos) << r.output;
    velmora::sim::DiscState s = velmora::sim::loadDiscState(disc);
    ASSERT_EQ(s.tracks.size(), 4u) << r.output;
    std::ifstream data(disc, std::ios::binary);
    std::string fills;
    for (const velmora::sim::TrackRecord& t : s.tracks) {
        data.seekg(int64_t(t.start) * 2048);
        fills += char('0' + data.get());
        data.seekg(int64_t(t.start + 299) * 2048 + 2047);
        EXPECT_EQ(char('0' + data.get()), fills.back());
    }
    std::sort(fills.begin(), fills.end());
    EXPECT_EQ(fills, "1234");
    EXPECT_FALSE(s.openTrack.has_value());
    ASSERT_GE(s.closedSessions(), 1);
    EXPECT_EQ(s.sessions.back().lastTrack, 4);   // every track is in a closed session
}

TEST_F(ShimTest, BadPointersAreRefusedAsTheKernelRefusesThem) {
    ASSERT_EQ(shell(cli + " sim new " + disc).status, 0);
    ShellResult r = shell(probe("burn=300 pointers"));
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* line : {"sgio null: -1 Bad address", "null command: -1 Bad address",
                             "command of 17: -1 Invalid argument", "bad buffer: -1 Bad address",
                             "read-only buffer: -1 Bad address", "version into null: -1 Bad address",
                             "read into bad: -1 Bad address"})
        EXPECT_TRUE(r.has(line)) << line << " in:\n" << r.output;
}

// The shim's work at a program's exit opens no descriptor: a Wine process closes its server
// socket and then exits while its other threads go on, and a descriptor opened meanwhile would
// take the socket's number (they fail with "sendmsg: Socket operation on non-socket"). The
// program's private /sys tree goes all the same.
TEST_F(ShimTest, ExitOpensNoDescriptorAndLeavesNoSysTree) {
    ASSERT_EQ(shell(cli + " sim new " + disc).status, 0);
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    ShellResult r = shell("TMPDIR=" + tmp.string() + " " + probe("sysfs exit-no-descriptors"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.has("sysfs type 5\n")) << r.output;
    EXPECT_TRUE(r.has("exit with no descriptor free: 0\n")) << r.output;
    std::string left;
    for (const auto& entry : fs::directory_iterator(tmp)) left += entry.path().string() + "\n";
    EXPECT_EQ(left, "") << "left behind at exit";
}

// Only a path of the simulated drive's /sys view makes the private tree: every process a Wine
// program runs in reads other parts of /sys, and a tree made and removed for each slows it.
TEST_F(ShimTest, OnlyThePathsOfTheDriveMakeASysTree) {
    ASSERT_EQ(shell(cli + " sim new " + disc).status, 0);
    const fs::path tmp = dir / "tmp";
    const struct {
        const char* path;
        const char* trees;
    } cases[] = {{"/sys/devices/system/cpu/online", "0"}, {"/sys/block/sr0/size", "1"}};
    for (const auto& c : cases) {
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        // The shell reads the file itself and lists TMPDIR while it still lives.
        ShellResult r = shell("TMPDIR=" + tmp.string() + " " +
                              simRun("sh -c 'read x < " + std::string(c.path) + "; ls $TMPDIR | grep -c velmora-sysfs-'",
                                     disc));
        EXPECT_EQ(r.output, std::string(c.trees) + "\n") << c.path;
    }
}

// A disc on a file system that fills up: the WRITE that cannot be stored answers
// 3/0C/00, the program goes on (no abort), and the disc stays loadable.
TEST_F(ShimTest, AFullFileSystemIsAWriteError) {
    ShellResult r;
    if (!inSmallFileSystem(cli + " sim new $MNT/d.disc && " + probe("burn=1000 nwa", "$MNT/d.disc") +
                               "; echo probe=$?; " + cli + " sim show $MNT/d.disc",
                           r))
        GTEST_SKIP() << "cannot mount a small file system here";
    EXPECT_TRUE(r.has("probe=0")) << r.output;
    EXPECT_TRUE(r.has("rc 0 sense 3/0c/00")) << r.output;
    EXPECT_TRUE(r.has("nwa 500 sense 0/00/00")) << r.output;   // the track stays open after what was stored
    EXPECT_TRUE(r.has("kind:        cd-r")) << r.output;
}

// A disc on a read-only file system reads, and refuses writes as write protected.
TEST_F(ShimTest, AReadOnlyDiscReadsAndRefusesWrites) {
    ShellResult r;
    if (!inSmallFileSystem(cli + " sim new $MNT/d.disc && " + probe("burn=300", "$MNT/d.disc") +
                               " && mount -o remount,ro $MNT && " + probe("read=0 burn=300 eject", "$MNT/d.disc") +
                               " && " + cli + " sim show $MNT/d.disc",
                           r))
        GTEST_SKIP() << "cannot mount a small file system here";
    EXPECT_TRUE(r.has("burn 300 at 0: sync 0 close 0")) << r.output;
    EXPECT_TRUE(r.has("read 0 status 0 sense 0/00/00 byte 90")) << r.output;
    EXPECT_TRUE(r.has("burn failed at 11702 rc 0 sense 7/27/00")) << r.output;
    EXPECT_TRUE(r.has("eject 0")) << r.output;
    EXPECT_TRUE(r.has("state:       appendable")) << r.output;
}

}  // namespace
