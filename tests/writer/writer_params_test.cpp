// The write parameters page model: where it finds the page in what a drive
// returns, what it decodes, what it sends back, and that it never reads or
// sends past the buffer or past what the drive returned.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/bytes.h"
#include "common/failure.h"
#include "sim/command_log.h"
#include "sim/recorder.h"
#include "sim/drive.h"
#include "sim_bridge/simulated_drives.h"
#include "tests/support/opcodes.h"
#include "tests/support/sim_discs.h"
#include "transport/cdrom.h"
#include "writer/writer_params.h"
#include "tests/support/drive_of.h"

using velmora::testing::driveOf;

namespace sim = velmora::sim;
using velmora::writer::clsWriterParams;

namespace {

using namespace velmora::testing::opcodes;

constexpr char kLetter = 'P';
const std::string kDrive = "P";
// A drive that answers MODE SENSE(10) with fixed bytes and keeps what MODE SELECT(10) sends.
class PageDrive : public sim::Recorder {
public:
    explicit PageDrive(std::vector<uint8_t> answer) : answer_(std::move(answer)) {}
    sim::ScsiOutcome execute(std::span<const uint8_t> cdb, sim::DataDirection, std::span<uint8_t> data,
                             uint32_t) override {
        sim::ScsiOutcome out;
        if (cdb[0] == kOpModeSense10 && !refuseSense) {
            senseCdb.assign(cdb.begin(), cdb.end());
            const size_t n = std::min({answer_.size(), data.size(), size_t(velmora::bytes::getBe16(&cdb[7]))});
            std::copy_n(answer_.begin(), n, data.begin());
            out.transferred = uint32_t(n);
        } else if (cdb[0] == kOpModeSelect10 && !refuseSelect) {
            ++selects;
            const size_t n = std::min(data.size(), size_t(velmora::bytes::getBe16(&cdb[7])));
            sent.assign(data.begin(), data.begin() + long(n));
            out.transferred = uint32_t(n);
        } else {
            out.status = 0x02;
            out.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0};
        }
        return out;
    }
    sim::CommandLog& log() override { return log_; }

    bool refuseSense = false, refuseSelect = false;
    int selects = 0;
    std::vector<uint8_t> senseCdb, sent;

private:
    std::vector<uint8_t> answer_;
    sim::CommandLog log_;
};

// Mode parameter header (with `descriptor` block descriptor bytes, the first
// of them `decoy`), then a page of `length` bytes whose byte n is pattern(n).
std::vector<uint8_t> modeData(uint8_t pageLengthByte, size_t descriptor = 0, uint8_t decoy = 0) {
    const size_t page = size_t(pageLengthByte) + 2;
    std::vector<uint8_t> d(8 + descriptor + page, 0);
    velmora::bytes::putBe16(&d[0], uint16_t(d.size() - 2));
    velmora::bytes::putBe16(&d[6], uint16_t(descriptor));
    if (descriptor > 1) {
        d[8] = decoy;
        d[9] = 0x10;
    }
    uint8_t* p = &d[8 + descriptor];
    for (size_t n = 0; n < page; ++n) p[n] = uint8_t(0x80 + n * 7);
    p[0] = 0x85;  // page code 05h with the PS bit
    p[1] = pageLengthByte;
    p[2] = 0xF1;  // bit 7 set, BUFE, LS_V, test write, write type 1
    p[3] = 0xC4;  // multi-session 3, track mode 4
    p[4] = 0xF8;  // data block type 8 with high bits set
    p[7] = 0xE5;  // application code 25h with the two top bits set
    p[14] = 0x00;
    p[15] = 0x96;  // audio pause 150
    return d;
}

class WriterParams : public ::testing::Test {
protected:
    std::shared_ptr<PageDrive> attach(std::vector<uint8_t> answer) {
        drive_ = std::make_shared<PageDrive>(std::move(answer));
        velmora::sim_bridge::attachRecorder(velmora::transport::sharedCDROM(), kLetter, drive_);
        return drive_;
    }
    void TearDown() override { velmora::transport::sharedCDROM().detach(kLetter); }
    std::shared_ptr<PageDrive> drive_;
};

}  // namespace

