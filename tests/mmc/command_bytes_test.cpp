// Command blocks and transfer parameters of every MMC command, as built
// before anything is sent.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/failure.h"
#include "mmc/mmc.h"

namespace mmc = velmora::mmc;
using velmora::Failure;

namespace {

// Compares the command blocks made by the mmc build functions byte for byte, without needing a
// drive. A table of finished commands comes first, then values that must raise an overflow, then
// the largest values that still fit, and last the parameter list for a write mode. Numbers wider
// than a byte are stored high byte first, so 7056 becomes 0x1B 0x90. In and Out are the direction
// codes expected in a command.
constexpr int32_t In = 8, Out = 16;

// One expected command. transfer is kept apart from the block because it can differ from the
// length written there.
struct Golden {
    const char* what;
    mmc::Command cmd;
    std::vector<uint8_t> cdb;
    int32_t transfer;
    int32_t direction;
    bool longWait;
    int32_t timeout;
};

// Copies the block into a vector, so a comparison covers its length (6, 10 or 12 bytes) as well as
// its contents.
std::vector<uint8_t> bytesOf(const mmc::Command& c) { return {c.bytes().begin(), c.bytes().end()}; }

}  // namespace

TEST(CommandBytes, EveryCommandBuildsItsBlockAndTransfer) {
    // The length argument does not mean the same everywhere. Mode sense and configuration put n
    // into the block but transfer n + 1 bytes: 512 gives 0x02 0x00 and 513. TOC and disc structure
    // transfer exactly n. For a write, n is the last index of the data, so 40959 transfers 40960
    // bytes and -1 transfers none. Speeds above 16 bits are cut to 0xFFFF instead of refused. In
    // the second mode sense, 0x85 is 0x80, which asks for default values, plus page 0x05.
    const std::vector<Golden> cases = {
        {"TEST UNIT READY", mmc::buildTestUnitReady(), {0, 0, 0, 0, 0, 0}, 0, In, false, 5},
        {"load", mmc::buildLoadMedium(), {0x1B, 0, 0, 0, 0x03, 0}, 0, In, false, 5},
        {"eject", mmc::buildEjectMedium(), {0x1B, 0, 0, 0, 0x02, 0}, 0, In, false, 5},
        {"prevent", mmc::buildPreventRemoval(), {0x1E, 0, 0, 0, 0x01, 0}, 0, In, false, 5},
        {"allow", mmc::buildAllowRemoval(), {0x1E, 0, 0, 0, 0x00, 0}, 0, In, false, 5},
        {"event status media n=8", mmc::buildGetEventStatus(0x10, 8),
         {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 0x08, 0}, 8, In, false, 5},
        {"mode sense 2Ah n=512", mmc::buildModeSense10(0x2A, 512, true, true),
         {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0x02, 0x00, 0}, 513, In, false, 5},
        {"mode sense defaults, block descriptors on", mmc::buildModeSense10(0x05, 60, false, false),
         {0x5A, 0x00, 0x85, 0, 0, 0, 0, 0x00, 0x3C, 0}, 61, In, false, 5},
        {"mode select 300 bytes", mmc::buildModeSelect10(300),
         {0x55, 0x10, 0, 0, 0, 0, 0, 0x01, 0x2C, 0}, 300, Out, true, 5},
        {"set speed 7056/65535", mmc::buildSetCDSpeed(7056, 65535, false),
         {0xBB, 0, 0x1B, 0x90, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 0, Out, false, 5},
        {"set speed 7056/65534 CAV", mmc::buildSetCDSpeed(7056, 65534, true),
         {0xBB, 0x01, 0x1B, 0x90, 0xFF, 0xFE, 0, 0, 0, 0, 0, 0}, 0, Out, false, 5},
        {"set speed above 16 bits", mmc::buildSetCDSpeed(100000, 70000, false),
         {0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 0, Out, false, 5},
        {"ATIP", mmc::buildReadTOC(4, true, 0, 28), {0x43, 0x02, 0x04, 0, 0, 0, 0, 0x00, 0x1C, 0}, 28, In, false, 5},
        {"TOC n=510", mmc::buildReadTOC(0, false, 1, 510),
         {0x43, 0x00, 0x00, 0, 0, 0, 0x01, 0x01, 0xFE, 0}, 510, In, false, 5},
        {"disc information", mmc::buildReadDiscInformation(30),
         {0x51, 0, 0, 0, 0, 0, 0, 0x00, 0x1E, 0}, 30, In, false, 10},
        {"track information by number", mmc::buildReadTrackInformation(1, 1, 35),
         {0x52, 0x01, 0, 0, 0, 0x01, 0, 0x00, 0x23, 0}, 35, In, false, 5},
        {"track information by address", mmc::buildReadTrackInformation(0, 0x01020304, 28),
         {0x52, 0x00, 0x01, 0x02, 0x03, 0x04, 0, 0x00, 0x1C, 0}, 28, In, false, 5},
        {"capacity", mmc::buildReadCapacity(), {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, In, false, 10},
        {"configuration n=15", mmc::buildGetConfiguration(0x1E, 2, 15),
         {0x46, 0x02, 0x00, 0x1E, 0, 0, 0, 0x00, 0x0F, 0}, 16, In, false, 10},
        {"configuration n=512", mmc::buildGetConfiguration(0, 2, 512),
         {0x46, 0x02, 0, 0, 0, 0, 0, 0x02, 0x00, 0}, 513, In, false, 10},
        {"disc structure n=2051", mmc::buildReadDiscStructure(0, 0, 0, 2051),
         {0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x03, 0, 0}, 2051, In, false, 10},
        {"disc structure fields", mmc::buildReadDiscStructure(0x0A0B0C0D, 1, 0x0E, 4),
         {0xAD, 0, 0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x0E, 0x00, 0x04, 0, 0}, 4, In, false, 10},
        {"write 20 blocks at 16", mmc::buildWrite10(16, 20, 40959),
         {0x2A, 0, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x14, 0}, 40960, Out, true, 5},
        {"write 300 blocks", mmc::buildWrite10(0, 300, 300 * 2048 - 1),
         {0x2A, 0, 0, 0, 0, 0, 0, 0x01, 0x2C, 0}, 300 * 2048, Out, true, 5},
        {"write no blocks", mmc::buildWrite10(5, 0, -1), {0x2A, 0, 0, 0, 0, 5, 0, 0, 0, 0}, 0, Out, true, 5},
        {"buffer capacity", mmc::buildReadBufferCapacity(12), {0x5C, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0}, 12, In, false, 5},
        {"synchronize cache", mmc::buildSynchronizeCache(), {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, Out, true, 5},
        {"close track 1", mmc::buildCloseTrackSession(mmc::kCloseTrack, 1),
         {0x5B, 0, 0x01, 0, 0, 0x01, 0, 0, 0, 0}, 0, Out, true, 5},
        {"close session", mmc::buildCloseTrackSession(mmc::kCloseSession, 0),
         {0x5B, 0, 0x02, 0, 0, 0x00, 0, 0, 0, 0}, 0, Out, true, 5},
        {"blank minimal, Immed", mmc::buildBlank(mmc::BlankType::Minimal), {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0, Out, false, 5},
        {"blank full, Immed", mmc::buildBlank(mmc::BlankType::Full), {0xA1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0,
         Out, false, 5},
        {"request sense", mmc::buildRequestSense(18), {0x03, 0, 0, 0, 18, 0}, 18, In, false, 5},
    };
    for (const Golden& g : cases) {
        SCOPED_TRACE(g.what);
        EXPECT_EQ(g.cdb, bytesOf(g.cmd));
        EXPECT_EQ(g.transfer, g.cmd.transferLength);
        // Commands that move no data still carry a direction: In for test unit ready, Out for set
        // speed.
        EXPECT_EQ(g.direction, g.cmd.direction);
        // Set for mode select, writes, cache synchronisation and closing. Blanking goes without
        // it, because its Immed bit (0x10 in the second byte) lets the drive answer before the
        // work is done.
        EXPECT_EQ(g.longWait, g.cmd.longWait);
        EXPECT_EQ(g.timeout, g.cmd.timeoutSeconds);
    }
}

// Mostly the first value past a limit: 256 or 65536. A negative speed raises although one that is
// too high is cut, and a write with n = -2 raises because its transfer would be -1 bytes.
TEST(CommandBytes, ValuesThatDoNotFitTheirFieldRaiseOverflow) {
    // The builds are wrapped in functions so that they run inside the try block below and not
    // while the table is being filled.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"event status n=256", [] { mmc::buildGetEventStatus(0x10, 256); }},
        {"mode sense n=65536", [] { mmc::buildModeSense10(0x2A, 65536, true, true); }},
        {"mode sense n=-1", [] { mmc::buildModeSense10(0x2A, -1, true, true); }},
        {"mode select n=65536", [] { mmc::buildModeSelect10(65536); }},
        {"set speed negative", [] { mmc::buildSetCDSpeed(-1, 176, false); }},
        {"TOC n=65536", [] { mmc::buildReadTOC(0, false, 0, 65536); }},
        {"configuration n=65536", [] { mmc::buildGetConfiguration(0, 2, 65536); }},
        {"write 65536 blocks", [] { mmc::buildWrite10(0, 65536, 0); }},
        {"write n=-2", [] { mmc::buildWrite10(0, 1, -2); }},
        {"buffer capacity n=256", [] { mmc::buildReadBufferCapacity(256); }},
        {"close track 256", [] { mmc::buildCloseTrackSession(mmc::kCloseTrack, 256); }},
        {"audio pause 65536", [] { mmc::buildWriteModeProbe({.AudioPause = 65536}); }},
    };
    for (const auto& [what, build] : cases) {
        SCOPED_TRACE(what);
        try {
            build();
            ADD_FAILURE() << "no failure raised";
        } catch (const Failure& f) {
            EXPECT_EQ(velmora::kOverflow, f.number());
        }
    }
}

TEST(CommandBytes, LargestFieldValuesStillFit) {
    // 65535 fills the two length bytes, yet the transfer is 65536, so the transfer length needs a
    // type wider than 16 bits.
    EXPECT_EQ(65536, mmc::buildModeSense10(0x2A, 65535, true, true).transferLength);
    // The block address is written as its 32-bit pattern without a range check: -1 becomes four
    // 0xFF bytes.
    EXPECT_EQ((std::vector<uint8_t>{0x2A, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0}),
              bytesOf(mmc::buildWrite10(-1, 65535, 0)));
    EXPECT_EQ(0xFF, mmc::buildCloseTrackSession(mmc::kCloseTrack, 255).cdb[5]);
}

TEST(CommandBytes, WriteModeProbeList) {
    const auto test = mmc::buildWriteModeProbe(
        {.TestWrite = true, .AudioPause = 150, .WriteType = 1, .TrackMode = 0, .DataBlockType = 0});
    // Starts as all zeros and is compared whole, so a stray bit in any other byte fails the test
    // too.
    std::array<uint8_t, 60> expected{};   // the header's mode data length stays zero: reserved in MODE SELECT
    expected[8] = 0x05;
    // The page length counts what follows it: 8 header bytes, 2 page bytes and 0x32 = 50 more make
    // the 60 bytes of the list.
    expected[9] = 0x32;
    // 0x10 for the test write plus write type 1.
    expected[10] = 0x11;
    // Low byte of the audio pause, 150 = 0x96.
    expected[23] = 0x96;
    EXPECT_EQ(expected, test);

    const auto multi = mmc::buildWriteModeProbe(
        {.BUFE = true, .WriteType = 2, .TrackMode = 4, .DataBlockType = 8, .MultiSession = true});
    // 0x40 for BUFE plus write type 2.
    EXPECT_EQ(0x42, multi[10]);
    // Multi-session sets the top two bits, 0xC0, and track mode 4 fills the low half.
    EXPECT_EQ(0xC4, multi[11]);
    EXPECT_EQ(0x08, multi[12]);
}
