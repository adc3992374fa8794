// The medium in a simulated recorder as clsCDInf reads it: every disc state a
// user meets, a drive without a disc or with its tray open, and a DVD too
// large to count in bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/failure.h"
#include "info/cd_inf.h"
#include "mmc/media_kind.h"
#include "tests/support/on_recorder.h"
#include "tests/support/opcodes.h"
#include "tests/support/drive_of.h"

using velmora::testing::driveOf;

namespace info = velmora::info;
namespace mmc = velmora::mmc;
namespace sim = velmora::sim;
using velmora::testing::kDrive;
using velmora::testing::OnRecorder;

namespace {

using namespace velmora::testing::opcodes;

// One closed session with one 1000-block data track (and its two run-out blocks).
void oneSession(sim::DiscState& s, bool finalized) {
    // The track spans 1002 blocks counting the run-out, so its last block is number 1001. The size
    // expected of such a disc is that last block's number times 2048, which is why the table below
    // has 1001 * 2048.
    s.tracks.push_back(sim::TrackRecord{1, 0, 1002, 4, 1, 2});
    // The fifth value goes with the finalized flag: 0 on a finalized disc, 3 on an appendable one.
    // The two must agree, for the reader is expected to tell these discs apart by status (2 or 1),
    // by last session state (2 or 0) and by an extra session and track on the appendable disc.
    s.sessions.push_back(sim::SessionRecord{1, 1, s.atipLeadIn, 1002, uint8_t(finalized ? 0 : 3), 0});
    s.finalized = finalized;
}

// Sets the kind alone and leaves the rest at the defaults, which describe a blank 80-minute CD-R.
// A pressed disc therefore still needs its content image from the caller.
sim::DiscSpec ofKind(sim::MediumKind kind) {
    sim::DiscSpec spec;
    spec.kind = kind;
    return spec;
}

using Media = OnRecorder;

}  // namespace

// Ties the capacity to the lead-out time. 79:59:74 is 359999 frames at 75 a second; less the 150
// frames before block 0 that leaves 359849 blocks, and times 2048 that is 736970752 bytes. Size is
// separate: the bytes in use, 0 on a blank disc.
TEST_F(Media, Blank80MinuteCDR) {
    insert(sim::DiscSpec{});
    info::clsCDInf cd;
    ASSERT_TRUE(cd.GetInfo(*driveOf(kDrive), clock_));
    EXPECT_EQ(mmc::kMediaCDR, cd.MediaType());
    EXPECT_EQ(mmc::kStatusEmpty, cd.MediaStatus());
    EXPECT_EQ(mmc::kStatusEmpty, cd.LastSessionState());
    EXPECT_EQ("97:26:66", cd.LeadInMSF()->MSF());
    EXPECT_EQ("79:59:74", cd.LeadOutMSF()->MSF());
    EXPECT_EQ(736970752, cd.Capacity());
    EXPECT_EQ("CMC Magnetics Corporation", cd.CDRWVendor());
    EXPECT_EQ(0, cd.Size());
    EXPECT_EQ(1, cd.Sessions());   // the empty session being written
    EXPECT_EQ(1, cd.Tracks());
    EXPECT_FALSE(cd.Erasable());
    EXPECT_EQ(0, cd.CDRWType());
    // Disc information and ATIP twice, the ATIP once more for the maker.
    EXPECT_EQ(2u, count(kOpReadDiscInformation));
    EXPECT_EQ(3u, count(kOpReadTOC));
    EXPECT_EQ(1u, count(kOpReadDiscStructure));
    // The type of a CD-R is settled without asking for the drive's profile. The last case of
    // DiscStates is the one that needs this command.
    EXPECT_EQ(0u, count(kOpGetConfiguration));
    EXPECT_EQ(1u, count(kOpReadCapacity));
}

