// Reading what a medium is from disc information, ATIP, physical format
// information and the current profile; the size of a medium in bytes.
#include <gtest/gtest.h>

#include <vector>

#include "common/bytes.h"
#include "common/failure.h"
#include "mmc/media_kind.h"

namespace mmc = velmora::mmc;
namespace bytes = velmora::bytes;

namespace {

// READ DISC INFORMATION answer, 30 bytes as asked for.
std::vector<uint8_t> discInfo(uint8_t status, uint8_t sessions = 1, uint8_t lastTrack = 1, uint8_t discType = 0) {
    std::vector<uint8_t> a(30, 0);
    // The length does not count its own two bytes, so 32 announces 34 bytes, four more than the
    // buffer holds.
    bytes::putBe16(&a[0], 32);
    a[2] = status;
    a[4] = sessions;
    a[6] = lastTrack;
    a[8] = discType;
    return a;
}

// READ TOC/PMA/ATIP format 4 answer in MSF form.
std::vector<uint8_t> atip(uint8_t m, uint8_t s, uint8_t f, uint8_t om, uint8_t os, uint8_t of, bool rewritable) {
    std::vector<uint8_t> a(28, 0);
    bytes::putBe16(&a[0], 26);
    // Bit 6 marks a rewritable disc; bit 7 is set in both forms.
    a[6] = rewritable ? 0xC0 : 0x80;
    a[8] = m, a[9] = s, a[10] = f;
    a[12] = om, a[13] = os, a[14] = of;
    return a;
}

// Its data length is 0 too, so the start times read as 00:00:00.
const std::vector<uint8_t> kNoATIP(28, 0);

}  // namespace

// From minute 90 on, a time lies before the disc's zero point: 97:26:66 is 438516 frames, less 150
// and less 450000 gives -11634. The lead-out 79:59:74 is 359999 frames, less 150 gives 359849
// blocks, and times 2048 that is 736970752 bytes.
TEST(MediaInfo, Blank80MinuteCDR) {
    const mmc::MediaInfo mi = mmc::mediaInfoFromAnswers(discInfo(0x00), atip(97, 26, 66, 79, 59, 74, false));
    EXPECT_EQ(-11634, mi.LeadInLBA);
    EXPECT_EQ(359849, mi.LeadOutLBA);
    EXPECT_EQ(736970752, mi.Capacity);
    EXPECT_EQ(mmc::kStatusEmpty, mi.MediaStatus);
    EXPECT_EQ(mmc::kStatusEmpty, mi.LastSessionState);
    EXPECT_EQ(1, mi.Sessions);
    EXPECT_EQ(1, mi.Tracks);
    EXPECT_FALSE(mi.Erasable);
    EXPECT_EQ(mmc::kMediaCDR, mmc::cdMediaTypeFromAnswers(discInfo(0), atip(97, 26, 66, 79, 59, 74, false), true));
}

// Time 00:00:00 is LBA -150 for both ends, yet the capacity stays 0 instead of becoming -150 x
// 2048.
TEST(MediaInfo, NoATIPGivesNoCapacity) {
    const mmc::MediaInfo mi = mmc::mediaInfoFromAnswers(discInfo(0x0E), kNoATIP);
    EXPECT_EQ(-150, mi.LeadInLBA);
    EXPECT_EQ(-150, mi.LeadOutLBA);
    EXPECT_EQ(0, mi.Capacity);
}

// Bits 0-1 of byte 2 are the disc status, bits 2-3 the session state and bit 4 the erasable flag.
// The session state is recoded: raw 3 gives 2 and raw 2 gives 3. So 0x0E (binary 01110) has status
// 2 and raw session state 3, which reads as 2.
TEST(MediaInfo, DiscStatusSessionStateAndErasable) {
    struct Case { uint8_t byte2; int32_t status, session; bool erasable; };
    const Case cases[] = {
        {0x00, 0, 0, false}, {0x01, 1, 0, false}, {0x02, 2, 0, false}, {0x03, 3, 0, false},
        {0x04, 0, 1, false}, {0x0E, 2, 2, false}, {0x08, 0, 3, false}, {0x0A, 2, 3, false},
        {0x15, 1, 1, true},
    };
    for (const Case& c : cases) {
        const mmc::MediaInfo mi = mmc::mediaInfoFromAnswers(discInfo(c.byte2), kNoATIP);
        EXPECT_EQ(c.status, mi.MediaStatus) << std::hex << int(c.byte2);
        EXPECT_EQ(c.session, mi.LastSessionState) << std::hex << int(c.byte2);
        EXPECT_EQ(c.erasable, mi.Erasable) << std::hex << int(c.byte2);
    }
}

