// The command transport under pass-through, against simulated recorders
// attached to drive letters.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "tests/support/sim_discs.h"
#include "sim_bridge/simulated_drives.h"
#include "transport/cdrom.h"

namespace {

using velmora::Failure;
using velmora::transport::cCDROM;
using velmora::transport::kDirectionIn;
namespace platform = velmora::transport::platform;

constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kUnknownOpcode = 0xFF;

// An empty device table and a library name that should not load: the transport starts without
// drives, and the tests expect interface 1 to be unavailable.
cCDROM::Options withoutAspi() { return {platform::DeviceTable{}, "libvelmora-absent-aspi.so", {}}; }

// Records the time limit of every command and passes it on to a real simulated drive.
class TimeLimitWitness : public velmora::sim::Recorder {
public:
    explicit TimeLimitWitness(std::shared_ptr<velmora::sim::Recorder> drive) : drive_(std::move(drive)) {}
    velmora::sim::ScsiOutcome execute(std::span<const uint8_t> cdb, velmora::sim::DataDirection direction,
                                      std::span<uint8_t> data, uint32_t timeoutMs) override {
        limits.push_back(timeoutMs);
        return drive_->execute(cdb, direction, data, timeoutMs);
    }
    velmora::sim::CommandLog& log() override { return drive_->log(); }
    std::vector<uint32_t> limits;

private:
    std::shared_ptr<velmora::sim::Recorder> drive_;
};

// A transport of its own for each test, with a simulated recorder at S. The helpers send six-byte
// commands by identifier and return what ExecCMD returns; triple() then gives the sense the
// transport holds.
class PassThrough : public ::testing::Test {
protected:
    void SetUp() override {
        drive_ = discs_.drive("s.disc");
        velmora::sim_bridge::attachRecorder(transport_, 'S', drive_);
    }

    // The allocation length in the command is independent of the buffer length, so a test can let
    // the drive offer more than the buffer takes. Without a buffer the result only tells whether
    // the command succeeded.
    bool inquiry(const std::string& id, uint8_t* buffer = nullptr, int32_t length = 0, uint8_t allocation = 36) {
        std::array<uint8_t, 6> cdb{kInquiry, 0, 0, 0, allocation, 0};
        return transport_.ExecCMD(id, cdb.data(), 6, false, kDirectionIn, buffer, length, 5);
    }
    // Fails on an attached drive with sense 5/20/00, which gives tests a non-zero mark to see
    // whether a later call clears or keeps it.
    bool unknownCommand(const std::string& id) {
        std::array<uint8_t, 6> cdb{kUnknownOpcode};
        return transport_.ExecCMD(id, cdb.data(), 6, false, kDirectionIn, nullptr, 0, 5);
    }
    std::array<int16_t, 3> triple() const {
        return {transport_.LastSK(), transport_.LastASC(), transport_.LastASCQ()};
    }

    // Members are destroyed in reverse order: the transport and the drive go before the folder
    // with their disc files.
    velmora::testing::SimDiscs discs_;
    std::shared_ptr<velmora::sim::Drive> drive_;
    cCDROM transport_{withoutAspi()};
};

TEST_F(PassThrough, CommandReachesTheRecorderAndSuccessClearsTheSense) {
    // The failure comes first so that the zeros expected after the INQUIRY prove a reset and not
    // just the initial state.
    EXPECT_FALSE(unknownCommand("S"));
    EXPECT_EQ(triple(), (std::array<int16_t, 3>{5, 0x20, 0}));
    std::array<uint8_t, 36> data{};
    EXPECT_TRUE(inquiry("S", data.data(), int32_t(data.size())));
    EXPECT_EQ(triple(), (std::array<int16_t, 3>{0, 0, 0}));
    // Bytes 8-15 of INQUIRY data are the vendor field, filled up with blanks to eight characters.
    EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 16), "VELMORA ");
    EXPECT_EQ(transport_.LastTransferred(), 36);
    EXPECT_EQ(drive_->log().size(), 2u);
}

