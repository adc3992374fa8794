// Fault rules: their text form and what each does to the drive's answers.
#include <algorithm>

#include "common/failure.h"
#include "tests/sim/sim_fixture.h"

namespace velmora::sim::test {
namespace {

// Each row is parsed and compared field by field. A block of -1 means that the rule names no
// block, and a count of -1 means that it fires without limit, as "count=always" shows. Rules for a
// single event fire once unless told otherwise, while refusals and lasting traits of a drive
// default to no limit. An empty sense belongs to kinds that change behaviour without reporting an
// error.
TEST(FaultRuleText, ParsesEveryKind) {
    struct Row {
        const char* text;
        FaultKind kind;
        SenseCode sense;
        int64_t block;
        int count;
    } rows[] = {
        {"write-error:block=1200", FaultKind::WriteError, {3, 0x0C, 0}, 1200, 1},
        {"medium-removed:block=5", FaultKind::MediumRemoved, {2, 0x3A, 0}, 5, 1},
        {"power-loss:block=7", FaultKind::PowerLoss, {6, 0x29, 0}, 7, 1},
        {"busy:count=3", FaultKind::Sense, {2, 0x04, 0x08}, -1, 3},
        {"in-progress:count=always", FaultKind::Sense, {2, 0x04, 0x07}, -1, -1},
        {"not-ready", FaultKind::Sense, {2, 0x04, 0x01}, -1, 1},
        {"busy-0c:count=2", FaultKind::Sense, {2, 0x0C, 0x00}, -1, 2},
        {"sense:value=3/73/03,op=2A", FaultKind::Sense, {3, 0x73, 0x03}, -1, 1},
        {"refuse:op=46", FaultKind::Sense, {5, 0x20, 0}, -1, -1},
        {"refuse-page:page=2A", FaultKind::RefusePage, {5, 0x24, 0}, -1, -1},
        {"zero-page:page=2A,count=2", FaultKind::ZeroPage, {}, -1, 2},
        {"close-track-fails", FaultKind::CloseTrackFails, {3, 0x72, 0}, -1, 1},
        {"close-session-fails:sense=3/72/02", FaultKind::CloseSessionFails, {3, 0x72, 0x02}, -1, 1},
        {"sync-keeps-track-open", FaultKind::SyncKeepsTrackOpen, {}, -1, -1},
        {"no-underrun-protection", FaultKind::NoUnderrunProtection, {}, -1, -1},
    };
    for (const Row& r : rows) {
        FaultRule rule = FaultRule::parse(r.text);
        EXPECT_EQ(rule.kind, r.kind) << r.text;
        EXPECT_EQ(rule.sense, r.sense) << r.text;
        EXPECT_EQ(rule.block, r.block) << r.text;
        EXPECT_EQ(rule.count, r.count) << r.text;
        // The second parse is compared with the first rule's text form and not with r.text, so
        // toString may spell a rule differently from its input as long as it reads back to the
        // same text.
        FaultRule again = FaultRule::parse(rule.toString());
        EXPECT_EQ(again.toString(), rule.toString());
    }
    // Opcodes are hexadecimal without a prefix: 46 is 0x46, not decimal 46.
    EXPECT_EQ(FaultRule::parse("refuse:op=46").opcode, uint8_t(0x46));
    // Semicolons separate the rules, and the empty item between two of them is dropped.
    EXPECT_EQ(parseFaultRules("busy;;write-error:block=3").size(), 2u);
}

// The cases cover an unknown rule name, a missing or unreadable parameter, a count of zero, a
// sense value with two of its three parts, an unknown key, an opcode above one byte (1FF) and a
// key without a value. The failure must quote the rule, so that the user can find it in a longer
// list.
TEST(FaultRuleText, RefusesMalformedRules) {
    for (const char* text : {"explode", "write-error", "write-error:block=x", "busy:count=0", "refuse", "sense",
                             "sense:value=2/4", "busy:when=now", "refuse:op=1FF", "busy:count"}) {
        try {
            FaultRule::parse(text);
            // Reached only when parse accepted the text.
            ADD_FAILURE() << text;
        } catch (const Failure& e) {
            EXPECT_NE(e.description().find(text), std::string::npos) << e.description();
        }
    }
}

class FaultsTest : public SimTest {
protected:
    // Opens a recorder on a default disc under the given rules, then selects the write mode. That
    // MODE SELECT is a command like any other, so it counts against a rule's skip or count and may
    // itself be refused, which is why its answer isn't asserted here.
    Drive& withRules(const std::string& rules) {
        RecorderOptions o;
        o.faults = parseFaultRules(rules);
        make({}, o);
        setWriteMode(true);
        return *drive;
    }
};

// A recorder without underrun protection says so everywhere a host looks, and refuses to be
// asked for it; without BUFE it records as any drive does.
TEST_F(FaultsTest, NoUnderrunProtectionMakesADriveWithoutIt) {
    // A recorder without rules comes first, to show that the bit is normally set and that the rule
    // is what clears it.
    make({}, RecorderOptions{});
    // The page starts after the 8-byte mode header, so data[8 + 4] is its byte 4.
    EXPECT_EQ(modeSense(0x2A).data[8 + 4] & 0x80, 0x80);
    RecorderOptions o;
    o.faults = parseFaultRules("no-underrun-protection");
    make({}, o);
    EXPECT_EQ(modeSense(0x2A).data[8 + 4] & 0x80, 0);                 // page 2Ah BUF
    EXPECT_EQ(modeSense(0x05).data[8 + 2] & 0x40, 0);                 // the default page asks no BUFE
    Answer feature = in({0x46, 0x02, 0x00, 0x2D, 0, 0, 0, 0, 16, 0}, 16);
    ASSERT_TRUE(feature.good());
    EXPECT_EQ(feature.data[8 + 1], 0x2D);
    EXPECT_EQ(feature.data[8 + 4] & 0x40, 0);                         // feature 002Dh BUF
    // The first argument is byte 2 of the write page: 0x41 is BUFE (0x40) with the write type
    // 0x01. The next call sends the same page without BUFE and is accepted.
    EXPECT_EQ(modeSelect(writePage(0x41, 0xC4, 0x08)).sense(), (SenseCode{5, 0x26, 0x00}));
    ASSERT_TRUE(modeSelect(writePage(0x01, 0xC4, 0x08)).good());
    writeTrack(0, 300);
    EXPECT_TRUE(sync().good());
    EXPECT_TRUE(closeSession().good());
    EXPECT_EQ(drive->disc().closedSessions(), 1);
}

TEST_F(FaultsTest, WriteErrorAtABlock) {
    withRules("write-error:block=45");
    writeTrack(0, 40);
    // The transfer covers blocks 40 to 59, so block 45 falls inside it and the whole command
    // fails. The 40 blocks before it never reached the rule.
    EXPECT_EQ(write(40, 20).sense(), (SenseCode{3, 0x0C, 0x00}));
    EXPECT_EQ(trackInfo(1, 0xFF).be32(12), 40u);  // nothing of the failed transfer was taken
    EXPECT_TRUE(write(40, 20).good());            // the rule fired once
}

TEST_F(FaultsTest, BusyForSomeCommandsSparesIdentification) {
    // The skip of 2 is used up by the MODE SELECT in withRules and the first TEST UNIT READY.
    withRules("busy:count=2,skip=2");  // MODE SELECT of the setup and one TUR pass
    EXPECT_TRUE(tur().good());
    // INQUIRY is answered as usual and doesn't use up the count, so the next two commands still
    // get the busy answer and the third passes.
    EXPECT_TRUE(in({0x12, 0, 0, 0, 36, 0}, 36).good());
    EXPECT_EQ(tur().sense(), (SenseCode{2, 0x04, 0x08}));
    EXPECT_EQ(discInfo().sense(), (SenseCode{2, 0x04, 0x08}));
    EXPECT_TRUE(tur().good());
}

TEST_F(FaultsTest, SenseForOneCommandAndRefusals) {
    // The three rules work side by side. The first is tied to opcode 35, so the write before it
    // doesn't spend its count of 2, and the third SYNCHRONIZE CACHE succeeds.
    withRules("busy-0c:op=35,count=2;refuse:op=46;refuse-page:page=2A");
    writeTrack(0, 20);
    EXPECT_EQ(sync().sense(), (SenseCode{2, 0x0C, 0x00}));
    EXPECT_EQ(sync().sense(), (SenseCode{2, 0x0C, 0x00}));
    EXPECT_TRUE(sync().good());
    EXPECT_EQ(in({0x46, 2, 0, 0, 0, 0, 0, 0, 16, 0}, 16).sense(), (SenseCode{5, 0x20, 0x00}));
    // Asked twice because a refusal without a count doesn't wear off.
    EXPECT_EQ(in({0x46, 2, 0, 0, 0, 0, 0, 0, 16, 0}, 16).sense(), (SenseCode{5, 0x20, 0x00}));
    EXPECT_EQ(modeSense(0x2A).sense(), (SenseCode{5, 0x24, 0x00}));
    // Page 3Fh asks for all pages. It would include the refused 2Ah, so the whole request is
    // refused, while page 05h alone is still answered.
    EXPECT_EQ(modeSense(0x3F).sense(), (SenseCode{5, 0x24, 0x00}));
    EXPECT_TRUE(modeSense(0x05).good());
}

// A drive on its way to ready answering its capabilities page with zeros: GOOD, the page's
// code and length as always, every field 0; then the page as it is.
TEST_F(FaultsTest, ZeroedPageKeepsItsCodeAndLength) {
    withRules("zero-page:page=2A");
    const Answer zeroed = modeSense(0x2A);
    ASSERT_TRUE(zeroed.good());
    EXPECT_EQ(zeroed.data[8], 0x2A);
    EXPECT_GT(zeroed.data[9], 30);
    // data[9] is the page length, which counts the bytes after itself. The range therefore starts
    // at data[10] and covers exactly the page's fields.
    EXPECT_TRUE(std::all_of(zeroed.data.begin() + 10, zeroed.data.begin() + 10 + zeroed.data[9],
                            [](uint8_t b) { return b == 0; }));
    // The rule fires once by default, so this second request gets the real page.
    const Answer after = modeSense(0x2A);
    EXPECT_EQ(after.data[11] & 0x03, 0x03) << "writes CD-R and CD-RW again";
}

TEST_F(FaultsTest, RefusedWritePage) {
    withRules("refuse-page:page=05");
    // The refusal is unlimited, so it outlasts the MODE SELECT already sent by withRules. For MODE
    // SELECT it reports 26h, an invalid field in the parameter list, where MODE SENSE reports 24h.
    EXPECT_EQ(setWriteMode(true).sense(), (SenseCode{5, 0x26, 0x00}));
}

// A drive that keeps the track open at SYNCHRONIZE CACHE closes it at CLOSE TRACK.
TEST_F(FaultsTest, SyncThatKeepsTheTrackOpen) {
    withRules("sync-keeps-track-open");
    writeTrack(0, 300);
    EXPECT_TRUE(sync().good());
    // The GOOD answer doesn't tell whether the track was closed, so the disc's state is looked at
    // directly.
    EXPECT_TRUE(drive->disc().openTrack.has_value());
    EXPECT_TRUE(closeTrack().good());
    EXPECT_FALSE(drive->disc().openTrack.has_value());
}

TEST_F(FaultsTest, CloseFailuresLeaveTheDiscAsItWas) {
    withRules("close-track-fails;close-session-fails");
    writeTrack(0, 300);
    EXPECT_EQ(closeTrack().sense(), (SenseCode{3, 0x72, 0x00}));
    EXPECT_TRUE(drive->disc().openTrack.has_value());
    // Each rule fires once, so the repeated command succeeds. That also shows that the failed one
    // left the track as it was.
    EXPECT_TRUE(closeTrack().good());
    EXPECT_EQ(closeSession().sense(), (SenseCode{3, 0x72, 0x01}));
    EXPECT_EQ(drive->disc().closedSessions(), 0);
    EXPECT_TRUE(closeSession().good());
    EXPECT_EQ(drive->disc().closedSessions(), 1);
}

TEST_F(FaultsTest, MediumRemovedWhileWriting) {
    withRules("medium-removed:block=100");
    writeTrack(0, 100);
    EXPECT_EQ(write(100, 20).sense(), (SenseCode{2, 0x3A, 0x00}));
    // The failed write reports the rule's own sense. From then on the drive is simply empty with
    // its tray closed, which is 3Ah/01h.
    EXPECT_EQ(tur().sense(), (SenseCode{2, 0x3A, 0x01}));
    Answer e = in({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8);
    EXPECT_EQ(e.data[4], 3);
    // Status 0 means no medium and a closed tray, unlike an eject, which would report the tray as
    // open.
    EXPECT_EQ(e.data[5], 0x00);
}

TEST_F(FaultsTest, PowerLossKeepsWhatWasDurable) {
    withRules("power-loss:block=11750");
    writeTrack(0, 300, 0x31);
    sync();
    closeSession();  // session 1 is durable
    int32_t nwa = int32_t(trackInfo(1, 0xFF).be32(12));
    // The 300 blocks are followed by 2 run-out blocks, and 11400 blocks lie between the sessions,
    // so writing resumes at 11702.
    ASSERT_EQ(nwa, 302 + 11400);
    // Writes start at 11702, 11722 and 11742. The third covers 11742 to 11761 and so meets block
    // 11750. The bound at 12000 ends the loop if the rule never fires.
    for (int32_t lba = nwa;; lba += 20) {
        Answer a = write(lba, 20);
        if (!a.good()) {
            EXPECT_EQ(a.sense(), (SenseCode{6, 0x29, 0x00}));
            break;
        }
        ASSERT_LT(lba, 12000);
    }
    // Back as after power-on: session 1 closed, nothing of session 2, default write parameters.
    EXPECT_TRUE(tur().good());
    EXPECT_EQ(drive->disc().closedSessions(), 1);
    EXPECT_FALSE(drive->disc().openTrack.has_value());
    // The top two bits of byte 3 are the multi-session field. 0 is the default, where a page with
    // 0xC4 in that byte would give 3.
    EXPECT_EQ(drive->writeParameters()[3] >> 6, 0);
    // Opening the disc again shows that the stored files, and not just the drive's memory, hold
    // session 1 and nothing of session 2.
    open();
    EXPECT_EQ(trackInfo(1, 0xFF).be32(12), uint32_t(nwa));
    EXPECT_EQ(read(0, 1).data[0], 0x31);
}

}  // namespace
}  // namespace velmora::sim::test