// The whole byte is compared, not just its high half: 0x01 gives 3 like other values outside the
// table, not 0.
TEST(MediaInfo, DiscTypeByte) {
    const std::pair<uint8_t, int32_t> table[] = {{0x00, 0}, {0x10, 1}, {0x20, 2}, {0xFF, 3}, {0x01, 3}};
    for (auto [type, code] : table)
        EXPECT_EQ(code, mmc::mediaInfoFromAnswers(discInfo(0, 1, 1, type), kNoATIP).CDRWType) << int(type);
}

// Both counts are split over two bytes, the high parts in bytes 9 and 11: 1 x 256 + 3 is 259
// sessions, 1 x 256 + 7 is track 263. Such a count raises a failure and is not cut to its low
// byte.
TEST(MediaInfo, SessionAndTrackCountsAbove255AreOverflows) {
    std::vector<uint8_t> a = discInfo(0x01, 3, 7);
    a[9] = 1;   // 259 sessions
    try {
        (void)mmc::mediaInfoFromAnswers(a, kNoATIP);
        FAIL() << "no failure";
    } catch (const velmora::Failure& f) {
        EXPECT_EQ(velmora::kOverflow, f.number());
        EXPECT_NE(std::string::npos, f.description().find("259 sessions"));
    }
    a[9] = 0;
    a[11] = 1;  // last track 263
    EXPECT_THROW((void)mmc::mediaInfoFromAnswers(a, kNoATIP), velmora::Failure);
}

// The buffer does hold 5 sessions and 9 tracks in bytes 4 and 6, but a length of 2 ends the answer
// after byte 3. The status in byte 2 still counts.
TEST(MediaInfo, FieldsBeyondTheDataLengthReadAsZero) {
    std::vector<uint8_t> a = discInfo(0x0E, 5, 9);
    bytes::putBe16(&a[0], 2);   // only bytes 2-3 given
    const mmc::MediaInfo mi = mmc::mediaInfoFromAnswers(a, kNoATIP);
    EXPECT_EQ(2, mi.MediaStatus);
    EXPECT_EQ(0, mi.Sessions);
    EXPECT_EQ(0, mi.Tracks);
}

// With the last argument false and no ATIP, disc information tells a pressed disc from an unknown
// one. With it true, the ATIP answer decides, and a lead-in of FF:FF:FF counts as none, even
// beside a plausible lead-out.
TEST(MediaType, CDKindFromATIPAndDiscInformation) {
    std::vector<uint8_t> pressed = discInfo(0x0E);
    pressed[21] = pressed[22] = pressed[23] = 0xFF;
    EXPECT_EQ(mmc::kMediaCDROM, mmc::cdMediaTypeFromAnswers(pressed, kNoATIP, false));
    EXPECT_EQ(mmc::kMediaOther, mmc::cdMediaTypeFromAnswers(discInfo(0x00), kNoATIP, false));
    EXPECT_EQ(mmc::kMediaCDROM, mmc::cdMediaTypeFromAnswers(discInfo(0), kNoATIP, true));
    EXPECT_EQ(mmc::kMediaCDROM,
              mmc::cdMediaTypeFromAnswers(discInfo(0), atip(0xFF, 0xFF, 0xFF, 79, 59, 74, false), true));
    EXPECT_EQ(mmc::kMediaCDRW, mmc::cdMediaTypeFromAnswers(discInfo(0), atip(97, 15, 35, 79, 59, 74, true), true));
    EXPECT_EQ(mmc::kMediaCDR, mmc::cdMediaTypeFromAnswers(discInfo(0), atip(97, 24, 1, 74, 43, 1, false), true));
}