TEST_F(PassThrough, IdentifierWithoutDriveGivesFalseAndLeavesTheSense) {
    ASSERT_FALSE(unknownCommand("S"));
    // A letter with no drive, the same in lower case with a colon, a digit, the character right
    // after Z in ASCII, and a colon without a letter.
    for (const std::string id : {"Q", "q:", "1", "[", ":"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(inquiry(id));
        EXPECT_EQ(triple(), (std::array<int16_t, 3>{5, 0x20, 0}));
    }
    // Only the unknown command was logged: none of the five identifiers led to the recorder at S.
    EXPECT_EQ(drive_->log().size(), 1u);
}

TEST_F(PassThrough, LowerAndUpperCaseAddressTheSameDrive) {
    for (const std::string id : {"s", "S", "s:\\", "S:"}) EXPECT_TRUE(inquiry(id)) << id;
    EXPECT_EQ(drive_->log().size(), 4u);
}

TEST_F(PassThrough, GoodbyeClosesTheHandlesAndTheNextCommandReopensThem) {
    ASSERT_TRUE(inquiry("S"));
    transport_.Goodbye();
    EXPECT_TRUE(inquiry("S"));
    // A drive attached while the handles are open is usable at once; a detached one is gone.
    velmora::sim_bridge::attachRecorder(transport_, 'T', discs_.drive("t.disc"));
    EXPECT_TRUE(inquiry("T"));
    transport_.detach('T');
    EXPECT_FALSE(inquiry("T"));
}

TEST_F(PassThrough, TimeLimitFollowsLongWaitAndTheDefault) {
    auto witness = std::make_shared<TimeLimitWitness>(drive_);
    // Takes the place of the plain drive at S; the witness notes each limit and forwards the
    // command to that same drive.
    velmora::sim_bridge::attachRecorder(transport_, 'S', witness);
    std::array<uint8_t, 6> cdb{};  // TEST UNIT READY
    struct Case {
        bool longWait;
        int32_t seconds;
        uint32_t expectedMs;
    };
    // Zero seconds means the default of 10 s, and a long wait gives 9999 s whatever the seconds
    // say. 5000000 s would be 5000000000 ms, more than 32 bits hold, so the limit stops at
    // UINT32_MAX.
    for (Case c : {Case{false, 0, 10000}, Case{false, 7, 7000}, Case{true, 5, 9999000}, Case{true, 0, 9999000},
                   Case{false, 5000000, UINT32_MAX}})
        EXPECT_TRUE(transport_.ExecCMD("S", cdb.data(), 6, c.longWait, kDirectionIn, nullptr, 0, c.seconds));
    EXPECT_EQ(witness->limits, (std::vector<uint32_t>{10000, 7000, 9999000, 9999000, UINT32_MAX}));
}

TEST_F(PassThrough, AnswerLongerThanTheBufferStaysInsideIt) {
    std::array<uint8_t, 16> data{};
    data.fill(0xEE);
    // The drive may send 96 bytes; the transfer is 8.
    EXPECT_TRUE(inquiry("S", data.data(), 8, 96));
    // The transferred count follows the 8 bytes of the buffer, not the 96 allowed in the command.
    // The bytes from 8 on keep their 0xEE fill, which shows that nothing was written past the
    // given length.
    EXPECT_EQ(transport_.LastTransferred(), 8);
    for (size_t i = 8; i < data.size(); ++i) EXPECT_EQ(data[i], 0xEE) << i;
}

TEST_F(PassThrough, ArgumentsThatCannotBeSentRaiseInvalidArgument) {
    // One byte more than the longest command accepted here, so that the refused length of 17 still
    // describes real memory.
    std::array<uint8_t, 17> cdb{kInquiry};
    std::array<uint8_t, 4> data{};
    // Returns the number of the Failure raised, or 0 when the call raises none, so a call that
    // wrongly goes through fails the comparison with 5.
    auto number = [&](auto call) {
        try {
            call();
        } catch (const Failure& f) {
            return f.number();
        }
        return 0;
    };
    // One bad argument at a time: empty identifier, command length 0, command length 17, negative
    // buffer length, and a length of 4 without a buffer.
    EXPECT_EQ(number([&] { (void)transport_.ExecCMD("", cdb.data(), 6, false, kDirectionIn, nullptr, 0, 5); }), 5);
    EXPECT_EQ(number([&] { (void)transport_.ExecCMD("S", cdb.data(), 0, false, kDirectionIn, nullptr, 0, 5); }), 5);
    EXPECT_EQ(number([&] { (void)transport_.ExecCMD("S", cdb.data(), 17, false, kDirectionIn, nullptr, 0, 5); }), 5);
    EXPECT_EQ(number([&] { (void)transport_.ExecCMD("S", cdb.data(), 6, false, kDirectionIn, data.data(), -1, 5); }), 5);
    EXPECT_EQ(number([&] { (void)transport_.ExecCMD("S", cdb.data(), 6, false, kDirectionIn, nullptr, 4, 5); }), 5);
    // The arguments are refused before anything is sent: the drive saw no command.
    EXPECT_TRUE(drive_->log().entries().empty());
}

TEST_F(PassThrough, CDROMGetNameJoinsTheInquiryFieldsWithTheirBlanks) {
    struct Case {
        int32_t flags;
        std::string name;
    };
    // The flags add up: 1 is the vendor, 2 the product, 4 the revision. 6 therefore gives product
    // and revision, and 0 an empty name.
    for (const Case& c : {Case{7, "VELMORA SIM CD-RW DRIVE 1.00"}, Case{1, "VELMORA "}, Case{2, "SIM CD-RW DRIVE "},
                          Case{4, "1.00"}, Case{6, "SIM CD-RW DRIVE 1.00"}, Case{0, ""}})
        EXPECT_EQ(transport_.CDROMGetName("S", c.flags), c.name) << c.flags;
    // 8 vendor, 16 product and 4 revision characters; the padding blanks count.
    EXPECT_EQ(transport_.CDROMGetName("S", 7).size(), 28u);
    // Without a drive the full name keeps its length of 28 but consists of NUL characters, so a
    // caller cannot test for an empty string.
    EXPECT_EQ(transport_.CDROMGetName("Q", 7), std::string(28, '\0'));
    // The name is asked with allocation length 56.
    EXPECT_EQ(drive_->log().back().cdb(), (std::vector<uint8_t>{kInquiry, 0, 0, 0, 56, 0}));
}

TEST_F(PassThrough, IdentifyReadsTypeAndNameFromOneInquiry) {
    const size_t before = drive_->log().entries().size();
    const std::optional<cCDROM::Identity> identity = transport_.Identify("S");
    ASSERT_TRUE(identity);
    // 5 is the SCSI peripheral device type of CD and DVD drives.
    EXPECT_EQ(identity->deviceType, 5);
    EXPECT_EQ(identity->vendor, "VELMORA ");
    EXPECT_EQ(identity->product, "SIM CD-RW DRIVE ");
    EXPECT_EQ(identity->revision, "1.00");
    // Type and name must come from the same answer, so exactly one command may be added to the
    // log.
    EXPECT_EQ(drive_->log().entries().size(), before + 1);
    EXPECT_FALSE(transport_.Identify("Q"));   // no drive, no answer
}

// A drive named on a command line is looked up once: what stands at its letter and why it
// does not open. Only device nodes are opened: a plain file is refused untouched.
TEST_F(PassThrough, FindDriveNamesWhatStandsAtTheLetterAndWhyItDoesNotOpen) {
    const std::string plain = discs_.path("plain-file");
    std::ofstream(plain) << "not a drive";
    struct Case {
        std::string argument;
        char letter;
        std::string source;    // empty: no drive at the letter
        std::string problem;   // part of the open problem; empty: it opens
    };
    // The order matters, because all cases use one transport. The plain file gets D and the
    // missing path E; naming the plain file again must return D and not a further letter.
    const Case cases[] = {
        {"s:\\", 'S', "sim:recorder", ""},
        {"q", 'Q', "", ""},
        {plain, 'D', plain, plain + ": it is not a device"},
        {"/nonexistent/velmora-sr9", 'E', "/nonexistent/velmora-sr9", "No such file or directory"},
        {plain, 'D', plain, "it is not a device"},   // named again: the letter it already has
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const cCDROM::FoundDrive found = transport_.findDrive(c.argument);
        EXPECT_EQ(found.letter, c.letter);
        EXPECT_EQ(found.source ? found.source->text() : "", c.source);
        if (c.problem.empty())
            EXPECT_EQ(found.problem.problem, "");
        else
            EXPECT_NE(found.problem.problem.find(c.problem), std::string::npos) << found.problem.problem;
    }
    // An argument that is neither a drive letter nor a path raises a failure instead of returning
    // a problem text.
    EXPECT_THROW(transport_.findDrive("nonsense"), Failure);
    // Reading the file back shows that the refusal left its content alone.
    std::ifstream back(plain);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "not a drive");
}

