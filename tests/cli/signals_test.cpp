// velmora burn stopped from outside, as a person or the system stops it: SIGINT
// or SIGTERM at any moment stops it cleanly; SIGKILL leaves a disc that the next
// velmora info and velmora burn explain, and that velmora close-session closes.
// The burn goes through the SG_IO shim onto a recorder paced at 40 times 4x.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "sim/disc.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

class BurnStopped : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tmp_);
        std::mt19937 random(7);
        std::string content(10'000'000, '\0');
        for (char& c : content) c = char(random());
        std::ofstream(file_, std::ios::binary) << content;
    }
    ShellResult velmora(const std::string& args) {
        return runShell("TMPDIR=" + tmp_ + " " + std::string(VELMORA_CLI) + " " + args);
    }
    // Starts the burn, waits until its output shows `when` (or `delay` seconds with an
    // empty `when`), then sends `signal` to the burn; its output and exit status.
    ShellResult burnStoppedBy(const std::string& signal, const std::string& when, const std::string& fault = {}) {
        const std::string out = dir_.file("burn.out");
        const std::string wait =
            "n=0; until grep -q '" + when + "' " + out + " || [ $n -gt 500 ]; do sleep 0.01; n=$((n+1)); done";
        const std::string faults = fault.empty() ? "" : " --fault " + fault;
        const std::string script = "TMPDIR=" + tmp_ + " " + VELMORA_CLI + " sim run " + disc_ + faults +
                                   " --speed-factor 40 -- " +
                                   VELMORA_CLI + " burn -s 4x -d /dev/sr0 '" + file_ + "' >" + out + " 2>&1 & pid=$!; " +
                                   wait + "; pkill -" + signal + " -P $pid; wait $pid; status=$?; cat " + out +
                                   "; exit $status";
        return runShell(script);
    }
    std::string show() { return velmora("sim show " + disc_).output; }

    TempDir dir_{"signals"};
    std::string tmp_ = dir_.file("tmp");
    std::string file_ = dir_.file("track.mp3");
    std::string disc_ = dir_.file("d.disc");
};

// Whenever the signal comes, the burn ends on its own: no track or session left open,
// nothing left in TMPDIR, and the disc takes the next burn. Before the burn (the drive
// is becoming ready) nothing is written; during the write the session is
// closed with what was sent; while the disc is closed the burn ends as it would.
// (Four TEST UNIT READY answers of "becoming ready" hold the check for two seconds.)
TEST_F(BurnStopped, SigintOrSigtermAtAnyMomentStopsCleanly) {
    struct Case {
        const char* signal;
        const char* when;
        const char* fault;
        int status;
        const char* says;
    };
    for (const Case& c : {Case{"TERM", "checking", "not-ready:op=00,count=4", 1, "stopped before the burn: nothing was written"},
                          Case{"INT", "writing 10%", "", 1, "the session was closed with what was sent so far"},
                          Case{"TERM", "writing 60%", "", 1, "the session was closed with what was sent so far"},
                          Case{"INT", "closing the track", "", 0, "burnt 1 file ("}}) {
        SCOPED_TRACE(std::string(c.signal) + " at " + c.when);
        sim::createDisc(disc_, {});
        const ShellResult r = burnStoppedBy(c.signal, c.when, c.fault);
        EXPECT_EQ(c.status, r.status) << r.output;
        EXPECT_TRUE(r.has(c.says)) << r.output;
        const std::string state = show();
        EXPECT_FALSE(state.find("session open") != std::string::npos || state.find("being written") != std::string::npos)
            << state;
        EXPECT_TRUE(fs::is_empty(tmp_)) << "left in TMPDIR";
        const ShellResult next = velmora("burn --no-eject -d sim:" + disc_ + " '" + file_ + "'");
        EXPECT_EQ(0, next.status) << next.output;
    }
}

// SIGKILL while writing or closing: the disc is left with its track or its session open,
// velmora info and velmora burn say so, velmora close-session closes it, and a burn follows.
TEST_F(BurnStopped, SigkillLeavesADiscThatIsExplainedAndClosed) {
    struct Case {
        const char* when;
        const char* leftOpen;
    };
    for (const Case& c : {Case{"writing 20%", "track 1 was left open while it was written"},
                          Case{"closing the track", "track 1 was written but its session never closed"}}) {
        SCOPED_TRACE(c.when);
        sim::createDisc(disc_, {});
        burnStoppedBy("KILL", c.when);
        const ShellResult info = velmora("info sim:" + disc_);
        EXPECT_TRUE(info.has("left open     " + std::string(c.leftOpen))) << info.output;
        ShellResult burn = velmora("burn -d sim:" + disc_ + " '" + file_ + "'");
        EXPECT_EQ(3, burn.status) << burn.output;
        EXPECT_TRUE(burn.has(c.leftOpen)) << burn.output;
        EXPECT_TRUE(burn.has("velmora close-session sim:" + disc_ + " closes it")) << burn.output;
        const ShellResult closed = velmora("close-session sim:" + disc_);
        EXPECT_EQ(0, closed.status) << closed.output;
        EXPECT_TRUE(closed.has("the session is closed; the disc takes further sessions")) << closed.output;
        EXPECT_TRUE(show().find("sessions:    1 closed") != std::string::npos) << show();
        burn = velmora("burn --no-eject -d sim:" + disc_ + " '" + file_ + "'");
        EXPECT_EQ(0, burn.status) << burn.output;
        EXPECT_TRUE(show().find("sessions:    2 closed") != std::string::npos) << show();
    }
    // Nothing to close: said, with exit status 3.
    const ShellResult again = velmora("close-session --finalize sim:" + disc_);
    EXPECT_EQ(3, again.status) << again.output;
    EXPECT_TRUE(again.has("has no open session to close")) << again.output;
}

// Ctrl-C during a burn onto two drives stops both, each as a single burn stops: the table says
// "stopped" for each, and neither disc keeps a track or session open.
TEST_F(BurnStopped, SigintStopsEveryDriveOfABurnOntoSeveral) {
    const std::string second = dir_.file("second.disc"), out = dir_.file("burn.out");
    sim::createDisc(disc_, {});
    sim::createDisc(second, {});
    const std::string script =
        "TMPDIR=" + tmp_ + " " + VELMORA_CLI + " sim run " + disc_ + " --disc " + second + " --speed-factor 40 -- " +
        VELMORA_CLI + " burn -s 4x -d /dev/sr0 -d /dev/sr1 '" + file_ + "' >" + out + " 2>&1 & pid=$!; " +
        "n=0; until grep -q 'writing  *[1-9]0%' " + out + " || [ $n -gt 500 ]; do sleep 0.01; n=$((n+1)); done; " +
        "pkill -INT -P $pid; wait $pid; status=$?; cat " + out + "; exit $status";
    const ShellResult r = runShell(script);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_TRUE(r.has("stopping every drive")) << r.output;
    EXPECT_TRUE(r.has("D      stopped")) << r.output;
    EXPECT_TRUE(r.has("E      stopped")) << r.output;
    for (const std::string& d : {disc_, second}) {
        const std::string state = velmora("sim show " + d).output;
        EXPECT_EQ(std::string::npos, state.find("session open")) << state;
        EXPECT_EQ(std::string::npos, state.find("being written")) << state;
    }
    EXPECT_TRUE(fs::is_empty(tmp_)) << "left in TMPDIR";
}

}  // namespace
}  // namespace velmora::testing