// Each case reads into a new clsCDInf, so a value left from the disc before cannot pass for an
// answer. The status and session columns use the numbers 0, 1 and 2, of which 0 is the empty state
// of a blank disc.
TEST_F(Media, DiscStates) {
    struct Case {
        const char* what;
        std::function<void()> insertDisc;
        int32_t type, status, session;
        int16_t sessions, tracks;
        bool erasable;
        int32_t capacity, size;
        const char* vendor;
        size_t configurations;
    };
    // The rows are filled by position, in the order of Case. A capacity of 0 goes with the discs
    // that are not recordable CDs here, and their vendor is the exact text given for an unknown
    // maker. The lambdas hold the fixture by reference and run only inside this test.
    const Case cases[] = {
        {"pressed CD", [&] {
             sim::DiscSpec spec = ofKind(sim::MediumKind::CdRom);
             spec.contentImage = contentImage(100);
             insert(spec);
         }, mmc::kMediaCDROM, 2, 2, 1, 1, false, 0, 99 * 2048, "Unbekannt", 0},
        {"finalized CD-R", [&] { insertEdited(sim::DiscSpec{}, [](sim::DiscState& s) { oneSession(s, true); }); },
         mmc::kMediaCDR, 2, 2, 1, 1, false, 736970752, 1001 * 2048, "CMC Magnetics Corporation", 0},
        {"appendable CD-R", [&] { insertEdited(sim::DiscSpec{}, [](sim::DiscState& s) { oneSession(s, false); }); },
         mmc::kMediaCDR, 1, 0, 2, 2, false, 736970752, 1001 * 2048, "CMC Magnetics Corporation", 0},
        {"blank CD-RW", [&] {
             sim::DiscSpec spec = ofKind(sim::MediumKind::CdRw);
             // The maker is looked up by the lead-in time, so this value and the vendor in the row
             // belong together; the default 97:26:66 would name another maker.
             spec.leadIn = sim::Msf{97, 34, 24};
             insert(spec);
         }, mmc::kMediaCDRW, 0, 0, 1, 1, true, 736970752, 0, "Mitsubishi Chemical Corporation", 0},
        {"DVD+RW", [&] {
             sim::DiscSpec spec = ofKind(sim::MediumKind::Dvd);
             spec.contentImage = contentImage(100);
             // Book type 9 is enough to name the medium, hence no GET CONFIGURATION in this row;
             // book type 14 below costs one.
             spec.dvdBookType = 9;
             insert(spec);
         }, mmc::kMediaDVDPlusRW, 2, 2, 1, 1, false, 0, 99 * 2048, "Unbekannt", 0},
        {"DVD of a book not listed: the profile decides", [&] {
             sim::DiscSpec spec = ofKind(sim::MediumKind::Dvd);
             spec.contentImage = contentImage(100);
             spec.dvdBookType = 14;
             insert(spec);
         }, mmc::kMediaDVDROM, 2, 2, 1, 1, false, 0, 99 * 2048, "Unbekannt", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.insertDisc();
        info::clsCDInf cd;
        ASSERT_TRUE(cd.GetInfo(*driveOf(kDrive), clock_));
        EXPECT_EQ(c.type, cd.MediaType());
        EXPECT_EQ(c.status, cd.MediaStatus());
        EXPECT_EQ(c.session, cd.LastSessionState());
        EXPECT_EQ(c.sessions, cd.Sessions());
        EXPECT_EQ(c.tracks, cd.Tracks());
        EXPECT_EQ(c.erasable, cd.Erasable());
        EXPECT_EQ(c.capacity, cd.Capacity());
        EXPECT_EQ(c.size, cd.Size());
        EXPECT_EQ(c.vendor, cd.CDRWVendor());
        EXPECT_EQ(c.configurations, count(kOpGetConfiguration));
    }
}

// A read that finds no usable disc returns false and keeps what the last good read stored. The
// first GetInfo is there to give the object values that could be lost.
TEST_F(Media, NotReadyChangesNothing) {
    insert(sim::DiscSpec{});
    info::clsCDInf cd;
    ASSERT_TRUE(cd.GetInfo(*driveOf(kDrive), clock_));
    sim::DiscSpec open;
    open.trayOpen = true;
    for (const sim::DiscSpec& spec : {ofKind(sim::MediumKind::None), open}) {
        insert(spec);
        EXPECT_FALSE(cd.GetInfo(*driveOf(kDrive), clock_));
        EXPECT_EQ(mmc::kMediaCDR, cd.MediaType());
        EXPECT_EQ(736970752, cd.Capacity());
        EXPECT_EQ("CMC Magnetics Corporation", cd.CDRWVendor());
        // Insert starts a new command log, so the two requests of the first read do not count
        // here. Zero means the read gave up before it asked about the disc, and the next check
        // that it did not wait for the drive either.
        EXPECT_EQ(0u, count(kOpReadDiscInformation));
        EXPECT_EQ(0, clock_.sleeps);
    }
}

// The size is kept in 32 bits, and this DVD's 4700370944 bytes exceed 2147483647. The failure must
// come before anything is stored: the object still describes the blank CD-R afterwards, its type
// included.
TEST_F(Media, DVDBeyond2GiBIsAnOverflowAndChangesNothing) {
    insert(sim::DiscSpec{});
    info::clsCDInf cd;
    ASSERT_TRUE(cd.GetInfo(*driveOf(kDrive), clock_));
    sim::DiscSpec dvd = ofKind(sim::MediumKind::Dvd);
    dvd.dvdBookType = 0;
    insert(dvd);
    try {
        (void)cd.GetInfo(*driveOf(kDrive), clock_);
        FAIL() << "no failure";
    } catch (const velmora::Failure& f) {
        EXPECT_EQ(velmora::kOverflow, f.number());
        EXPECT_NE(std::string::npos, f.description().find("drive S")) << f.description();
    }
    EXPECT_EQ(mmc::kMediaCDR, cd.MediaType());
    EXPECT_EQ(0, cd.Size());
    // The record itself holds the size of any medium.
    const mmc::MediaInfo record = mmc::GetMediaInfo(*driveOf(kDrive));
    EXPECT_EQ(mmc::kMediaDVDROM, record.MediaType);
    EXPECT_DOUBLE_EQ(2295103.0 * 2048, record.Size);
}

// A caller may fetch a time object once and keep it. GetInfo has to update that object in place;
// putting a new one in its stead would leave the caller with 00:00:00.
TEST_F(Media, TimeObjectsAreKeptAndFollowEachRead) {
    info::clsCDInf cd;
    const auto leadIn = cd.LeadInMSF();
    EXPECT_EQ("00:00:00", leadIn->MSF());
    EXPECT_EQ(leadIn, cd.LeadInMSF());
    sim::DiscSpec spec;
    spec.minutes = 74;
    spec.leadIn = sim::Msf{97, 24, 1};
    insert(spec);
    ASSERT_TRUE(cd.GetInfo(*driveOf(kDrive), clock_));
    EXPECT_EQ("97:24:01", leadIn->MSF());
    EXPECT_EQ("74:43:01", cd.LeadOutMSF()->MSF());
    EXPECT_EQ("Taiyo Yuden Company Limited", cd.CDRWVendor());
}

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The largest 32-bit value still
// passes and -1 comes back as it is. The drive takes no part in the sum; its letter appears in the
// text of the overflow failure.
TEST(Size, RoundedBytesInUse) {
    EXPECT_EQ(736968704, info::sizeFromCapacity(359848.0 * 2048, *driveOf("S")));
    EXPECT_EQ(-1, info::sizeFromCapacity(-1, *driveOf("S")));
    EXPECT_EQ(2, info::sizeFromCapacity(2.5, *driveOf("S")));
    EXPECT_EQ(4, info::sizeFromCapacity(3.5, *driveOf("S")));
    EXPECT_EQ(2147483647, info::sizeFromCapacity(2147483647.0, *driveOf("S")));
    try {
        (void)info::sizeFromCapacity(2295103.0 * 2048, *driveOf("S"));   // a single-layer DVD
        FAIL() << "no failure";
    } catch (const velmora::Failure& f) {
        EXPECT_EQ(velmora::kOverflow, f.number());
        EXPECT_NE(std::string::npos, f.description().find("drive S"));
    }
}