TEST_F(PassThrough, IdentifiersAreTheLetterAndTheAddressIsTheDrives) {
    // The letter comes back in the case it was given; it is not turned into a capital.
    EXPECT_EQ(transport_.DrvIDFromDrvChr("s:\\"), "s");
    EXPECT_EQ(transport_.DrvChrFromDrvID("S"), "S");
    EXPECT_TRUE(transport_.IsCDROM("s:"));
    EXPECT_FALSE(transport_.IsCDROM("Q"));
    EXPECT_FALSE(transport_.IsCDROM(""));
    const std::string address = transport_.HAIDFromDrvChr("S");
    // The address is two raw bytes, not text: the host number, then the letter's distance from A,
    // which is 18 for S. A letter without a drive gives an empty string.
    ASSERT_EQ(address.size(), 2u);
    EXPECT_EQ(uint8_t(address[0]), velmora::sim_bridge::kSimulatedHost);
    EXPECT_EQ(uint8_t(address[1]), 'S' - 'A');
    EXPECT_EQ(transport_.HAIDFromDrvChr("Q"), "");
}

TEST_F(PassThrough, DiscThatCannotBeLoadedIsNamedWithWhatToDo) {
    const std::string missing = discs_.path("missing.disc");
    velmora::sim_bridge::useSimulatedDrives(transport_);
    // Attaching a missing disc raises nothing here. The test looks for the problem after the first
    // command to the letter has failed.
    transport_.attach('M', velmora::sim_bridge::discSource(missing));
    EXPECT_FALSE(inquiry("M"));
    cCDROM::OpenProblem problem = transport_.openProblem('M');
    EXPECT_NE(problem.problem.find(missing), std::string::npos) << problem.problem;
    EXPECT_NE(problem.remedy.find("velmora sim new"), std::string::npos) << problem.remedy;
    // Problems are kept by letter: the failure at M leaves S without one.
    EXPECT_TRUE(transport_.openProblem('S').problem.empty());
}

