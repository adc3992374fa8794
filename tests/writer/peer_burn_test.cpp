// Velmora's sessions among a peer's: xorriso appends to a disc Velmora left
// open, and Velmora appends to a disc xorriso left open. The peer drives the
// simulated recorder through the SG_IO shim (velmora sim run), and the last
// session is read back as a reader of a multi-session disc reads it.
#include <gtest/gtest.h>

#include "common/bytes.h"
#include "sim/command_log.h"
#include "tests/iso/support.h"
#include "tests/support/shell.h"
#include "tests/writer/burn_fixture.h"

namespace sim = velmora::sim;
namespace writer = velmora::writer;
using velmora::iso::test::readAll;
using velmora::iso::test::shellQuoted;
using velmora::testing::expectSessionHolds;
using velmora::testing::ShellResult;

namespace {

class PeerSessions : public velmora::testing::BurnTest {
protected:
    void SetUp() override {
        if (!velmora::iso::test::haveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
        BurnTest::SetUp();
        writer_->EjectAfterWrite(false);
    }
    // `command` with /dev/sr0 holding the disc; the recorder of this process is let go first.
    ShellResult simRun(const std::string& command) {
        release();
        return velmora::testing::runShell(std::string(VELMORA_CLI) + " sim run " + shellQuoted(disc_) + " -- " + command);
    }
    // The files of the disc's last session as xorriso lists them, "name size" each.
    std::string lastSession() {
        ShellResult r = simRun("xorriso -indev /dev/sr0 -find / -type f -exec lsdl");
        EXPECT_EQ(0, r.status) << r.output;
        return r.output;
    }
};

}  // namespace

TEST_F(PeerSessions, EachAppendsToTheOthersDisc) {
    insert();
    const std::string ours = localFile("ours.mp3", 300000);
    ASSERT_EQ(writer::kResultSuccess, burn());
    const velmora::testing::DiscFile oursOnDisc = files_.back();

    // xorriso takes our session as the disc's file system and adds to it.
    const std::string peer = localFile("peer.txt", 7000, false);
    ShellResult r = simRun("xorriso -dev /dev/sr0 -map " + shellQuoted(peer) + " /peer.txt -commit");
    ASSERT_EQ(0, r.status) << r.output;
    std::string listing = lastSession();
    EXPECT_NE(std::string::npos, listing.find("'/ours.mp3'")) << listing;
    EXPECT_NE(std::string::npos, listing.find("'/peer.txt'")) << listing;
    const std::string out = (dir_ / "extracted").string();
    r = simRun("xorriso -osirrox on -indev /dev/sr0 -extract /ours.mp3 " + shellQuoted(out));
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(readAll(out) == oursOnDisc.bytes);

    // Now Velmora adds a session after the peer's, at the address the drive gives.
    reopen();
    image_->ClearDirsFiles();
    files_.clear();
    localFile("later.mp3", 5 * 1024 * 1024 + 3);
    ASSERT_EQ(writer::kResultSuccess, burn());
    ASSERT_EQ(3, drive_->disc().closedSessions());
    const int32_t start = drive_->disc().tracks.back().start;
    EXPECT_EQ(uint32_t(start), velmora::bytes::getBe32(&commands(0x2A).front().cdbBytes[2]));
    release();
    expectSessionHolds(disc_, start, files_);
    listing = lastSession();
    EXPECT_NE(std::string::npos, listing.find("'/later.mp3'")) << listing;
    EXPECT_EQ(std::string::npos, listing.find("'/peer.txt'")) << listing;  // earlier sessions are not imported
    r = simRun("xorriso -indev /dev/sr0 -toc");
    EXPECT_NE(std::string::npos, r.output.find("ISO session  :   3 ," + std::string(10 - std::to_string(start).size(), ' ') +
                                                   std::to_string(start)))
        << r.output;
}
