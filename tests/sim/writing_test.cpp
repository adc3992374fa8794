// Recording rules: next writable address, capacity, minimum track, test write,
// the write parameters page a CD recorder accepts, blanking.
#include "tests/sim/sim_fixture.h"

namespace velmora::sim::test {
namespace {

class WritingTest : public SimTest {};

TEST_F(WritingTest, WritesOnlyAtTheNextWritableAddress) {
    make();
    setWriteMode(true);
    EXPECT_EQ(write(10, 1).sense(), (SenseCode{5, 0x21, 0x02}));
    EXPECT_TRUE(write(0, 20).good());
    EXPECT_EQ(write(0, 20).sense(), (SenseCode{5, 0x21, 0x02}));
    EXPECT_EQ(write(21, 20).sense(), (SenseCode{5, 0x21, 0x02}));
    EXPECT_TRUE(write(20, 20).good());
    EXPECT_TRUE(write(40, 0).good());  // zero blocks: nothing to do
    sync();
    // The next track starts after the run-out and a 150-block pre-gap.
    EXPECT_EQ(write(302, 1).sense(), (SenseCode{5, 0x21, 0x02}));
    EXPECT_TRUE(write(452, 1).good());
}

TEST_F(WritingTest, ShortTrackIsPaddedToThreeHundredBlocks) {
    make();
    setWriteMode(true);
    ASSERT_TRUE(write(0, 10, 0x77).good());
    ASSERT_TRUE(sync().good());
    EXPECT_EQ(trackInfo(1, 1).be32(24), 302u);
    Answer padded = read(10, 290);
    ASSERT_TRUE(padded.good());
    EXPECT_TRUE(std::all_of(padded.data.begin(), padded.data.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(read(9, 1).data[0], 0x77);
    // The two run-out blocks do not read; the error names the first of them.
    Answer runOut = read(299, 2);
    EXPECT_EQ(runOut.sense(), (SenseCode{5, 0x64, 0x00}));
    EXPECT_EQ(runOut.outcome.transferred, 2048u);
    EXPECT_EQ(runOut.outcome.sense[0], 0xF0);
    EXPECT_EQ(bytes::getBe32(&runOut.outcome.sense[3]), 300u);
}

TEST_F(WritingTest, CapacityEndsTwoBlocksBeforeTheLastLeadOut) {
    make();
    setWriteMode(true);
    // Fill the disc to just before the end in one long track.
    writeTrack(0, 359800);
    EXPECT_EQ(write(359800, 48).sense(), (SenseCode{5, 0x21, 0x00}));
    EXPECT_TRUE(write(359800, 47).good());
    EXPECT_EQ(trackInfo(1, 0xFF).be32(16), 2u);
    EXPECT_EQ(read(359849, 1).sense(), (SenseCode{5, 0x21, 0x00}));
}

TEST_F(WritingTest, LastTrackMustHoldTheMinimumLength) {
    make();
    setWriteMode(true);
    for (int32_t lba = 0; lba < 359400; lba += 600) ASSERT_TRUE(write(lba, 600).good());
    ASSERT_TRUE(sync().good());
    int32_t nwa = int32_t(trackInfo(1, 0xFF).be32(12));
    ASSERT_EQ(nwa, 359552);  // 297 blocks left: less than a padded track and its run-out
    EXPECT_EQ(write(nwa, 10).sense(), (SenseCode{5, 0x21, 0x00}));
}

TEST_F(WritingTest, NinetyNineTracksFillTheDisc) {
    make();
    setWriteMode(true);
    for (int track = 1; track <= 99; ++track) {
        int32_t nwa = int32_t(trackInfo(1, 0xFF).be32(12));
        ASSERT_TRUE(write(nwa, 1).good()) << track;
        ASSERT_TRUE(sync().good());
    }
    EXPECT_EQ(write(int32_t(trackInfo(1, 0xFF).be32(12)), 1).sense(), (SenseCode{5, 0x21, 0x02}));
    EXPECT_TRUE(closeSession().good());
    open();  // the state file still loads
    EXPECT_EQ(drive->disc().tracks.size(), 99u);
}

TEST_F(WritingTest, TestWriteLeavesTheDiscAsItWas) {
    make();
    ASSERT_TRUE(setWriteMode(true, true).good());
    writeTrack(0, 400);
    EXPECT_EQ(trackInfo(1, 0xFF).be32(12), 400u);  // the address advances while writing
    ASSERT_TRUE(sync().good());
    EXPECT_EQ(discInfo().data[2], 0x00);
    EXPECT_EQ(trackInfo(1, 0xFF).be32(12), 0u);
    EXPECT_TRUE(closeSession().good());
    EXPECT_EQ(read(0, 1).sense(), (SenseCode{5, 0x64, 0x00}));
    EXPECT_TRUE(drive->disc().blank());
}

TEST_F(WritingTest, CloseSessionRules) {
    make();
    setWriteMode(true);
    EXPECT_TRUE(closeSession().good());  // empty session: nothing written
    EXPECT_TRUE(drive->disc().blank());
    EXPECT_TRUE(closeTrack().good());    // the invisible track: no-op
    writeTrack(0, 300);
    EXPECT_EQ(closeSession().sense(), (SenseCode{5, 0x72, 0x03}));
    EXPECT_TRUE(closeTrack().good());    // closes the incomplete track like SYNCHRONIZE CACHE
    EXPECT_EQ(trackInfo(1, 1).be32(24), 302u);
    EXPECT_TRUE(closeTrack().good());    // already complete: no-op
    EXPECT_TRUE(closeSession().good());
    EXPECT_EQ(drive->disc().closedSessions(), 1);
    EXPECT_EQ(run({0x5B, 0, 3, 0, 0, 0, 0, 0, 0, 0}).sense(), (SenseCode{5, 0x24, 0x00}));
}

// Which write parameters pages a CD recorder takes (MODE SELECT answers GOOD or 5/26/00).
struct PageCase {
    const char* name;
    uint8_t byte2, byte3, byte4;
    bool accepted;
};

class WritePageTest : public SimTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(WritePageTest, AcceptsWhatACdRecorderAccepts) {
    const PageCase& c = GetParam();
    make();
    Answer a = modeSelect(writePage(c.byte2, c.byte3, c.byte4));
    if (c.accepted) {
        EXPECT_TRUE(a.good()) << senseText(a.sense());
        EXPECT_EQ(drive->writeParameters()[2], c.byte2);
    } else {
        EXPECT_EQ(a.sense(), (SenseCode{5, 0x26, 0x00}));
        EXPECT_EQ(drive->writeParameters()[2], 0x41);  // the previous page stays
    }
}

INSTANTIATE_TEST_SUITE_P(
    Probe, WritePageTest,
    ::testing::Values(PageCase{"taoData", 0x41, 0x04, 0x08, true}, PageCase{"taoDataTest", 0x51, 0xC4, 0x08, true},
                      PageCase{"taoMode2", 0x01, 0x05, 0x0A, true}, PageCase{"taoAudio", 0x01, 0x00, 0x00, true},
                      PageCase{"taoAudioWithDataBlocks", 0x01, 0x00, 0x08, false},
                      PageCase{"taoDataWithRawBlocks", 0x01, 0x04, 0x00, false},
                      PageCase{"sao", 0x42, 0x04, 0x08, true}, PageCase{"saoTest", 0x52, 0x04, 0x08, true},
                      PageCase{"rawPw", 0x03, 0x04, 0x03, true}, PageCase{"rawPq", 0x03, 0x04, 0x01, false},
                      PageCase{"rawMode1", 0x03, 0x04, 0x08, false}, PageCase{"layerJump", 0x04, 0x04, 0x08, false},
                      PageCase{"multiSessionReserved", 0x01, 0x84, 0x08, false},
                      PageCase{"packet", 0x00, 0x04, 0x08, true}, PageCase{"packetLinkSizeUnset", 0x20, 0x04, 0x08, false},
                      PageCase{"reservedBit", 0x81, 0x04, 0x08, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WritingTest, WritePageChecksLengthLinkSizeAndFormat) {
    make();
    std::vector<uint8_t> p = writePage(0x01, 0x04, 0x08);
    p[9] = 0x30;
    EXPECT_EQ(modeSelect(p).sense(), (SenseCode{5, 0x26, 0x00}));
    p = writePage(0x20, 0x04, 0x08);
    p[13] = 16;  // link size 16 with LS_V
    EXPECT_EQ(modeSelect(p).sense(), (SenseCode{5, 0x26, 0x00}));
    p = writePage(0x01, 0x04, 0x08);
    p[16] = 0x30;  // session format 30h
    EXPECT_EQ(modeSelect(p).sense(), (SenseCode{5, 0x26, 0x00}));
    p = writePage(0x01, 0x04, 0x08);
    p.resize(40);  // shorter than the page it declares
    EXPECT_EQ(modeSelect(p).sense(), (SenseCode{5, 0x1A, 0x00}));
    // A block descriptor before the page is accepted.
    p = writePage(0x01, 0x04, 0x08);
    p.insert(p.begin() + 8, 8, 0);
    p[7] = 8;
    EXPECT_TRUE(modeSelect(p).good());
    // The fields MODE SELECT reserves, set as MODE SENSE reported them, are refused: the
    // header's mode data length (either byte) and the page's PS bit.
    for (size_t at : {0, 1}) {
        p = writePage(0x01, 0x04, 0x08);
        p[at] = 58;
        EXPECT_EQ(modeSelect(p).sense(), (SenseCode{5, 0x26, 0x00})) << "mode data length byte " << at;
    }
    p = writePage(0x01, 0x04, 0x08);
    p[8] |= 0x80;
    EXPECT_EQ(modeSelect(p).sense(), (SenseCode{5, 0x26, 0x00}));
    // A 56-byte page is accepted too.
    p = writePage(0x41, 0x04, 0x08);
    p[9] = 0x36;
    p.resize(8 + 56, 0);
    EXPECT_TRUE(modeSelect(p).good());
}

TEST_F(WritingTest, WriteNeedsATrackAtOnceDataPage) {
    make();
    ASSERT_TRUE(modeSelect(writePage(0x42, 0x04, 0x08)).good());  // session at once, but no cue sheet
    EXPECT_EQ(write(0, 1).sense(), (SenseCode{5, 0x2C, 0x00}));
    ASSERT_TRUE(modeSelect(writePage(0x01, 0x00, 0x00)).good());  // audio
    EXPECT_EQ(write(0, 1).sense(), (SenseCode{5, 0x64, 0x00}));
    ASSERT_TRUE(setWriteMode(false).good());
    EXPECT_TRUE(write(0, 1).good());
}

TEST_F(WritingTest, BlankMakesACdRwNewAndIsRefusedOnCdR) {
    DiscSpec rw;
    rw.kind = MediumKind::CdRw;
    make(rw);
    setWriteMode(false);
    writeTrack(0, 500, 0x33);
    sync();
    closeSession();
    EXPECT_EQ(discInfo().data[2], 0x1E);
    EXPECT_EQ(run({0xA1, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), (SenseCode{5, 0x24, 0x00}));
    ASSERT_TRUE(run({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).good());
    EXPECT_EQ(discInfo().data[2], 0x10);
    EXPECT_EQ(read(0, 1).sense(), (SenseCode{5, 0x64, 0x00}));
    writeTrack(0, 300, 0x44);
    EXPECT_EQ(read(0, 1).data[0], 0x44);

    make();
    EXPECT_EQ(run({0xA1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), (SenseCode{5, 0x30, 0x06}));
}

}  // namespace
}  // namespace velmora::sim::test
