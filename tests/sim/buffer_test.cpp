// The drive buffer on the virtual clock: filling, draining at the write speed,
// buffer-full answers, underruns, and the time the flush and the close take.
#include "tests/sim/sim_fixture.h"

namespace velmora::sim::test {
namespace {

class BufferTest : public SimTest {
protected:
    // 16x: 2822 kB/s of raw frames = 1199.8 blocks a second; the buffer holds 1024 blocks.
    Drive& paced(bool stall = false, uint32_t bufferBytes = 2 * 1024 * 1024) {
        RecorderOptions o;
        o.speedFactor = 1;
        o.stallWhenFull = stall;
        o.bufferBytes = bufferBytes;
        make({}, o);
        setSpeed(2822);
        setWriteMode(true);
        return *drive;
    }
    uint32_t freeBytes() { return bufferCapacity().be32(8); }
};

// What the real-time burn benchmark reports: the least the buffer held when data arrived while burning.
TEST_F(BufferTest, NotesTheLowestFillWhileBurning) {
    paced();
    int32_t lba = 0;
    while (lba < 600) {  // past half full: burning starts
        ASSERT_TRUE(write(lba, 20).good());
        lba += 20;
    }
    clock.sleepMs(250);  // 300 of the 600 blocks burnt
    ASSERT_TRUE(write(lba, 20).good());
    EXPECT_NEAR(double(drive->lowestBufferFillBytes()) / 2048, 300, 2.0);
    ASSERT_TRUE(write(lba + 20, 20).good());
    EXPECT_NEAR(double(drive->lowestBufferFillBytes()) / 2048, 300, 2.0) << "a fuller buffer keeps the low mark";
}

// Each time the buffer runs empty while burning is counted, and the low mark falls to
// nothing, though burning stops there and the next data finds it idle; the buffer a flush
// empties is the track's end, no underrun.
TEST_F(BufferTest, CountsEveryTimeItRanEmptyWhileBurning) {
    paced();
    writeTrack(0, 600);
    clock.sleepMs(2000);  // the host stalls: empty after half a second
    ASSERT_TRUE(write(600, 20).good());
    EXPECT_EQ(1u, drive->bufferRanEmptyCount());
    EXPECT_EQ(0u, drive->lowestBufferFillBytes());
    int32_t lba = 620;
    for (; lba < 1200; lba += 20) ASSERT_TRUE(write(lba, 20).good());  // burning again
    clock.sleepMs(2000);
    ASSERT_TRUE(write(lba, 20).good());
    EXPECT_EQ(2u, drive->bufferRanEmptyCount());
    ASSERT_TRUE(sync().good());
    clock.sleepMs(2000);
    EXPECT_TRUE(tur().good());
    EXPECT_EQ(2u, drive->bufferRanEmptyCount()) << "the flush emptied it";
}

TEST_F(BufferTest, FillsThenAnswersLongWriteInProgress) {
    paced();
    EXPECT_EQ(bufferCapacity().be32(4), 2097152u);
    EXPECT_EQ(freeBytes(), 2097152u);
    int32_t lba = 0;
    while (write(lba, 20).good()) lba += 20;
    EXPECT_EQ(lba, 1020);  // 51 transfers of 20 blocks fit in 1024 blocks
    EXPECT_EQ(drive->log().back().key, 2);
    EXPECT_EQ(drive->log().back().asc, 0x04);
    EXPECT_EQ(drive->log().back().ascq, 0x08);
    EXPECT_EQ(freeBytes(), 4u * 2048);
    EXPECT_EQ(in({0x5C, 1, 0, 0, 0, 0, 0, 0, 12, 0}, 12).be32(8), 4u);  // in blocks
    clock.sleepMs(100);  // 120 blocks burnt
    EXPECT_NEAR(double(freeBytes()) / 2048, 4 + 120, 1.0);
    EXPECT_TRUE(write(lba, 20).good());
    EXPECT_TRUE(tur().good());  // streaming: TUR stays GOOD
}

TEST_F(BufferTest, NeverRefusesWhileEmpty) {
    paced(false, 64 * 1024);  // 32 blocks
    EXPECT_TRUE(write(0, 40).good());  // larger than the whole buffer, but it is empty
    EXPECT_EQ(write(40, 20).sense(), (SenseCode{2, 0x04, 0x08}));
    clock.sleepMs(1000);
    EXPECT_TRUE(write(40, 20).good());
}

TEST_F(BufferTest, StallingDriveWaitsOnTheClock) {
    paced(true);
    for (int32_t lba = 0; lba < 2000; lba += 20) ASSERT_TRUE(write(lba, 20).good());
    // 2000 blocks through a 1024-block buffer: about (2000 - 1024) blocks burnt while the host waited.
    EXPECT_NEAR(double(clock.slept), (2000.0 - 1024 + 16) / 1199.8 * 1000, 60.0);
}

TEST_F(BufferTest, SynchronizeAndCloseTakeBurnTime) {
    paced();
    writeTrack(0, 600);
    int64_t before = clock.slept;
    ASSERT_TRUE(sync().good());
    EXPECT_NEAR(double(clock.slept - before), 602 / 1199.8 * 1000, 3.0);
    EXPECT_EQ(freeBytes(), 2097152u);
    before = clock.slept;
    ASSERT_TRUE(closeSession().good());
    EXPECT_NEAR(double(clock.slept - before), (11484 + 6750) / 1199.8 * 1000, 3.0);
}

TEST_F(BufferTest, ImmediateCloseReportsProgress) {
    paced();
    writeTrack(0, 600);
    ASSERT_TRUE(sync().good());
    ASSERT_TRUE(closeSession(true).good());
    EXPECT_EQ(tur().sense(), (SenseCode{2, 0x04, 0x07}));
    EXPECT_EQ(discInfo().sense(), (SenseCode{2, 0x04, 0x07}));
    clock.sleepMs(7600);  // half of the lead-in and lead-out
    Answer sense = in({0x03, 0, 0, 0, 18, 0}, 18);
    ASSERT_TRUE(sense.good());
    EXPECT_EQ(sense.data[2], 2);
    EXPECT_EQ(sense.data[15], 0x80);
    EXPECT_NEAR(bytes::getBe16(&sense.data[16]), 32768, 400);
    EXPECT_TRUE(bufferCapacity().good());
    clock.sleepMs(8000);
    EXPECT_TRUE(tur().good());
    EXPECT_EQ(discInfo().data[2], 0x01);
}

TEST_F(BufferTest, UnderrunWithoutProtectionEndsTheTrack) {
    paced();
    ASSERT_TRUE(modeSelect(writePage(0x01, 0xC4, 0x08)).good());  // BUFE off
    writeTrack(0, 600);      // burning started at half full
    clock.sleepMs(2000);     // the host stalls: the buffer runs empty
    EXPECT_EQ(write(600, 20).sense(), (SenseCode{3, 0x0C, 0x09}));
    EXPECT_EQ(write(600, 20).sense(), (SenseCode{5, 0x21, 0x02}));
    ASSERT_TRUE(sync().good());  // the short track can still be closed
    EXPECT_EQ(trackInfo(1, 1).be32(24), 602u);
    EXPECT_TRUE(closeSession().good());
}

TEST_F(BufferTest, UnderrunWithProtectionIsSurvived) {
    paced();
    writeTrack(0, 600);
    clock.sleepMs(2000);
    EXPECT_TRUE(write(600, 20).good());
    EXPECT_TRUE(sync().good());
    EXPECT_EQ(trackInfo(1, 1).be32(24), 622u);
}

TEST_F(BufferTest, DriveWithoutProtectionRefusesBufe) {
    RecorderOptions o;
    o.underrunProtection = false;
    make({}, o);
    EXPECT_EQ(setWriteMode(true).sense(), (SenseCode{5, 0x26, 0x00}));
    EXPECT_EQ(modeSense(0x2A).data[8 + 4] & 0x80, 0);
    EXPECT_EQ(modeSense(0x05).data[8 + 2], 0x01);
}

TEST_F(BufferTest, UnpacedNeverFills) {
    make();
    setWriteMode(true);
    writeTrack(0, 5000);
    EXPECT_EQ(freeBytes(), 2097152u);
    EXPECT_TRUE(sync().good());
    EXPECT_TRUE(closeSession().good());
    EXPECT_EQ(clock.slept, 0);
}

}  // namespace
}  // namespace velmora::sim::test