TEST_F(WriterParams, FindsThePageWhereverTheHeaderPutsIt) {
    struct Case {
        const char* name;
        std::vector<uint8_t> answer;
        int32_t headerSize, pageSize, dataSize;
    };
    const std::vector<Case> cases = {
        {"56-byte page", modeData(0x36), 7, 64, 58},
        {"52-byte page", modeData(0x32), 7, 60, 54},
        {"block descriptor", modeData(0x36, 8), 15, 72, 58},
        {"a byte like a page code before the page", modeData(0x32, 8, 0x45), 15, 68, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attach(c.answer);
        clsWriterParams page;
        ASSERT_TRUE(page.GetData(*driveOf(kDrive)));
        EXPECT_EQ(c.headerSize, page.HeaderSize());
        EXPECT_EQ(c.pageSize, page.PageSize());
        EXPECT_EQ(c.dataSize, page.DataSize());
        // Default values, block descriptors allowed, the whole buffer asked for.
        EXPECT_EQ((std::vector<uint8_t>{0x5A, 0x00, 0x85, 0, 0, 0, 0, 0x01, 0xFF, 0}), drive_->senseCdb);

        page.ExtractData();
        EXPECT_TRUE(page.BURNProof());
        EXPECT_TRUE(page.LinkSizeValid());
        EXPECT_TRUE(page.TestMode());
        EXPECT_EQ(1, page.WriteType());
        EXPECT_EQ(3, page.Multisession());
        EXPECT_EQ(4, page.TrackMode());
        EXPECT_EQ(8, page.DataBlockType());
        EXPECT_EQ(0x25, page.ApplicationCode());
        EXPECT_EQ(150, page.AudioPauseLength());

        // Sent back unchanged but for the bits the page model always writes as 0, and the two
        // fields MODE SELECT reserves: the header's mode data length and the page's PS bit.
        ASSERT_TRUE(page.SendData(*driveOf(kDrive)));
        std::vector<uint8_t> want(c.answer.begin(), c.answer.begin() + c.pageSize);
        const size_t p = size_t(c.headerSize) + 1;
        want[0] = want[1] = 0;
        want[p] &= 0x7F;
        want[p + 2] &= 0x7F;
        want[p + 4] &= 0x0F;
        want[p + 7] &= 0x3F;
        EXPECT_EQ(want, drive_->sent);
    }
}

TEST_F(WriterParams, PropertiesGoIntoTheirFields) {
    attach(modeData(0x36));
    clsWriterParams page;
    ASSERT_TRUE(page.GetData(*driveOf(kDrive)));
    // Without ExtractData: everything not set goes out as 0.
    page.WriteType(2);
    page.Multisession(1);
    page.FixedPacket(true);
    page.Copy(true);
    page.TrackMode(0x15);
    page.DataBlockType(0x1A);
    page.LinkSize(7);
    page.ApplicationCode(0xC1);
    page.SessionFormat(0x20);
    page.PacketSize(0x01020304);
    page.AudioPauseLength(-2);
    ASSERT_TRUE(page.SendData(*driveOf(kDrive)));
    const std::vector<uint8_t> p(drive_->sent.begin() + 8, drive_->sent.end());
    EXPECT_EQ((std::vector<uint8_t>{0x05, 0x36, 0x02, 0x75, 0x0A, 7}), std::vector<uint8_t>(p.begin(), p.begin() + 6));
    EXPECT_EQ(0xC1, p[7]);
    EXPECT_EQ(0x20, p[8]);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 0xFF, 0xFE}), std::vector<uint8_t>(p.begin() + 10, p.begin() + 16));
    EXPECT_EQ(modeData(0x36)[8 + 6], p[6]);  // never touched
    for (size_t n = 16; n < 56; ++n) {
        if (n == 31 || n == 47) continue;
        EXPECT_EQ(0, p[n]) << "page byte " << n;
    }
}

TEST_F(WriterParams, OutOfRangeValuesAreOverflowFailures) {
    auto expectOverflow = [](const std::function<void()>& f) {
        try {
            f();
            ADD_FAILURE() << "no failure raised";
        } catch (const velmora::Failure& failure) {
            EXPECT_EQ(velmora::kOverflow, failure.number());
        }
    };
    clsWriterParams page;
    page.WriteType(3);
    expectOverflow([&] { page.WriteType(256); });
    expectOverflow([&] { page.DataBlockType(-1); });
    expectOverflow([&] { page.SessionFormat(1000); });
    EXPECT_EQ(3, page.WriteType());
    EXPECT_EQ(0, page.DataBlockType());

    attach(modeData(0x36));
    ASSERT_TRUE(page.GetData(*driveOf(kDrive)));
    page.Multisession(4);
    expectOverflow([&] { page.SendData(*driveOf(kDrive)); });
    EXPECT_EQ(0, drive_->selects);  // nothing was sent

    std::vector<uint8_t> longPause = modeData(0x36);
    longPause[8 + 14] = 0x80;
    attach(longPause);
    clsWriterParams paused;
    ASSERT_TRUE(paused.GetData(*driveOf(kDrive)));
    expectOverflow([&] { paused.ExtractData(); });
}

