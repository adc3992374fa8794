// velmora blank and velmora burn --blank as a user runs them on simulated recorders, the
// blanked disc read by velmora and by a peer burner through the SG_IO shim.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sim/disc.h"
#include "sim/faults.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

// Each command runs through the shell as a process of its own, so what one step leaves for the
// next has to be in the disc file. Each test gets its own temporary folder.
class BlankCommand : public ::testing::Test {
protected:
    // The arguments are pasted into a shell line as they are, so callers put the quotes around
    // file names themselves.
    ShellResult velmora(const std::string& args) { return runShell(std::string(VELMORA_CLI) + " " + args); }
    // Makes a new disc in the test's folder and returns its path. The fault rules are text for
    // parseFaultRules; the tests here leave them empty, and the one that needs a fault passes it
    // to sim run instead.
    std::string disc(const std::string& name, sim::MediumKind kind, const std::string& faults = {}) {
        const std::string path = dir_.file(name);
        sim::DiscSpec spec;
        spec.kind = kind;
        spec.faults = sim::parseFaultRules(faults);
        sim::createDisc(path, spec);
        return path;
    }
    std::string file(const std::string& name) {
        // The content is the first letter of the name repeated 100000 times, so a.mp3 is all 'a'
        // and no real audio. The temporary stream closes at the end of this statement, so the file
        // is complete before a command reads it.
        std::ofstream(dir_.file(name), std::ios::binary) << std::string(100000, name[0]);
        return dir_.file(name);
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the later steps
    // still run. Passing options replaces the default --no-eject rather than adding to it.
    void burn(const std::string& d, const std::string& name, const std::string& options = "--no-eject") {
        const ShellResult r = velmora("burn -d sim:" + d + " " + options + " '" + file(name) + "'");
        ASSERT_EQ(0, r.status) << r.output;
    }

    TempDir dir_{"blank-cli"};
};

TEST_F(BlankCommand, TwoSessionsQuickBlankedReadAsBlankToVelmoraAndAPeer) {
    const std::string d = disc("rw.disc", sim::MediumKind::CdRw);
    burn(d, "a.mp3");
    burn(d, "b.mp3");
    // Confirms that there are two sessions to remove; without this, the blank state checked below
    // could be that of a disc never written.
    ASSERT_TRUE(velmora("sim show " + d).has("sessions:    2 closed"));
    const ShellResult r = velmora("blank -d sim:" + d);
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("blanked the CD-RW in drive")) << r.output;
    // The blank state is checked from three sides: the simulator's own report, velmora reading
    // through the drive, and cdrskin through the shim.
    EXPECT_TRUE(velmora("sim show " + d).has("state:       blank"));
    EXPECT_TRUE(velmora("info sim:" + d).has("state         blank"));
    const ShellResult minfo = velmora("sim run " + d + " -- cdrskin dev=/dev/sr0 -minfo");
    EXPECT_TRUE(minfo.has("disk status:              empty")) << minfo.output;
    // A peer's blank of a disc velmora wrote, and velmora's full blank after it, both still work.
    burn(d, "c.mp3");
    // A burn comes before each further blank, so every blank starts from a written disc, and the
    // burn itself shows that the previous blank left the disc writable.
    EXPECT_EQ(0, velmora("sim run " + d + " -- cdrskin -v dev=/dev/sr0 blank=fast").status);
    EXPECT_TRUE(velmora("sim show " + d).has("state:       blank"));
    burn(d, "d.mp3");
    EXPECT_EQ(0, velmora("blank --full -d sim:" + d).status);
    EXPECT_TRUE(velmora("sim show " + d).has("state:       blank"));
    burn(d, "e.mp3");
    EXPECT_EQ(0, velmora("sim run " + d + " -- cdrskin -v dev=/dev/sr0 blank=all").status);
    EXPECT_TRUE(velmora("sim show " + d).has("state:       blank"));
}

TEST_F(BlankCommand, BurnBlanksACdRwFirstAndRefusesACdR) {
    const std::string rw = disc("rw.disc", sim::MediumKind::CdRw);
    burn(rw, "a.mp3");
    ShellResult r = velmora("burn --blank --no-eject -d sim:" + rw + " '" + file("b.mp3") + "'");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("blanked the CD-RW")) << r.output;
    // One session tells a blank followed by a burn from a burn that merely appended, which would
    // give two.
    EXPECT_TRUE(velmora("sim show " + rw).has("sessions:    1 closed"));
    // bsdtar reads the disc's data file directly, without a simulated drive, so the listing does
    // not depend on velmora's own reading.
    const ShellResult listed = runShell("bsdtar -tf '" + rw + "'");
    EXPECT_TRUE(listed.has("b.mp3")) << listed.output;
    EXPECT_FALSE(listed.has("a.mp3")) << listed.output;

    // A CD-R with data is refused before anything is written, with the reason.
    const std::string r1 = disc("r.disc", sim::MediumKind::CdR);
    burn(r1, "a.mp3");
    r = velmora("burn --blank -d sim:" + r1 + " '" + file("b.mp3") + "'");
    EXPECT_EQ(3, r.status) << r.output;
    EXPECT_TRUE(r.has("is a CD-R, which is written once and cannot be blanked")) << r.output;
    // The count is still that of the first burn, so the refused command added no session.
    EXPECT_TRUE(velmora("sim show " + r1).has("sessions:    1 closed"));
    // A blank disc needs no blank.
    const std::string r2 = disc("r2.disc", sim::MediumKind::CdR);
    // The same option that was refused for the written CD-R succeeds here: an empty disc has
    // nothing to erase, so it does not matter that its kind cannot be blanked.
    r = velmora("burn --blank -d sim:" + r2 + " '" + file("b.mp3") + "'");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("holds a blank disc: nothing to blank")) << r.output;
}