// A drive that reads the READ TOC format from the command's old field only answers the ATIP request
// with the TOC (as QEMU's ATAPI drive does for a pressed disc): no ATIP, so neither recordable nor sized.
TEST(MediaType, TOCGivenForATIPIsNoATIP) {
    // Bytes 8-10 and 12-14 would pass for times: lead-in 00:00:02 and lead-out 00:22:170, or 1670
    // blocks. Byte 6 holds 0x01 and lacks the bit 7 that the ATIP answers above have set. The zero
    // LeadInF and Capacity below show that nothing of this was taken over.
    const std::vector<uint8_t> toc = {0x00, 0x12, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00,
                                      0x02, 0x00, 0x00, 0x16, 0xAA, 0x00, 0x00, 0x00, 0x04, 0x13};
    EXPECT_EQ(mmc::kMediaCDROM, mmc::cdMediaTypeFromAnswers(discInfo(0x0E, 1, 1), toc, true));
    const mmc::MediaInfo mi = mmc::mediaInfoFromAnswers(discInfo(0x0E, 1, 1), toc);
    EXPECT_EQ(0, mi.Capacity);
    EXPECT_EQ(0, mi.LeadOutM);
    EXPECT_EQ(0, mi.LeadInF);
    // A length of 10 covers bytes 0-11, while the lead-out time starts at byte 12; a lead-in alone
    // does not make the disc a CD-R.
    std::vector<uint8_t> shortATIP = atip(97, 26, 66, 79, 59, 74, false);
    bytes::putBe16(&shortATIP[0], 10);   // ends before the lead-out time
    EXPECT_EQ(mmc::kMediaCDROM, mmc::cdMediaTypeFromAnswers(discInfo(0), shortATIP, true));
}

TEST(MediaType, DVDBookTypes) {
    const std::pair<uint8_t, int32_t> table[] = {
        {0, mmc::kMediaDVDROM}, {1, mmc::kMediaDVDRAM},    {2, mmc::kMediaDVDR},     {3, mmc::kMediaDVDRW},
        {9, mmc::kMediaDVDPlusRW}, {10, mmc::kMediaDVDPlusR}, {14, mmc::kMediaDVDUnknown}, {4, mmc::kMediaDVDUnknown}};
    for (auto [book, code] : table) {
        EXPECT_EQ(code, mmc::mediaTypeFromBookType(book)) << int(book);
        std::vector<uint8_t> structure(2052, 0);
        bytes::putBe16(&structure[0], 2050);
        // The book type is the high half of byte 4: type 10 gives 0xA1. The low half is set to 1
        // so that a reader taking the whole byte would fail.
        structure[4] = uint8_t(book << 4 | 0x01);
        EXPECT_TRUE(mmc::isDVDFromStructure(structure));
        EXPECT_EQ(code, mmc::mediaTypeFromStructure(structure)) << int(book);
    }
    // Book type 0 means DVD-ROM, so a cleared buffer would pass for one if its zero data length
    // were not checked.
    EXPECT_FALSE(mmc::isDVDFromStructure(std::vector<uint8_t>(513, 0)));
}

// Two profiles, 0x0013 and 0x0014, share the DVD-RW code; 0 and profiles outside the CD and DVD
// rows give kMediaOther.
TEST(MediaType, CurrentProfiles) {
    const std::pair<uint16_t, int32_t> table[] = {
        {0x0008, mmc::kMediaCDROM}, {0x0009, mmc::kMediaCDR},    {0x000A, mmc::kMediaCDRW},
        {0x0010, mmc::kMediaDVDROM}, {0x0011, mmc::kMediaDVDR},  {0x0012, mmc::kMediaDVDRAM},
        {0x0013, mmc::kMediaDVDRW},  {0x0014, mmc::kMediaDVDRW}, {0x001A, mmc::kMediaDVDPlusRW},
        {0x001B, mmc::kMediaDVDPlusR}, {0x002B, mmc::kMediaOther}, {0x0000, mmc::kMediaOther}};
    for (auto [profile, code] : table) EXPECT_EQ(code, mmc::mediaTypeFromProfile(profile)) << profile;

    // This length leaves out its own four bytes: 4 covers bytes 0-7 with the profile in bytes 6-7,
    // while 2 ends after byte 5.
    std::vector<uint8_t> config(513, 0);
    bytes::putBe32(&config[0], 4);
    bytes::putBe16(&config[6], 0x002B);
    EXPECT_EQ(0x002B, mmc::currentProfileFromAnswer(config));
    bytes::putBe32(&config[0], 2);   // the header is cut before the profile
    EXPECT_EQ(0, mmc::currentProfileFromAnswer(config));
}
