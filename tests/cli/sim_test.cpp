// velmora sim new/show/run from the command line.
#include <gtest/gtest.h>

#include "tests/support/shell.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/drive.h"

namespace velmora::sim::test {
namespace {

namespace fs = std::filesystem;

using Result = velmora::testing::ShellResult;

// Gives each test a folder of its own and the path of a disc inside it. SetUp makes no disc, so a
// test first runs "sim new" or works on a path where nothing stands yet.
class SimCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmora-simcli-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are used again in time. A d.disc left under the same folder name would make
        // the first "sim new" exit with 2, because an existing disc is kept unless --force is
        // given.
        fs::remove_all(dir);
        fs::create_directories(dir);
        disc = (dir / "d.disc").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // The arguments reach the shell as they stand, so a test can quote a nested command, and must
    // itself quote whatever the shell should leave alone.
    Result velmora(const std::string& args) {
        return velmora::testing::runShell(std::string(VELMORA_CLI) + " " + args);
    }

    fs::path dir;
    std::string disc;
};

TEST_F(SimCliTest, HelpForEachCommand) {
    EXPECT_TRUE(velmora("sim --help").has("Makes a simulated disc"));
    EXPECT_TRUE(velmora("sim new --help").has("--lead-in MM:SS:FF"));
    EXPECT_TRUE(velmora("sim show --help").has("next writable address"));
    Result run = velmora("sim run --help");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.has("write-error:block=N"));
    // A missing subcommand and an unknown one both count as usage errors, which exit with 2;
    // asking for help exits with 0.
    EXPECT_EQ(velmora("sim").status, 2);
    EXPECT_EQ(velmora("sim frobnicate").status, 2);
}

TEST_F(SimCliTest, NewAndShow) {
    ASSERT_EQ(velmora("sim new " + disc + " --cdrw --minutes 74 --lead-in 97:22:00").status, 0);
    Result show = velmora("sim show " + disc);
    EXPECT_EQ(show.status, 0);
    EXPECT_TRUE(show.has("kind:        cd-rw")) << show.output;
    EXPECT_TRUE(show.has("lead-in 97:22:00, last lead-out 74:43:01")) << show.output;
    // The free blocks follow from the last lead-out: 74:43:01 is (74 * 60 + 43) * 75 + 1 = 336226
    // frames, less the 150 frames that come before block 0, which gives 336076.
    EXPECT_TRUE(show.has("free blocks: 336076")) << show.output;
    EXPECT_TRUE(velmora("sim show --json " + disc).has("\"state\": \"blank\""));
    // An existing disc is kept unless --force.
    Result again = velmora("sim new " + disc);
    EXPECT_EQ(again.status, 2);
    EXPECT_TRUE(again.has("exists; use --force")) << again.output;
    // From here on --force replaces the disc made above. The options now stand before the path,
    // while the first call put them after it, so both orders have to parse.
    EXPECT_EQ(velmora("sim new --force --no-disc " + disc).status, 0);
    EXPECT_TRUE(velmora("sim show " + disc).has("state:       no disc"));
    EXPECT_EQ(velmora("sim new --force --tray-open " + disc).status, 0);
    EXPECT_TRUE(velmora("sim show " + disc).has("tray:        open"));
}

TEST_F(SimCliTest, PressedDiscsFromAnImage) {
    std::string image = (dir / "c.iso").string();
    // The image is plain filler without a file system. Its length is what shows up later: 81920
    // bytes at 2048 a block make the track of size 40.
    std::ofstream(image, std::ios::binary) << std::string(40 * 2048, 'x');
    ASSERT_EQ(velmora("sim new " + disc + " --rom " + image).status, 0);
    Result show = velmora("sim show " + disc);
    EXPECT_TRUE(show.has("kind:        cd-rom")) << show.output;
    EXPECT_TRUE(show.has("track 1: session 1, start 0, size 40")) << show.output;
    ASSERT_EQ(velmora("sim new --force " + disc + " --dvd --dvd-book +rw").status, 0);
    EXPECT_TRUE(velmora("sim show " + disc).has("kind:        dvd"));
}

TEST_F(SimCliTest, UsageErrorsNameTheProblem) {
    // Each row pairs options that must be refused with a piece of the message that tells the user
    // why. For example, 12:00 has two fields where MM:SS:FF needs three, and 79:00:00 is well
    // formed but lies before minute 90.
    struct { const char* args; const char* text; } rows[] = {
        {"--minutes 75", "--minutes must be 74, 80 or 90"},
        {"--lead-in 12:00", "--lead-in must be MM:SS:FF"},
        {"--lead-in 79:00:00", "minute 90 or later"},
        {"--cdrw --dvd", "exclude each other"},
        {"--dvd --dvd-book lp", "unknown DVD book type"},
        {"--fault explode", "fault rule 'explode'"},
    };
    for (auto row : rows) {
        // With --force a disc already standing at the path can't be the reason for the refusal, so
        // the options under test have to be.
        Result r = velmora("sim new --force " + disc + " " + row.args);
        EXPECT_NE(r.status, 0) << row.args;
        EXPECT_TRUE(r.has(row.text)) << row.args << ": " << r.output;
    }
}