TEST_F(BlankCommand, ABlankCutShortIsToldAndTheNextBlankMendsIt) {
    const std::string d = disc("rw.disc", sim::MediumKind::CdRw);
    burn(d, "a.mp3");
    // The fault is given to this sim run alone; the later commands open the same disc without it,
    // so the second blank can finish.
    ShellResult r = velmora("sim run " + d + " --fault blank-interrupted -- " + VELMORA_CLI + " blank -d /dev/sr0");
    // Status 1 marks a blank that started and broke off, while the burn below is turned away
    // beforehand with status 3.
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_TRUE(r.has("stopped blanking")) << r.output;
    EXPECT_TRUE(r.has("blank it again")) << r.output;
    r = velmora("burn -d sim:" + d + " '" + file("b.mp3") + "'");
    EXPECT_EQ(3, r.status) << r.output;
    EXPECT_TRUE(r.has("a blank of it did not finish")) << r.output;
    r = velmora("blank -d sim:" + d);
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(velmora("sim show " + d).has("state:       blank"));
    burn(d, "c.mp3");
}

// A blank whose velmora is stopped part way (SIGINT: it says it stops watching; SIGKILL) on a
// paced recorder, which goes with its process as a drive that lost power: the disc needs a blank,
// velmora info and velmora burn say so, and the next blank makes it new.
TEST_F(BlankCommand, AStoppedBlankLeavesADiscTheNextBlankMends) {
    for (const char* signal : {"INT", "KILL"}) {
        SCOPED_TRACE(signal);
        // The signal's name goes into the file name, so each round starts with a fresh disc and
        // not the one mended in the round before.
        const std::string d = disc(std::string(signal) + ".disc", sim::MediumKind::CdRw);
        burn(d, "a.mp3");
        const std::string out = dir_.file("blank.out");
        // Starts the blank in the background and polls its output every 10 ms until the first
        // progress line appears, giving up after about ten seconds. The signal goes to the
        // children of sim run, not to sim run itself, so the blanking velmora is the one stopped.
        // The script then exits with the status that wait collected, after printing the output for
        // the checks below.
        const std::string script = std::string(VELMORA_CLI) + " sim run " + d + " --speed-factor 2 -- " +
                                   VELMORA_CLI + " blank -d /dev/sr0 >" + out + " 2>&1 & pid=$!; n=0; until grep -q " +
                                   "'blanking 0%' " + out + " || [ $n -gt 1000 ]; do sleep 0.01; n=$((n+1)); done; " +
                                   "pkill -" + signal + " -P $pid; wait $pid; status=$?; cat " + out + "; exit $status";
        const ShellResult r = runShell(script);
        EXPECT_NE(0, r.status) << r.output;
        // SIGKILL cannot be caught, so only the SIGINT round can expect a parting message.
        if (std::string(signal) == "INT") {
            EXPECT_TRUE(r.has("stopped watching")) << r.output;
        }
        // The stopped process is gone by now, so this new one can know of the unfinished blank
        // only from what the disc file kept.
        EXPECT_TRUE(velmora("info sim:" + d).has("needed: a blank of this CD-RW did not finish"));
        const ShellResult refused = velmora("burn -d sim:" + d + " '" + file("b.mp3") + "'");
        EXPECT_EQ(3, refused.status) << refused.output;
        EXPECT_TRUE(refused.has("a blank of it did not finish")) << refused.output;
        ASSERT_EQ(0, velmora("blank -d sim:" + d).status);
        burn(d, "c.mp3");
    }
}

TEST_F(BlankCommand, NothingToBlankIsSaid) {
    // The disc file exists but describes a drive without a medium, so this exercises the empty
    // drive and not a source that fails to load.
    const ShellResult r = velmora("blank -d sim:" + disc("none.disc", sim::MediumKind::None));
    EXPECT_EQ(3, r.status) << r.output;
    EXPECT_TRUE(r.has("holds no disc")) << r.output;
}

}  // namespace
}  // namespace velmora::testing
