// BLANK on the virtual clock: the time a minimal and a full blank take at the write speed,
// the progress a blanking drive reports, and a blank that does not finish.
#include "tests/sim/sim_fixture.h"

namespace velmora::sim::test {
namespace {

constexpr uint8_t kImmed = 0x10, kFull = 0x00, kMinimal = 0x01;
// 4x: 705 kB/s of raw frames, 300 blocks a second.
constexpr uint16_t kFourX = 706;

class BlankTest : public SimTest {
protected:
    // A paced CD-RW holding two closed sessions.
    void twoSessions() {
        DiscSpec rw;
        rw.kind = MediumKind::CdRw;
        RecorderOptions o;
        o.speedFactor = 1;
        make(rw, o);
        setSpeed(kFourX);
        setWriteMode(true);
        for (int session = 0; session < 2; ++session) {
            writeTrack(int32_t(trackInfo(1, 0xFF).be32(12)), 300);
            ASSERT_TRUE(sync().good());
            ASSERT_TRUE(closeSession().good());
        }
        ASSERT_EQ(drive->disc().closedSessions(), 2);
    }
    Answer blank(uint8_t flags) { return run({0xA1, flags, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
    Answer requestSense() { return in({0x03, 0, 0, 0, 18, 0}, 18); }
    // Waits on the virtual clock for TEST UNIT READY to answer GOOD; the progress seen meanwhile.
    std::vector<uint16_t> waitReady() {
        std::vector<uint16_t> seen;
        for (int i = 0; i < 100000; ++i) {
            Answer a = tur();
            if (a.good()) return seen;
            EXPECT_EQ(a.sense(), (SenseCode{2, 0x04, 0x07}));
            EXPECT_EQ(a.outcome.sense.at(15) & 0x80, 0x80);  // SKSV: the progress is valid
            seen.push_back(bytes::getBe16(&a.outcome.sense[16]));
            clock.sleepMs(500);
        }
        ADD_FAILURE() << "the blank never ended";
        return seen;
    }
};

TEST_F(BlankTest, MinimalAndFullBlankTakeTheirTimeAndReportProgress) {
    struct Case {
        uint8_t type;
        double seconds;  // blocks rewritten at 300 a second
    };
    for (Case c : {Case{kMinimal, 11250 / 300.0}, Case{kFull, 359849 / 300.0}}) {
        SCOPED_TRACE(int(c.type));
        twoSessions();
        const int64_t start = clock.now;
        ASSERT_TRUE(blank(kImmed | c.type).good());
        // While it blanks, REQUEST SENSE tells the same progress, and the disc takes no other command.
        Answer sense = requestSense();
        EXPECT_EQ(sense.data.at(12), 0x04);
        EXPECT_EQ(sense.data.at(13), 0x07);
        EXPECT_EQ(discInfo().sense(), (SenseCode{2, 0x04, 0x07}));
        std::vector<uint16_t> seen = waitReady();
        EXPECT_NEAR(double(clock.now - start) / 1000, c.seconds, 1.0);
        ASSERT_GE(seen.size(), 10u);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_GT(seen.back(), 60000);
        EXPECT_TRUE(drive->disc().blank());
        EXPECT_EQ(discInfo().data[2], 0x10);  // erasable, empty
        open();                                // what the next process sees
        EXPECT_TRUE(drive->disc().blank());
    }
}

TEST_F(BlankTest, ABlankCutShortLeavesADiscThatNeedsABlank) {
    // A drive gone mid-blank (its host killed; here the recorder closed), and a blank the drive's
    // power loss cuts short: either way the disc reads as complete without a session, takes no
    // write, and a second blank makes it new.
    for (bool powerLoss : {false, true}) {
        SCOPED_TRACE(powerLoss);
        twoSessions();
        if (powerLoss) {
            RecorderOptions o;
            o.speedFactor = 1;
            o.faults = parseFaultRules("blank-interrupted");
            open(o);
            setSpeed(kFourX);
        }
        ASSERT_TRUE(blank(kImmed | kMinimal).good());
        clock.sleepMs(5000);
        if (powerLoss) {
            clock.sleepMs(30000);
            EXPECT_EQ(tur().sense(), (SenseCode{6, 0x29, 0x00}));
        } else {
            open();
        }
        EXPECT_TRUE(drive->disc().blankUnfinished);
        EXPECT_FALSE(drive->disc().blank());
        EXPECT_EQ(discInfo().data[2], 0x1E);  // erasable, complete
        EXPECT_EQ(discInfo().data[4], 0);     // no session
        setWriteMode(true);
        EXPECT_EQ(write(0, 1).sense(), (SenseCode{5, 0x21, 0x02}));
        setSpeed(kFourX);
        ASSERT_TRUE(blank(kImmed | kMinimal).good());
        waitReady();
        EXPECT_TRUE(drive->disc().blank());
        writeTrack(0, 300);
        EXPECT_TRUE(sync().good());
    }
}

}  // namespace
}  // namespace velmora::sim::test
