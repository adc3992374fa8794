// The drive report the velmora command prints: what it says of drives that are
// no drives, of a drive that keeps its capabilities page to itself, of a disc
// too large for 32 bits, and what it sends before INQUIRY has said "CD/DVD drive".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/failure.h"
#include "control/drive_report.h"
#include "sim_bridge/simulated_drives.h"
#include "tests/control/machine.h"
#include "tests/support/opcodes.h"
#include "transport/cdrom.h"

namespace control = velmora::control;
namespace sim = velmora::sim;
namespace fs = std::filesystem;
using velmora::testing::Machine;
using velmora::testing::discSpec;

namespace {

using namespace velmora::testing::opcodes;

// A recorder that answers INQUIRY as a disk (peripheral device type 0) would.
class DiskLikeDrive : public sim::Recorder {
public:
    explicit DiskLikeDrive(std::shared_ptr<sim::Drive> drive) : drive_(std::move(drive)) {}
    // Hands the command to the real simulated drive first, so it is carried out and logged there
    // as usual; only the answer is altered on its way back.
    sim::ScsiOutcome execute(std::span<const uint8_t> cdb, sim::DataDirection direction, std::span<uint8_t> data,
                             uint32_t timeoutMs) override {
        sim::ScsiOutcome outcome = drive_->execute(cdb, direction, data, timeoutMs);
        // Byte 0 of the INQUIRY data carries the device type, 5 for a CD/DVD drive. It is
        // overwritten only after a successful command with a buffer, so a refusal stays a refusal.
        if (cdb[0] == kOpInquiry && outcome.status == 0 && !data.empty()) data[0] = 0x00;
        return outcome;
    }
    sim::CommandLog& log() override { return drive_->log(); }

private:
    std::shared_ptr<sim::Drive> drive_;
};

// Adds a plain file to the machine, and a way to read it back, for the tests that name something
// that is no drive.
class DriveReport : public Machine {
protected:
    std::string plainFile() {
        const std::string path = (dir_->path() / "plain-file").string();
        // The stream is a temporary and closes at the end of the statement, so the text is in the
        // file before its path is used.
        std::ofstream(path) << "not a drive";
        return path;
    }
    static std::string contents(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace

TEST_F(DriveReport, ABlankCDRAsTheDriveDescribesIt) {
    attachWriter('E');
    // A small letter with a colon is accepted and comes out as the bare capital E.
    const control::DriveReport r = control::reportDrive(control::nameDrive("e:"), clock_);
    ASSERT_TRUE(r.drive.usable()) << r.drive.problem;
    EXPECT_EQ("E", r.drive.letter);
    // Identity without the drive's padding blanks.
    EXPECT_EQ("VELMORA", r.facts.vendor);
    EXPECT_EQ("SIM CD-RW DRIVE", r.facts.product);
    EXPECT_EQ("1.00", r.facts.revision);
    EXPECT_TRUE(r.facts.capabilitiesReported);
    EXPECT_EQ((std::vector<std::string>{"CD-R", "CD-RW"}), r.facts.writes);
    // The speeds may be absent altogether, which is not the same as an empty list; this check must
    // come before the dereference below.
    ASSERT_TRUE(r.facts.writeSpeeds);
    EXPECT_FALSE(r.facts.writeSpeeds->empty());
    ASSERT_TRUE(r.disc.ready);
    ASSERT_TRUE(r.disc.facts);
    const control::DiscFacts& disc = *r.disc.facts;
    EXPECT_EQ("CD-R", disc.kind);
    EXPECT_TRUE(disc.blank);
    EXPECT_EQ(0, disc.closedSessions);
    // With 75 frames in a second, 79:59:74 is one frame short of 80:00:00, so the capacity must
    // not be cut down to 79.
    EXPECT_EQ(80, disc.capacityMinutes);   // last possible lead-out 79:59:74
    EXPECT_TRUE(disc.makerKnown);
    EXPECT_EQ("79:59:74", disc.leadOut);
}

TEST_F(DriveReport, WhatTheDriveDidNotSayIsNotReportedAsAFact) {
    // The fault refuses mode page 2A, the capabilities page, on each request, so asking again does
    // not help the report.
    attachWriter('E', {}, "refuse-page:page=2A,count=always");
    const control::DriveReport r = control::reportDrive(control::nameDrive("E"), clock_);
    ASSERT_TRUE(r.drive.usable()) << r.drive.problem;
    EXPECT_FALSE(r.facts.capabilitiesReported);
    // Absent, not empty: an empty list would claim that the drive has no write speeds.
    EXPECT_FALSE(r.facts.writeSpeeds);
    EXPECT_FALSE(control::reportSpeeds(control::nameDrive("E"), clock_).write);
    const auto listed = control::listDrives({}, false);
    ASSERT_TRUE(listed);
    ASSERT_EQ(1u, listed->size());
    EXPECT_FALSE(listed->front().writesCDR);   // unknown, not "reader"
    // The vendor comes from INQUIRY, which the fault leaves alone.
    EXPECT_EQ("VELMORA", listed->front().vendor);
}

TEST_F(DriveReport, ADVDIsSizedInFullAndItsDriveKeepsItsSpeeds) {
    attachWriter('E', discSpec(sim::MediumKind::Dvd));
    const control::DriveReport r = control::reportDrive(control::nameDrive("E"), clock_);
    ASSERT_TRUE(r.disc.facts) << r.disc.problem;
    EXPECT_FALSE(r.disc.facts->cd);
    EXPECT_FALSE(r.disc.facts->recordableCD);
    EXPECT_GT(r.disc.facts->usedBytes, 4.0e9);   // beyond what a 32-bit size holds
    // The speeds belong to the drive, so a disc that is no CD must not empty their list.
    const control::SpeedsReport speeds = control::reportSpeeds(control::nameDrive("E"), clock_);
    ASSERT_TRUE(speeds.write);
    EXPECT_FALSE(speeds.write->empty());
}

// Nothing but INQUIRY reaches a drive before it has said it is a CD/DVD drive: no MODE SELECT
// probe changes the write parameters of a device that is something else.
TEST_F(DriveReport, OnlyACdDriveGetsMoreThanInquiry) {
    struct Case {
        const char* what;
        std::string faults;
        bool diskLike;
        std::string problem;
    };
    const Case cases[] = {
        {"no answer to INQUIRY", "refuse:op=12,count=always", false, "not a drive (no answer to INQUIRY)"},
        {"a disk", "", true, "not a CD/DVD drive (INQUIRY gives device type 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds a new machine for each case. Otherwise the drive of the case before would still
        // be attached, and the list below must hold exactly one.
        TearDown();
        SetUp();
        std::shared_ptr<sim::Drive> drive = attachWriter('E', {}, c.faults);
        // Takes the place of the drive just attached at E but wraps the same one, so its log still
        // receives what is sent.
        if (c.diskLike)
            velmora::sim_bridge::attachRecorder(velmora::transport::sharedCDROM(), 'E',
                                                std::make_shared<DiskLikeDrive>(drive), "disk");
        // The three ways to a report, by drive, by speeds and by list, each have to stop at
        // INQUIRY and give the same reason.
        EXPECT_EQ(c.problem, control::reportDrive(control::nameDrive("E"), clock_).drive.problem);
        EXPECT_EQ(c.problem, control::reportSpeeds(control::nameDrive("E"), clock_).drive.problem);
        const auto listed = control::listDrives({}, false);
        ASSERT_TRUE(listed);
        ASSERT_EQ(1u, listed->size());
        EXPECT_EQ(c.problem, listed->front().drive.problem);
        EXPECT_FALSE(listed->front().writesCDR);
        // The log covers all three reports at once, so a single further command from one of them
        // fails here.
        for (const sim::LoggedCommand& sent : drive->log().entries())
            EXPECT_EQ(kOpInquiry, sent.opcode()) << std::hex << int(sent.opcode());
    }
}

TEST_F(DriveReport, NamesThatAreNoUsableDrive) {
    const std::string plain = plainFile();
    attachBroken('D');

    // A path that exists is accepted as a name, and the trouble is recorded in the result together
    // with a remedy. Only a name that is neither a drive letter nor a path found, as further down,
    // raises a failure.
    const control::NamedDrive file = control::nameDrive(plain);
    EXPECT_TRUE(file.exists());
    EXPECT_EQ("cannot open " + plain + ": it is not a device", file.problem);
    EXPECT_FALSE(file.remedy.empty());

    const control::NamedDrive broken = control::nameDrive("D");
    EXPECT_NE(std::string::npos, broken.problem.find("no-such-device")) << broken.problem;

    // A valid letter with no drive behind it is not a failure either; the result keeps the letter
    // and says that nothing exists there.
    const control::NamedDrive unknown = control::nameDrive("Q");
    EXPECT_FALSE(unknown.exists());
    EXPECT_EQ("Q", unknown.letter);
    // A report on an unusable drive may be asked for: it returns with the drive marked so and does
    // not throw.
    EXPECT_FALSE(control::reportDrive(unknown, clock_).drive.usable());

    // A device node that is no drive opens, and INQUIRY tells.
    EXPECT_EQ("not a drive (no answer to INQUIRY)",
              control::reportDrive(control::nameDrive("/dev/null"), clock_).drive.problem);

    try {
        control::nameDrive("nonsense");
        // Without this line the test would pass silently if nameDrive accepted the word.
        ADD_FAILURE() << "a name that is no drive was taken";
    } catch (const velmora::Failure& f) {
        EXPECT_EQ(velmora::kInvalidArgument, f.number());
        EXPECT_NE(std::string::npos, f.description().find("'nonsense' is not a drive")) << f.description();
    }
    // The plain file was never opened for writing: it is as it was.
    EXPECT_EQ("not a drive", contents(plain));
}

TEST_F(DriveReport, TheListNamesEachDriveThatCannotBeUsedAndKeepsTheOthers) {
    const std::string plain = plainFile();
    attachBroken('D');
    attachWriter('E');
    // The attached drives come first, by letter, then the devices named in the call. The broken D
    // and the plain file keep their places with a problem set and do not end the listing.
    const auto listed = control::listDrives({plain}, false);
    ASSERT_TRUE(listed);
    // Has to stop the test on a wrong count, since the lines below index the list.
    ASSERT_EQ(3u, listed->size());
    EXPECT_EQ("D", (*listed)[0].drive.letter);
    EXPECT_FALSE((*listed)[0].drive.problem.empty());
    EXPECT_EQ("E", (*listed)[1].drive.letter);
    EXPECT_TRUE((*listed)[1].drive.problem.empty());
    EXPECT_EQ(true, (*listed)[1].writesCDR);
    EXPECT_EQ(plain, (*listed)[2].drive.device);
    EXPECT_EQ("cannot open " + plain + ": it is not a device", (*listed)[2].drive.problem);
    EXPECT_EQ("not a drive", contents(plain));
}