TEST_F(SimCliTest, BrokenOrMissingStateIsNamed) {
    ASSERT_EQ(velmora("sim new " + disc).status, 0);
    // The state is kept beside the data file under the added suffix .json. Opening it for writing
    // empties it first, and the new text stops after a key, so it can't be parsed.
    std::ofstream(disc + ".json") << "{\"format\": 1, \"kind\":";
    Result show = velmora("sim show " + disc);
    EXPECT_EQ(show.status, 1);
    EXPECT_TRUE(show.has(disc + ".json")) << show.output;
    // The command "true" would exit with 0, so the 1 comes from velmora, which has to read the
    // state before the run can succeed. A broken state gives 1, while a disc that isn't there
    // gives 3 below.
    Result run = velmora("sim run " + disc + " -- true");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.has(disc + ".json")) << run.output;
    Result missing = velmora("sim show " + (dir / "none.disc").string());
    EXPECT_TRUE(missing.has("none.disc.json")) << missing.output;
    EXPECT_TRUE(missing.has("there is no simulated disc")) << missing.output;
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(velmora("sim run " + (dir / "none.disc").string() + " -- true").status, 3);
}

TEST_F(SimCliTest, RunPassesTheExitStatusAndChecksItsOptions) {
    ASSERT_EQ(velmora("sim new " + disc).status, 0);
    EXPECT_EQ(velmora("sim run " + disc + " -- sh -c 'exit 5'").status, 5);
    EXPECT_EQ(velmora("sim run " + disc).status, 2);
    EXPECT_EQ(velmora("sim run " + disc + " --speed-factor fast -- true").status, 2);
    Result fault = velmora("sim run " + disc + " --fault write-error -- true");
    EXPECT_NE(fault.status, 0);
    EXPECT_TRUE(fault.has("needs block=N")) << fault.output;
    // The single quotes keep the outer shell from expanding the two variables. The inner sh
    // expands them, so the output shows what "sim run" put into the environment of its command.
    Result env = velmora("sim run " + disc + " --device /dev/sr1 -- sh -c 'echo $VELMORA_SIM_DEVICE $VELMORA_SIM_DISC'");
    EXPECT_TRUE(env.has("/dev/sr1 " + disc)) << env.output;
}

// While a recorder writes a track, show gives the disc as last saved and says so; a disc
// whose data file lost blocks its state records is refused with both sizes.
TEST_F(SimCliTest, ShowDuringABurnAndOfACutDisc) {
    ASSERT_EQ(velmora("sim new " + disc).status, 0);
    {
        // This drive lives in the test's own process, while each velmora call below is another
        // process that sees just what has been saved to disk. The enclosing block destroys the
        // drive before the closed disc is looked at.
        std::unique_ptr<Drive> writer = openDrive(disc);
        // The lengths have to agree: an 8-byte header, 2 bytes that open the page and its 0x32 =
        // 50 further bytes make 60, the length the command gives. page[1] is 58 because it doesn't
        // count the bytes up to and including itself.
        std::vector<uint8_t> page(60, 0);
        page[1] = 58, page[8] = 0x05, page[9] = 0x32, page[10] = 0x41, page[11] = 0xC4, page[12] = 0x08;
        writer->execute(std::vector<uint8_t>{0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, DataDirection::ToDevice, page, 0);
        std::vector<uint8_t> blocks(20 * 2048, 0x33);
        ASSERT_EQ(writer->execute(std::vector<uint8_t>{0x2A, 0, 0, 0, 0, 0, 0, 0, 20, 0}, DataDirection::ToDevice,
                                  blocks, 0).status, 0);
        Result show = velmora("sim show " + disc);
        // As saved when the track opened: a track being written from block 0.
        EXPECT_TRUE(show.has("state:       track being written")) << show.output;
        EXPECT_TRUE(show.has("note:        a recorder is writing a track on this disc")) << show.output;
        EXPECT_TRUE(velmora("sim show --json " + disc).has("\"beingWritten\": true"));
        Result info = velmora("info sim:" + disc);
        EXPECT_EQ(info.status, 0) << info.output;
        EXPECT_TRUE(info.has("state         appendable, last session incomplete")) << info.output;
        EXPECT_TRUE(info.has("note          a recorder is writing a track on this disc")) << info.output;
        // This command ends the track but not the session, which is why the disc shows "session
        // open" afterwards and the note about a recorder is gone.
        ASSERT_EQ(writer->execute(std::vector<uint8_t>{0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, {}, 0)
                      .status, 0);
    }
    Result closed = velmora("sim show " + disc);
    EXPECT_TRUE(closed.has("state:       session open")) << closed.output;
    EXPECT_FALSE(closed.has("note:")) << closed.output;
    // Just 20 blocks were sent, yet the state of the closed track records 300, or 300 * 2048 =
    // 614400 bytes. Cutting the data file to 10 blocks leaves 20480 bytes, so the two sizes in the
    // message can't be mixed up.
    fs::resize_file(disc, 10 * 2048);
    Result cut = velmora("sim show " + disc);
    EXPECT_NE(cut.status, 0);
    EXPECT_TRUE(cut.has("holds 20480 bytes, but its state")) << cut.output;
    EXPECT_TRUE(cut.has("records 300 blocks (614400 bytes)")) << cut.output;
    Result info = velmora("info sim:" + disc);
    EXPECT_NE(info.status, 0);
    EXPECT_TRUE(info.has("holds 20480 bytes")) << info.output;
}

TEST_F(SimCliTest, RunWritesTheCommandLog) {
    // The log needs a real program that sends commands to a drive, so without cdrskin the test is
    // skipped instead of failing.
    if (std::system("command -v cdrskin >/dev/null") != 0) GTEST_SKIP() << "cdrskin is not installed";
    ASSERT_EQ(velmora("sim new " + disc).status, 0);
    std::string log = (dir / "commands.log").string();
    ASSERT_EQ(velmora("sim run " + disc + " --log " + log + " -- cdrskin dev=/dev/sr0 -atip").status, 0);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("12 00 00 00 "), std::string::npos) << text;  // INQUIRY
    EXPECT_NE(text.find("43 02 04 "), std::string::npos) << text;     // READ TOC, ATIP
}

}  // namespace
}  // namespace velmora::sim::test
