// Answers of the simulated recorder in each disc state, against the reference figures of real drives.
#include "tests/sim/sim_fixture.h"

namespace velmora::sim::test {
namespace {

class AnswersTest : public SimTest {};

// The length 0x22 announces 34 bytes after itself, 36 in all. Byte 6, 0x4F, has the blank bit 0x40
// set, and byte 7 marks the next writable address as valid. 0x00057DA9 is 359849, given both as
// free blocks and as track size.
TEST_F(AnswersTest, BlankCdrTrackInformationMatchesARealDump) {
    make();
    Answer a = trackInfo(1, 1);
    ASSERT_TRUE(a.good());
    std::vector<uint8_t> expected = {0x00, 0x22, 0x01, 0x01, 0x00, 0x04, 0x4F, 0x01, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0x00, 0x05, 0x7D, 0xA9, 0, 0, 0, 0, 0x00, 0x05, 0x7D, 0xA9, 0, 0, 0, 0,
                                     0, 0, 0, 0};
    EXPECT_EQ(a.data, expected);
}

TEST_F(AnswersTest, BlankCdrDiscInformationAndAtip) {
    make();
    Answer d = discInfo();
    ASSERT_TRUE(d.good());
    EXPECT_EQ(d.be16(0), 32);
    EXPECT_EQ(d.data[2], 0x00);
    EXPECT_EQ(d.data[4], 1);
    EXPECT_EQ(d.data[5], 1);
    EXPECT_EQ(d.data[6], 1);
    // The start times are packed as MSF bytes: 0x61, 0x1A, 0x42 is 97:26:66, and 0x4F, 0x3B, 0x4A
    // is 79:59:74. The ATIP below must give the same two times, with a zero byte between them.
    EXPECT_EQ(d.be32(16), 0x00611A42u);
    EXPECT_EQ(d.be32(20), 0x004F3B4Au);
    Answer atip = toc(4, true);
    ASSERT_TRUE(atip.good());
    ASSERT_EQ(atip.data.size(), 28u);
    EXPECT_EQ(atip.be16(0), 26);
    EXPECT_EQ(atip.data[6] & 0x40, 0);  // CD-R
    EXPECT_EQ(std::vector<uint8_t>(atip.data.begin() + 8, atip.data.begin() + 15),
              (std::vector<uint8_t>{97, 26, 66, 0, 79, 59, 74}));
}

TEST_F(AnswersTest, AtipCarriesTheChosenBlank) {
    DiscSpec spec;
    spec.kind = MediumKind::CdRw;
    spec.minutes = 74;
    spec.leadIn = Msf{97, 24, 1};
    make(spec);
    Answer atip = toc(4, true);
    ASSERT_TRUE(atip.good());
    EXPECT_EQ(atip.data[6] & 0x40, 0x40);  // CD-RW
    EXPECT_EQ(std::vector<uint8_t>(atip.data.begin() + 8, atip.data.begin() + 15),
              (std::vector<uint8_t>{97, 24, 1, 0, 74, 43, 1}));
    EXPECT_EQ(discInfo().data[2], 0x10);  // erasable, blank
    // The free blocks follow from the lead-out 74:43:01: 336226 frames less 150 is 336076.
    EXPECT_EQ(trackInfo(1, 0xFF).be32(16), 336076u);
}

// The disc states of a TAO burn and what a drive reports in each.
struct StateCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    int step;               // 0 blank, 1 writing, 2 track closed, 3 session closed, 4 finalized
    // Disc status in bits 0-1, state of the last session in bits 2-3.
    uint8_t discByte2;
    uint8_t sessions, firstTrack, lastTrack;
    int64_t invisibleNwa;   // NWA of track FFh; -1: no such track (5/24/00)
    bool tocReadable;
    // Last block from READ CAPACITY; 0 until a session is closed.
    uint32_t capacityLast;
};

class StateTest : public SimTest, public ::testing::WithParamInterface<StateCase> {};

// The steps build on one another: a case runs those before it as well. Steps 3 and 4 send the same
// close command and differ only in the write mode set beforehand.
TEST_P(StateTest, ReportsTheStateAsARealDrive) {
    const StateCase& c = GetParam();
    make();
    // The mode decides what closing the session does: true leaves the disc open for another
    // session, false finalizes it. So it has to be set before closeSession.
    ASSERT_TRUE(setWriteMode(c.step != 4).good());
    if (c.step >= 1) {
        writeTrack(0, 1000);
    }
    if (c.step >= 2) {
        ASSERT_TRUE(sync().good());
    }
    if (c.step >= 3) {
        ASSERT_TRUE(closeSession().good());
    }

    Answer d = discInfo();
    ASSERT_TRUE(d.good());
    EXPECT_EQ(d.data[2], c.discByte2);
    EXPECT_EQ(d.data[4], c.sessions);
    EXPECT_EQ(d.data[5], c.firstTrack);
    EXPECT_EQ(d.data[6], c.lastTrack);
    Answer t = trackInfo(1, 0xFF);
    if (c.invisibleNwa < 0) {
        EXPECT_EQ(t.sense(), (SenseCode{5, 0x24, 0x00}));
    } else {
        ASSERT_TRUE(t.good());
        // Bit 0 says that the next writable address is valid; without it bytes 12-15 mean nothing.
        EXPECT_EQ(t.data[7] & 1, 1);
        EXPECT_EQ(t.be32(12), uint32_t(c.invisibleNwa));
        // Free space runs up to the lead-out at 359849: after the track is closed, 359849 - 1152 =
        // 358697.
        EXPECT_EQ(t.be32(16), uint32_t(359849 - c.invisibleNwa));
    }
    Answer toc0 = toc(0);
    EXPECT_EQ(toc0.good(), c.tocReadable);
    if (!c.tocReadable) {
        EXPECT_EQ(toc0.sense(), (SenseCode{5, 0x24, 0x00}));
    }
    EXPECT_EQ(capacity().be32(0), c.capacityLast);
    EXPECT_EQ(capacity().be32(4), 2048u);
}

// The addresses follow from 1000 written blocks. Closing the track adds 2 run-out blocks and a
// 150-block pregap: 1152. Closing the session adds to 1002 a lead-out of 6750, a lead-in of 4500
// and a pregap of 150: 12402. The last readable block is then 1001.
INSTANTIATE_TEST_SUITE_P(Burn, StateTest,
                         ::testing::Values(StateCase{"blank", 0, 0x00, 1, 1, 1, 0, false, 0},
                                           StateCase{"writing", 1, 0x05, 1, 1, 1, 1000, false, 0},
                                           StateCase{"trackClosed", 2, 0x05, 1, 1, 2, 1152, false, 0},
                                           StateCase{"sessionClosed", 3, 0x01, 2, 2, 2, 12402, true, 1001},
                                           StateCase{"finalized", 4, 0x0E, 1, 1, 1, -1, true, 1001}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnswersTest, ClosedTrackInformation) {
    make();
    setWriteMode(true);
    writeTrack(0, 1000);
    sync();
    Answer t = trackInfo(1, 1);
    ASSERT_TRUE(t.good());
    EXPECT_EQ(std::vector<uint8_t>(t.data.begin(), t.data.begin() + 8),
              (std::vector<uint8_t>{0x00, 0x22, 0x01, 0x01, 0x00, 0x04, 0x01, 0x00}));
    EXPECT_EQ(t.be32(8), 0u);
    EXPECT_EQ(t.be32(12), 0u);
    EXPECT_EQ(t.be32(16), 0u);
    // The size includes the two run-out blocks, 1000 + 2, while the next writable address and the
    // free blocks above have dropped to 0.
    EXPECT_EQ(t.be32(24), 1002u);
    Answer invisible = trackInfo(1, 2);
    EXPECT_EQ(invisible.data[6], 0x4F);
    EXPECT_EQ(invisible.be32(8), 1152u);
    // Track 2 is the invisible one, so 3 lies past the end; number 0 and one with its top bit set
    // are refused the same way.
    EXPECT_EQ(trackInfo(1, 3).sense(), (SenseCode{5, 0x24, 0x00}));
    EXPECT_EQ(trackInfo(1, 0).sense(), (SenseCode{5, 0x24, 0x00}));
    EXPECT_EQ(trackInfo(1, 0x80000000).sense(), (SenseCode{5, 0x24, 0x00}));
    // By address: inside track 1, then the invisible track's area.
    EXPECT_EQ(trackInfo(0, 500).data[2], 1);
    EXPECT_EQ(trackInfo(0, 2000).data[2], 2);
}

// Section 1.5 of the reference: two sessions on an 80-minute CD-R.
class WorkedExampleTest : public SimTest {
protected:
    // Leaves the disc with one closed session of 10000 blocks. The track is 10002 long with its
    // run-out, and the invisible track starts 150 blocks later at 10152.
    void burnFirstSession() {
        make();
        ASSERT_TRUE(setWriteMode(true).good());
        writeTrack(0, 10000);
        ASSERT_TRUE(sync().good());
        Answer t1 = trackInfo(1, 1);
        EXPECT_EQ(t1.be32(24), 10002u);
        EXPECT_EQ(trackInfo(1, 2).be32(8), 10152u);
        ASSERT_TRUE(closeSession().good());
    }
};

TEST_F(WorkedExampleTest, FirstSessionClosedForMore) {
    burnFirstSession();
    Answer t = trackInfo(1, 0xFF);
    EXPECT_EQ(t.data[2], 2);
    EXPECT_EQ(t.data[3], 2);
    // 10002 + 6750 + 4500 + 150 = 21402, and up to 359849 that leaves 338447 blocks.
    EXPECT_EQ(t.be32(12), 21402u);
    EXPECT_EQ(t.be32(16), 338447u);
    Answer d = discInfo();
    EXPECT_EQ(d.be32(16), 0x00032D1Bu);  // session 2 lead-in 03:45:27 = LBA 16 752
    Answer t0 = toc(0);
    ASSERT_TRUE(t0.good());
    ASSERT_EQ(t0.data.size(), 4u + 16u);
    EXPECT_EQ(t0.data[2], 1);
    EXPECT_EQ(t0.data[3], 1);
    EXPECT_EQ(t0.data[5], 0x14);
    EXPECT_EQ(t0.data[6], 1);
    EXPECT_EQ(t0.be32(8), 0u);
    EXPECT_EQ(t0.data[13], 0x14);
    EXPECT_EQ(t0.data[14], 0xAA);
    EXPECT_EQ(t0.be32(16), 10002u);
    EXPECT_EQ(capacity().be32(0), 10001u);
    // Full TOC: A0, A1, A2, track 1, B0 (next area 04:45:27, LPLO), C0 (ATIP lead-in).
    Answer full = toc(2);
    ASSERT_TRUE(full.good());
    ASSERT_EQ(full.be16(0), 2 + 6 * 11);
    // Entries are 11 bytes long and follow a 4-byte header, so entry 2 covers bytes 26-36.
    auto entry = [&](int i) { return std::vector<uint8_t>(full.data.begin() + 4 + 11 * i, full.data.begin() + 15 + 11 * i); };
    // The lead-out time 02:15:27 is 10152 frames, which is LBA 10002.
    EXPECT_EQ(entry(2), (std::vector<uint8_t>{1, 0x14, 0, 0xA2, 0, 0, 0, 0, 2, 15, 27}));
    EXPECT_EQ(entry(3), (std::vector<uint8_t>{1, 0x14, 0, 0x01, 0, 0, 0, 0, 0, 2, 0}));
    // 04:45:27 is LBA 21252, the start of the pregap, 150 blocks before the next writable address.
    EXPECT_EQ(entry(4), (std::vector<uint8_t>{1, 0x50, 0, 0xB0, 4, 45, 27, 2, 79, 59, 74}));
    std::vector<uint8_t> c0 = entry(5);
    EXPECT_EQ(c0[3], 0xC0);
    EXPECT_EQ(std::vector<uint8_t>(c0.begin() + 8, c0.end()), (std::vector<uint8_t>{97, 26, 66}));
}

TEST_F(WorkedExampleTest, SecondSessionClosedForMore) {
    burnFirstSession();
    writeTrack(21402, 5000);
    ASSERT_TRUE(sync().good());
    ASSERT_TRUE(closeSession().good());
    // Later sessions have a shorter lead-out of 2250 blocks: 26404 + 2250 + 4500 + 150 = 33304.
    EXPECT_EQ(trackInfo(1, 0xFF).be32(12), 33304u);
    Answer t0 = toc(0);
    ASSERT_EQ(t0.data.size(), 4u + 24u);
    EXPECT_EQ(t0.data[3], 2);
    EXPECT_EQ(t0.be32(16), 21402u);
    EXPECT_EQ(t0.be32(24), 26404u);
    Answer t0msf = toc(0, true, 0xAA);
    ASSERT_EQ(t0msf.data.size(), 12u);
    EXPECT_EQ(t0msf.be32(8), 0x00053604u);  // 05:54:04
    // Format 1 names the first track of the last complete session, here track 2 at 21402.
    Answer t1 = toc(1);
    EXPECT_EQ(t1.data[2], 1);
    EXPECT_EQ(t1.data[3], 2);
    EXPECT_EQ(t1.data[6], 2);
    EXPECT_EQ(t1.be32(8), 21402u);
    EXPECT_EQ(capacity().be32(0), 26403u);
    Answer d = discInfo();
    EXPECT_EQ(d.data[2], 0x01);
    EXPECT_EQ(d.data[4], 3);
    EXPECT_EQ(d.data[5], 3);
    EXPECT_EQ(d.data[6], 3);
    // 06:24:04 is LBA 28654, where the third session's lead-in begins: 26404 + 2250.
    EXPECT_EQ(d.be32(16), 0x00061804u);
    EXPECT_EQ(d.be32(20), 0x004F3B4Au);
}

// Switching the mode to false just before the close makes this session the last. The start times
// then read as FF, and block 33304, which would have been writable after an open close, is
// refused.
TEST_F(WorkedExampleTest, SecondSessionFinalized) {
    burnFirstSession();
    writeTrack(21402, 5000);
    ASSERT_TRUE(sync().good());
    ASSERT_TRUE(setWriteMode(false).good());
    ASSERT_TRUE(closeSession().good());
    Answer d = discInfo();
    EXPECT_EQ(d.data[2], 0x0E);
    EXPECT_EQ(d.data[4], 2);
    EXPECT_EQ(d.data[5], 2);
    EXPECT_EQ(d.data[6], 2);
    EXPECT_EQ(d.be32(16), 0xFFFFFFFFu);
    EXPECT_EQ(d.be32(20), 0xFFFFFFFFu);
    EXPECT_EQ(trackInfo(1, 0xFF).sense(), (SenseCode{5, 0x24, 0x00}));
    Answer full = toc(2, true, 2);  // session 2 only: A0, A1, A2, track 2 and no B0
    ASSERT_TRUE(full.good());
    EXPECT_EQ(full.be16(0), 2 + 4 * 11);
    EXPECT_EQ(write(33304, 1).sense(), (SenseCode{5, 0x21, 0x02}));
}

TEST_F(AnswersTest, PressedCdRomAndDvd) {
    std::string image = file("content.iso");
    {
        std::vector<uint8_t> bytes(700 * 2048, 0);
        // A marker at the start of block 16; reading it back below shows that blocks come from the
        // image at the right offset.
        bytes[16 * 2048] = 1;
        FILE* f = std::fopen(image.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    DiscSpec rom;
    rom.kind = MediumKind::CdRom;
    rom.contentImage = image;
    make(rom);
    EXPECT_EQ(discInfo().data[2], 0x0E);
    EXPECT_EQ(discInfo().be32(16), 0xFFFFFFFFu);
    EXPECT_EQ(capacity().be32(0), 699u);
    EXPECT_EQ(toc(4).sense(), (SenseCode{5, 0x24, 0x00}));
    // A pressed disc has no run-out blocks, so the lead-out starts at 700, right after the last
    // block 699.
    EXPECT_EQ(toc(0).be32(16), 700u);
    EXPECT_EQ(read(16, 1).data[0], 1);
    EXPECT_EQ(write(0, 1).sense(), (SenseCode{5, 0x30, 0x05}));
    // READ DISC STRUCTURE is refused on a CD, and answered for the DVD below.
    EXPECT_EQ(in({0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0}, 2052).sense(), (SenseCode{5, 0x30, 0x02}));

    DiscSpec dvd;
    dvd.kind = MediumKind::Dvd;
    dvd.dvdBookType = 10;  // DVD+R
    make(dvd);
    Answer s = in({0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0}, 2052);
    ASSERT_TRUE(s.good());
    EXPECT_EQ(s.be16(0), 2050);
    // The book type sits in the high half of byte 4, where media detection looks for it.
    EXPECT_EQ(s.data[4] >> 4, 10);
    EXPECT_EQ(toc(4).sense(), (SenseCode{5, 0x24, 0x00}));
    // The last of 2295104 blocks, the size of a single-layer DVD+R.
    EXPECT_EQ(capacity().be32(0), 2295103u);
}

}  // namespace
}  // namespace velmora::sim::test