TEST(Interface, FreshTransportUsesPassThroughAndChoosesItWithoutAspi) {
    velmora::testing::SimDiscs discs;
    cCDROM transport(withoutAspi());
    // Interface 2, the pass-through, is current before any choice is made.
    EXPECT_EQ(transport.CurrentInterface(), 2);
    velmora::sim_bridge::attachRecorder(transport, 'E', discs.drive("e.disc"));
    EXPECT_FALSE(transport.InterfaceAvailable(1));
    EXPECT_TRUE(transport.InterfaceAvailable(2));
    // 0 and 3 lie on either side of the two known interface numbers and are reported as
    // unavailable.
    EXPECT_FALSE(transport.InterfaceAvailable(0));
    EXPECT_FALSE(transport.InterfaceAvailable(3));
    EXPECT_TRUE(transport.ChooseInterface());
    EXPECT_EQ(transport.CurrentInterface(), 2);
    // With true the choice fails in this setup, and the interface chosen before stays current.
    EXPECT_FALSE(transport.ChooseInterface(true));
    EXPECT_EQ(transport.CurrentInterface(), 2);
}

TEST(Interface, PassThroughIsNotAvailableWhenTheFirstDriveCannotBeOpened) {
    cCDROM transport(withoutAspi());
    // The path is accepted here although it cannot be opened; it shows in the availability test,
    // and openProblem() then names the path.
    transport.attach('D', platform::DriveSource::device("/nonexistent/velmora-sr9"));
    EXPECT_FALSE(transport.InterfaceAvailable(2));
    EXPECT_FALSE(transport.ChooseInterface());
    EXPECT_NE(transport.openProblem('D').problem.find("/nonexistent/velmora-sr9"), std::string::npos);
}

TEST(Interface, NoDriveAtAllRaisesInvalidArgumentFromThePassThroughTest) {
    cCDROM transport(withoutAspi());
    try {
        // With no drive attached the call raises a failure, unlike the case of a drive that does
        // not open, where it returns false.
        transport.ChooseInterface();
        FAIL() << "no failure raised";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), 5);
        EXPECT_NE(f.description().find("no CD/DVD drive"), std::string::npos) << f.description();
    }
    // The failure leaves the current interface as it was.
    EXPECT_EQ(transport.CurrentInterface(), 2);
}

}  // namespace