TEST_F(WriterParams, NeverReadsOrSendsPastWhatTheDriveReturned) {
    // The mode data length claims far more than the drive sent, and than the buffer holds.
    std::vector<uint8_t> boastful = modeData(0x36);
    velmora::bytes::putBe16(&boastful[0], 0xFFFF);
    attach(boastful);
    clsWriterParams page;
    ASSERT_TRUE(page.GetData(*driveOf(kDrive)));
    EXPECT_EQ(0xFFFF + 2, page.PageSize());
    page.ExtractData();
    ASSERT_TRUE(page.SendData(*driveOf(kDrive)));
    EXPECT_EQ(boastful.size(), drive_->sent.size());

    // A page cut short by the drive is no page.
    std::vector<uint8_t> cut = modeData(0x36);
    cut.resize(40);
    attach(cut);
    EXPECT_FALSE(clsWriterParams().GetData(*driveOf(kDrive)));

    // A 52-byte page ending at the last byte the drive can return: the four
    // vendor bytes behind it lie outside the buffer and are neither read nor written.
    std::vector<uint8_t> atEnd(511, 0);
    velmora::bytes::putBe16(&atEnd[0], 509);
    const std::vector<uint8_t> page52 = modeData(0x32);
    std::copy(page52.begin() + 8, page52.end(), atEnd.end() - 54);
    attach(atEnd);
    clsWriterParams last;
    ASSERT_TRUE(last.GetData(*driveOf(kDrive)));
    EXPECT_EQ(511 - 54 - 1, last.HeaderSize());
    last.ExtractData();
    ASSERT_TRUE(last.SendData(*driveOf(kDrive)));
    EXPECT_EQ(511u, drive_->sent.size());

    std::vector<uint8_t> none(64, 0);
    none[1] = 62;
    attach(none);
    EXPECT_FALSE(clsWriterParams().GetData(*driveOf(kDrive)));
}

TEST_F(WriterParams, RefusalsAreFalse) {
    attach(modeData(0x36))->refuseSense = true;
    clsWriterParams page;
    EXPECT_FALSE(page.GetData(*driveOf(kDrive)));
    attach(modeData(0x36))->refuseSelect = true;
    ASSERT_TRUE(page.GetData(*driveOf(kDrive)));
    page.ExtractData();
    EXPECT_FALSE(page.SendData(*driveOf(kDrive)));
}

// The simulated recorder as a drive of either page length, with or without a block descriptor.
TEST_F(WriterParams, OnTheSimulatedRecorder) {
    for (bool descriptor : {false, true}) {
        for (uint8_t length : {uint8_t(0x32), uint8_t(0x36)}) {
            SCOPED_TRACE(std::to_string(length) + (descriptor ? " with block descriptor" : ""));
            sim::RecorderOptions options;
            options.blockDescriptor = descriptor;
            options.writePageLength = length;
            velmora::testing::SimDiscs discs;
            std::shared_ptr<sim::Drive> drive = sim::openDrive(discs.make("d.disc"), options);
            velmora::sim_bridge::attachRecorder(velmora::transport::sharedCDROM(), kLetter, drive);
            clsWriterParams page;
            ASSERT_TRUE(page.GetData(*driveOf(kDrive)));
            EXPECT_EQ(descriptor ? 15 : 7, page.HeaderSize());
            EXPECT_EQ(page.HeaderSize() + 1 + length + 2, page.PageSize());
            page.ExtractData();
            EXPECT_EQ(1, page.WriteType());
            EXPECT_EQ(8, page.DataBlockType());
            EXPECT_EQ(150, page.AudioPauseLength());
            page.TestMode(true);
            ASSERT_TRUE(page.SendData(*driveOf(kDrive)));
            EXPECT_EQ(0x10, drive->writeParameters()[2] & 0x10);
        }
    }
}
