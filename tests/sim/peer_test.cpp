// Peer burning tools drive the simulated recorder through the SG_IO shim
// (velmora sim run), and the result is checked byte for byte and against the
// tools' own views of the disc.
#include <gtest/gtest.h>

#include "tests/support/shell.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "sim/disc.h"

namespace velmora::sim::test {
namespace {

namespace fs = std::filesystem;

using Result = velmora::testing::ShellResult;

Result shell(const std::string& command) { return velmora::testing::runShell(command); }

// The whole file is read before it is cut to the limit. A file that cannot be opened gives an
// empty string, so callers that compare two files rely on at least one being there.
std::string readFile(const std::string& path, size_t limit = std::string::npos) {
    std::ifstream in(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return limit < s.size() ? s.substr(0, limit) : s;
}

// Each test burns an image built from generated files onto a disc of its own, using the real tools
// as child processes. The checks then load the disc's state and data from its files, so they do
// not depend on what the tools claim.
class PeerTest : public ::testing::Test {
protected:
    // A missing tool skips the test before any path is set. TearDown still runs then, and removes
    // nothing because dir is empty.
    void SetUp() override {
        for (const char* tool : {"cdrskin", "xorriso"})
            if (shell(std::string("command -v ") + tool).status != 0) GTEST_SKIP() << tool << " is not installed";
        // The process id and test name keep tests that run at the same time in separate
        // directories. A leftover directory with the same name is removed before use.
        dir = fs::temp_directory_path() / ("velmora-peer-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
        // Content that is not all zeros, so holes in the data file would show.
        std::ofstream big(dir / "src" / "track.mp3", std::ios::binary);
        // The product alone repeats every 256 bytes, which would make all 2048-byte blocks alike.
        // Adding i / 4096 shifts the pattern by one after every two blocks, so data that lands at
        // a wrong address shows too. The product may wrap, which leaves its low byte unchanged.
        for (uint32_t i = 0; i < 1500000; ++i) big.put(char((i * 7919u + i / 4096) & 0xFF));
        // Closed here so that the data is flushed before xorriso reads the directory.
        big.close();
        std::ofstream(dir / "src" / "notes.txt") << "simulated recorder\n";
        image = (dir / "image.iso").string();
        ASSERT_EQ(shell("xorriso -as mkisofs -quiet -V PEER -o " + image + " " + (dir / "src").string()).status, 0);
        disc = (dir / "d.disc").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    Result velmora(const std::string& args) { return shell(std::string(VELMORA_CLI) + " " + args); }
    // Options for the simulator go before the double dash, and everything after it is the command
    // to run.
    Result simRun(const std::string& command, const std::string& options = "") {
        return velmora("sim run " + disc + " " + options + " -- " + command);
    }
    // A failed assertion in here returns from this helper only; the calling test is marked as
    // failed but goes on.
    void newDisc(const std::string& options = "") { ASSERT_EQ(velmora("sim new --force " + disc + " " + options).status, 0); }
    int32_t imageBlocks() const { return int32_t(fs::file_size(image) / 2048); }

    fs::path dir;
    std::string image, disc;
};

TEST_F(PeerTest, CdrskinTaoMultiSession) {
    newDisc();
    Result burn = simRun("cdrskin -v dev=/dev/sr0 -tao -multi " + image);
    ASSERT_EQ(burn.status, 0) << burn.output;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data. The
    // image is a prefix of the data file, because the track starts at block 0.
    EXPECT_TRUE(readFile(disc, fs::file_size(image)) == readFile(image));

    DiscState s = loadDiscState(disc);
    ASSERT_EQ(s.closedSessions(), 1);
    ASSERT_EQ(s.tracks.size(), 1u);
    // 3 is the multi-session value that allows another session, which -multi asks for.
    EXPECT_EQ(s.sessions[0].multiSession, 3);
    // A track has at least 300 blocks, and 2 run-out blocks follow. The MP3 alone takes 733
    // blocks, so here the image size decides.
    EXPECT_EQ(s.tracks[0].size, std::max(imageBlocks(), 300) + 2);
    // After the first session, 6750 blocks of lead-out, 4500 of lead-in and 150 of pregap come
    // before the next writable block: 11400 together.
    int32_t leadOut = s.tracks[0].size, nwa = leadOut + 11400;
    EXPECT_EQ(s.nextWritableAddress(), nwa);

    Result toc = simRun("cdrskin dev=/dev/sr0 -toc");
    EXPECT_TRUE(toc.has("track:   1 lba:         0")) << toc.output;
    // The tool right-aligns the address in ten columns, so a four-digit lead-out gets six spaces
    // in front.
    EXPECT_TRUE(toc.has("track:lout lba:" + std::string(10 - std::to_string(leadOut).size(), ' ') +
                        std::to_string(leadOut)))
        << toc.output;
    Result atip = simRun("cdrskin dev=/dev/sr0 -atip");
    // Lead-in times count back from 100 minutes: 97:26:66 is frame 438516, and less 450150 that is
    // -11634.
    EXPECT_TRUE(atip.has("ATIP start of lead in:  -11634 (97:26/66)")) << atip.output;
    EXPECT_TRUE(atip.has("ATIP start of lead out: 359849 (79:59/74)")) << atip.output;
    EXPECT_TRUE(atip.has("Is not erasable")) << atip.output;
    Result minfo = simRun("cdrskin dev=/dev/sr0 -minfo");
    EXPECT_TRUE(minfo.has("incomplete/appendable")) << minfo.output;
    // One closed session and the empty one that the next burn will fill.
    EXPECT_TRUE(minfo.has("number of sessions:       2")) << minfo.output;
    EXPECT_TRUE(minfo.has("Next writable address:              " + std::to_string(nwa))) << minfo.output;
    EXPECT_TRUE(minfo.has("Remaining writable size:            " + std::to_string(359849 - nwa))) << minfo.output;

    // A second session lands at the next writable address.
    ASSERT_EQ(simRun("cdrskin -v dev=/dev/sr0 -tao -multi " + image).status, 0);
    s = loadDiscState(disc);
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_EQ(s.tracks[1].start, nwa);
    std::string second = readFile(disc).substr(size_t(nwa) * 2048, fs::file_size(image));
    EXPECT_TRUE(second == readFile(image));
}

TEST_F(PeerTest, CdrskinFinalizesAndThenRefusesToWrite) {
    newDisc("--minutes 74 --lead-in 97:24:01");
    // Without -multi the burn finalizes the disc.
    ASSERT_EQ(simRun("cdrskin -v dev=/dev/sr0 -tao " + image).status, 0);
    DiscState s = loadDiscState(disc);
    EXPECT_TRUE(s.finalized);
    Result minfo = simRun("cdrskin dev=/dev/sr0 -minfo");
    EXPECT_TRUE(minfo.has("disk status:              complete")) << minfo.output;
    Result atip = simRun("cdrskin dev=/dev/sr0 -atip");
    // 74:43:01 is frame 336226, less the 150 frames before address 0.
    EXPECT_TRUE(atip.has("ATIP start of lead out: 336076 (74:43/01)")) << atip.output;
    Result again = simRun("cdrskin -v dev=/dev/sr0 -tao " + image);
    EXPECT_NE(again.status, 0) << again.output;
    // The refused burn must also leave the records as they were, not just return an error.
    EXPECT_EQ(loadDiscState(disc).tracks.size(), 1u);
}

TEST_F(PeerTest, XorrisoSessionsReadBack) {
    newDisc();
    ASSERT_EQ(simRun("xorriso -outdev /dev/sr0 -map " + (dir / "src").string() + " /first -commit").status, 0);
    // With -dev the existing session is loaded first, so the new one holds the files of both.
    ASSERT_EQ(simRun("xorriso -dev /dev/sr0 -map " + (dir / "src" / "notes.txt").string() +
                     " /second/notes.txt -commit").status, 0);
    DiscState s = loadDiscState(disc);
    EXPECT_EQ(s.closedSessions(), 2);
    Result list = simRun("xorriso -indev /dev/sr0 -toc -find / -type f");
    EXPECT_TRUE(list.has("'/first/track.mp3'")) << list.output;
    EXPECT_TRUE(list.has("'/second/notes.txt'")) << list.output;
    EXPECT_TRUE(list.has("ISO session  :   2 ,     " + std::to_string(s.tracks[1].start))) << list.output;
    std::string out = (dir / "out.mp3").string();
    // xorriso does not extract files to the local filesystem until osirrox is turned on.
    ASSERT_EQ(simRun("xorriso -osirrox on -indev /dev/sr0 -extract /first/track.mp3 " + out).status, 0);
    EXPECT_TRUE(readFile(out) == readFile((dir / "src" / "track.mp3").string()));
    // The data file of the first session is itself an ISO image.
    Result direct = shell("xorriso -indev " + disc + " -find / -type f");
    EXPECT_TRUE(direct.has("'/first/track.mp3'")) << direct.output;
}

TEST_F(PeerTest, DummyBurnLeavesTheDiscBlank) {
    newDisc();
    Result burn = simRun("cdrskin -v dev=/dev/sr0 -tao -dummy " + image);
    ASSERT_EQ(burn.status, 0) << burn.output;
    EXPECT_TRUE(loadDiscState(disc).blank());
    // The tool reports success, so the empty data file is what shows that no block was stored.
    EXPECT_EQ(fs::file_size(disc), 0u);
}

TEST_F(PeerTest, CdrskinBlanksACdRw) {
    newDisc("--cdrw");
    ASSERT_EQ(simRun("cdrskin -v dev=/dev/sr0 -tao " + image).status, 0);
    EXPECT_TRUE(loadDiscState(disc).finalized);
    Result blank = simRun("cdrskin -v dev=/dev/sr0 blank=fast");
    ASSERT_EQ(blank.status, 0) << blank.output;
    EXPECT_TRUE(loadDiscState(disc).blank());
    EXPECT_TRUE(simRun("cdrskin dev=/dev/sr0 -atip").has("Is erasable"));
}

TEST_F(PeerTest, WriteErrorFailsTheBurn) {
    newDisc();
    // The image is longer than 300 blocks, so the burn is sure to reach the faulty one.
    Result burn = simRun("cdrskin -v dev=/dev/sr0 -tao -multi " + image, "--fault write-error:block=300");
    EXPECT_NE(burn.status, 0) << burn.output;
    EXPECT_TRUE(burn.has("[3 0C 00]")) << burn.output;  // the tool reports the drive's write error
}

TEST_F(PeerTest, BlockDeviceAndSysfsView) {
    newDisc();
    ASSERT_EQ(simRun("cdrskin dev=/dev/sr0 -tao " + image).status, 0);
    std::string out = (dir / "read.iso").string();
    // The count stops dd at the end of the image; the track itself goes on with its run-out
    // blocks.
    Result dd = simRun("dd if=/dev/sr0 of=" + out + " bs=2048 count=" + std::to_string(imageBlocks()));
    ASSERT_EQ(dd.status, 0) << dd.output;
    EXPECT_TRUE(readFile(out) == readFile(image));
    // Type 5 is a CD-ROM device. stat prints the major number in hex, so b:0 is 11:0, the numbers
    // of the first sr device.
    Result view = simRun("sh -c 'ls /sys/class/block; cat /sys/class/block/sr0/device/type; stat -L -c %F:%t:%T /dev/sr0'");
    EXPECT_TRUE(view.has("sr0\n")) << view.output;
    EXPECT_TRUE(view.has("5\n")) << view.output;
    EXPECT_TRUE(view.has("block special file:b:0")) << view.output;
    // Another device path, and the command's exit status passes through.
    EXPECT_EQ(simRun("sh -c 'test -b /dev/sr3 && exit 7'", "--device /dev/sr3").status, 7);
}

}  // namespace
}  // namespace velmora::sim::test
