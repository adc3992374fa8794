// Device commands: identification, tray and lock, unit attention, events, sense,
// features, mode pages and speeds.
#include "sim/commands.h"
#include "tests/sim/sim_fixture.h"

namespace velmora::sim::test {
namespace {

// The helpers build raw command blocks. Commands that return data go through in(), with a host
// buffer as long as the allocation length written in the block, while startStop and prevent send
// the block alone through run().
class DeviceTest : public SimTest {
protected:
    // Bit 1 of byte 4 selects tray movement and bit 0 its direction, so 0x02 opens the tray and
    // 0x03 loads it.
    Answer startStop(uint8_t byte4) { return run({0x1B, 0, 0, 0, byte4, 0}); }
    Answer prevent(bool on) { return run({0x1E, 0, 0, 0, uint8_t(on ? 1 : 0), 0}); }
    // Byte 1 asks for a polled answer and 0x10 selects the media event class. The 8 bytes are a
    // 4-byte header and one 4-byte event.
    Answer events() { return in({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8); }
    Answer requestSense() { return in({0x03, 0, 0, 0, 18, 0}, 18); }
    // With rt 0 the drive lists its features, with 1 just the current ones, and with 2 the single
    // feature numbered start. Both 16-bit values go out high byte first: length 1024 becomes 04
    // 00.
    Answer config(uint8_t rt, uint16_t start, uint16_t length = 1024) {
        return in({0x46, rt, uint8_t(start >> 8), uint8_t(start), 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0},
                  length);
    }
};

TEST_F(DeviceTest, InquiryNamesACdDevice) {
    make();
    Answer a = in({0x12, 0, 0, 0, 96, 0}, 96);
    ASSERT_TRUE(a.good());
    EXPECT_EQ(a.data[0], 0x05);
    EXPECT_EQ(a.data[1], 0x80);
    // The additional length counts what follows byte 4: 96 - 5 = 91.
    EXPECT_EQ(a.data[4], 91);
    EXPECT_EQ(std::string(a.data.begin() + 8, a.data.begin() + 16), "VELMORA ");
    // The allocation length in the command block limits the answer, even when the host buffer is
    // larger.
    EXPECT_EQ(in({0x12, 0, 0, 0, 36, 0}, 96).data.size(), 36u);
    // Bit 0 of byte 1 asks for a vital product data page, here 80h, which this drive refuses as an
    // invalid field.
    EXPECT_EQ(in({0x12, 1, 0x80, 0, 36, 0}, 36).sense(), (SenseCode{5, 0x24, 0x00}));
}

TEST_F(DeviceTest, UnknownCommandsAndReservedFields) {
    make();
    EXPECT_EQ(run({0xB9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), (SenseCode{5, 0x20, 0x00}));
    EXPECT_EQ(run({0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), (SenseCode{5, 0x20, 0x00}));
    EXPECT_EQ(in({0x4A, 0x00, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8).sense(), (SenseCode{5, 0x24, 0x00}));  // not polled
    // Three commands have failed by now; the sense kept is that of the last one, hence ASC 24h and
    // not the 20h of the first two.
    Answer sense = requestSense();
    ASSERT_TRUE(sense.good());
    EXPECT_EQ(sense.data[0], 0x70);
    EXPECT_EQ(sense.data[2], 5);
    // Ten more bytes follow byte 7, which makes the 18 bytes of fixed-format sense.
    EXPECT_EQ(sense.data[7], 10);
    EXPECT_EQ(sense.data[12], 0x24);
    EXPECT_EQ(requestSense().data[2], 0);  // reported once
}

// A command block shorter than its operation code's group is refused before any field is read.
TEST_F(DeviceTest, CommandBlockShorterThanItsGroup) {
    make();
    // The top three bits of the operation code give the group: 51h and 28h are in 10-byte groups,
    // BBh in the 12-byte one. Each block here falls short of that size.
    const std::vector<std::vector<uint8_t>> shortBlocks = {
        {0x51, 0, 0, 0, 0, 0},                     // READ DISC INFORMATION in 6 bytes
        {0x28, 0, 0, 0, 0, 0x10, 0, 0, 1},         // READ(10) in 9 bytes
        {0xBB, 0, 0xFF, 0xFF, 0x05, 0x8A, 0, 0, 0, 0},  // SET CD SPEED in 10 bytes
    };
    for (const auto& cdb : shortBlocks) {
        Answer a = in(cdb, 2048);
        EXPECT_EQ(a.sense(), (SenseCode{5, 0x20, 0x00})) << "opcode " << int(cdb[0]);
        EXPECT_EQ(a.outcome.transferred, 0u);
    }
    EXPECT_TRUE(in({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0, 0, 0}, 34).good());  // longer blocks are fine
}

TEST_F(DeviceTest, TrayLockAndMediumChange) {
    make();
    ASSERT_TRUE(tur().good());
    ASSERT_TRUE(prevent(true).good());
    // The page starts after the 8-byte mode header, so data[8 + n] is byte n of the page
    // throughout these tests.
    EXPECT_EQ(modeSense(0x2A).data[8 + 6] & 0x02, 0x02);  // lock state
    EXPECT_EQ(startStop(0x02).sense(), (SenseCode{5, 0x53, 0x02}));
    ASSERT_TRUE(prevent(false).good());
    ASSERT_TRUE(startStop(0x02).good());
    EXPECT_EQ(tur().sense(), (SenseCode{2, 0x3A, 0x02}));
    EXPECT_EQ(discInfo().sense(), (SenseCode{2, 0x3A, 0x02}));
    Answer e = events();
    // The event length leaves out its own two bytes: 8 - 2 = 6.
    EXPECT_EQ(e.be16(0), 6);
    EXPECT_EQ(e.data[4], 3);  // media removal
    EXPECT_EQ(e.data[5], 0x01);  // tray open
    EXPECT_EQ(config(1, 0).be16(6), 0x0000);  // no current profile
    ASSERT_TRUE(startStop(0x03).good());
    // The first command after the load sees the medium change once; INQUIRY passes through it.
    EXPECT_TRUE(in({0x12, 0, 0, 0, 36, 0}, 36).good());
    // The first TEST UNIT READY uses up the unit attention, so the second is good. The media event
    // is kept separately: it is still there for events() below, and reading it once clears it.
    EXPECT_EQ(tur().sense(), (SenseCode{6, 0x28, 0x00}));
    EXPECT_TRUE(tur().good());
    e = events();
    EXPECT_EQ(e.data[4], 2);  // new media
    EXPECT_EQ(e.data[5], 0x02);
    EXPECT_EQ(events().data[4], 0);
    EXPECT_TRUE(drive->disc().trayOpen == false);
}

TEST_F(DeviceTest, BecomingReadyAfterLoadOnTheClock) {
    DiscSpec spec;
    spec.trayOpen = true;
    RecorderOptions options;
    options.becomingReadyMs = 3000;
    make(spec, options);
    EXPECT_EQ(tur().sense(), (SenseCode{2, 0x3A, 0x02}));
    ASSERT_TRUE(startStop(0x03).good());
    // The medium change is reported ahead of the becoming-ready state, so the first command after
    // a load gets 6/28/00 and just the next one shows 2/04/01.
    EXPECT_EQ(tur().sense(), (SenseCode{6, 0x28, 0x00}));
    EXPECT_EQ(tur().sense(), (SenseCode{2, 0x04, 0x01}));
    clock.sleepMs(3000);
    EXPECT_TRUE(tur().good());
}

TEST_F(DeviceTest, EmptyDriveAnswersWithoutAMedium) {
    DiscSpec spec;
    spec.kind = MediumKind::None;
    make(spec);
    // Qualifier 01 means no medium with the tray closed; an open tray gives 02, as in the tests
    // above.
    EXPECT_EQ(tur().sense(), (SenseCode{2, 0x3A, 0x01}));
    EXPECT_EQ(capacity().sense(), (SenseCode{2, 0x3A, 0x01}));
    EXPECT_TRUE(modeSense(0x2A).good());
    EXPECT_TRUE(bufferCapacity().good());
    EXPECT_TRUE(startStop(0x02).good());  // eject an empty drive
    EXPECT_EQ(events().data[5], 0x01);
    EXPECT_EQ(requestSense().data[12], 0x3A);  // the not-ready condition
}

TEST_F(DeviceTest, PowerOnAttentionOnce) {
    RecorderOptions options;
    options.powerOnAttention = true;
    make({}, options);
    // GET CONFIGURATION passes through a pending unit attention without clearing it, so the
    // attention is still there for the next command.
    EXPECT_TRUE(config(2, 0).good());
    EXPECT_EQ(discInfo().sense(), (SenseCode{6, 0x29, 0x00}));
    EXPECT_TRUE(discInfo().good());
}

TEST_F(DeviceTest, FeaturesOfACdRecorder) {
    make();
    Answer all = config(0, 0);
    ASSERT_TRUE(all.good());
    // The 32-bit length at the start does not count its own four bytes.
    EXPECT_EQ(all.be32(0), all.data.size() - 4);
    EXPECT_EQ(all.be16(6), 0x0009);
    // Profile list: CD-RW, CD-R (current), CD-ROM, DVD-ROM.
    EXPECT_EQ(all.be16(8), 0x0000);
    // Four profiles of 4 bytes each. The first descriptor is at offset 12 and the second at 16,
    // whose current bit is in byte 18.
    EXPECT_EQ(all.data[11], 16);
    EXPECT_EQ(all.be16(12), 0x000A);
    EXPECT_EQ(all.be16(16), 0x0009);
    EXPECT_EQ(all.data[18], 1);
    struct { uint16_t feature; bool present; } rows[] = {
        {0x0001, true}, {0x001E, true}, {0x002D, true}, {0x002E, true}, {0x001F, true},
        {0x0028, false}, {0x002A, false}, {0x002B, false}, {0x002F, false}, {0x003B, false},
    };
    for (auto row : rows) {
        Answer one = config(2, row.feature, 16);
        ASSERT_TRUE(one.good());
        // An absent feature yields the 8-byte header alone, with length 8 - 4 = 4. A present one
        // follows the header, so its code is at offset 8.
        EXPECT_EQ(one.be32(0), row.present ? one.be32(0) : 4u) << std::hex << row.feature;
        if (row.present) {
            EXPECT_EQ(one.be16(8), row.feature);
        }
    }
    Answer tao = config(2, 0x002D);
    EXPECT_EQ(tao.data[10] & 1, 1);        // current
    EXPECT_EQ(tao.data[12] & 0x44, 0x44);  // BUF, test write
    EXPECT_EQ(config(2, 0x001F).data[10] & 1, 0);  // DVD read: not current with a CD
    EXPECT_EQ(config(2, 0x0010).data[10] & 1, 0);  // random readable: not current on a blank disc
    // Allocation smaller than the answer: the length still describes everything.
    Answer cut = config(0, 0, 8);
    EXPECT_EQ(cut.data.size(), 8u);
    EXPECT_EQ(cut.be32(0), all.be32(0));
    // One recorded block is enough to make random reading current on a disc that was blank above.
    ASSERT_TRUE(write(0, 1).good());
    EXPECT_EQ(config(2, 0x0010).data[10] & 1, 1);  // recorded blocks read back
}

// A closed session changes what the disc reads as: the drive reports it once as new media, so
// that a host's media-change check (the kernel's, at open) re-reads the capacity; a closed track
// or a close that closes nothing reports nothing.
TEST_F(DeviceTest, AClosedSessionIsReportedOnceAsNewMedia) {
    make();
    EXPECT_EQ(events().data[4], 0);
    setWriteMode(true);
    writeTrack(0, 300);
    ASSERT_TRUE(closeTrack().good());
    EXPECT_EQ(events().data[4], 0);
    ASSERT_TRUE(closeSession().good());
    Answer e = events();
    EXPECT_EQ(e.data[4], 2);      // new media
    EXPECT_EQ(e.data[5], 0x02);   // present, tray closed
    EXPECT_EQ(events().data[4], 0);
    EXPECT_TRUE(tur().good());    // no unit attention: the host's next command goes through
    ASSERT_TRUE(closeSession().good());   // nothing left to close
    EXPECT_EQ(events().data[4], 0);
}

// The 6-byte forms carry the same pages behind a 4-byte header (SPC-4 7.5.5): what the
// kernel's sr driver asks for page 2Ah with, and what SCSI and USB recorders answer.
TEST_F(DeviceTest, SixByteModeSenseAndSelectCarryTheSamePages) {
    RecorderOptions options;
    options.blockDescriptor = true;
    make({}, options);
    for (uint8_t page : {0x05, 0x0D, 0x1A, 0x2A}) {
        SCOPED_TRACE(page);
        Answer ten = modeSense(page);
        Answer six = in({0x1A, 0x08, page, 0, 0xFF, 0}, 0xFF);
        ASSERT_TRUE(six.good());
        EXPECT_EQ(six.data[0], six.data.size() - 1);   // mode data length: the bytes after it
        EXPECT_EQ(six.data[3], 0);                     // DBD: no block descriptor
        EXPECT_EQ(std::vector<uint8_t>(six.data.begin() + 4, six.data.end()),
                  std::vector<uint8_t>(ten.data.begin() + 8, ten.data.end()));
    }
    // Without DBD this drive puts its block descriptor first, its length in byte 3.
    Answer descriptor = in({0x1A, 0, 0x2A, 0, 0xFF, 0}, 0xFF);
    EXPECT_EQ(descriptor.data[3], 8);
    EXPECT_EQ(descriptor.data[4 + 8], 0x2A);
    // A short allocation gets the first bytes; the length still counts the whole answer.
    Answer cut = in({0x1A, 0x08, 0x2A, 0, 20, 0}, 0xFF);
    EXPECT_EQ(cut.data.size(), 20u);
    EXPECT_EQ(cut.data[0], 4 + 60 - 1);
    EXPECT_EQ(in({0x1A, 0x08, 0x01, 0, 0xFF, 0}, 0xFF).sense(), (SenseCode{5, 0x24, 0x00}));

    auto select6 = [&](std::vector<uint8_t> list) {
        std::vector<uint8_t> cdb = {0x15, 0x10, 0, 0, uint8_t(list.size()), 0};
        return run(cdb, DataDirection::ToDevice, std::move(list));
    };
    std::vector<uint8_t> cd = {0, 0, 0, 0, 0x0D, 6, 0, 0x05, 0, 60, 0, 75};
    EXPECT_TRUE(select6(cd).good());
    EXPECT_EQ(modeSense(0x0D).data[11], 0x05);
    std::vector<uint8_t> withLength = cd;
    withLength[0] = 11;          // the mode data length MODE SENSE(6) would report: reserved here
    EXPECT_EQ(select6(withLength).sense(), (SenseCode{5, 0x26, 0x00}));
    std::vector<uint8_t> saveable = cd;
    saveable[4] |= 0x80;         // PS
    EXPECT_EQ(select6(saveable).sense(), (SenseCode{5, 0x26, 0x00}));
    EXPECT_EQ(select6({0, 0, 0}).sense(), (SenseCode{5, 0x1A, 0x00}));   // shorter than its header
    EXPECT_EQ(run({0x15, 0x00, 0, 0, 12, 0}, DataDirection::ToDevice, cd).sense(), (SenseCode{5, 0x24, 0x00}));
}

// The command table a transport without directions relies on names exactly the commands the
// recorder answers: an opcode it lacks is one the drive refuses as unknown, and back.
TEST_F(DeviceTest, CommandTableNamesExactlyTheCommandsAnswered) {
    make();
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        std::optional<CommandShape> shape = commandShape(uint8_t(op));
        // A zeroed CDB of the group's length; the eject and blank commands do nothing with zeros.
        std::vector<uint8_t> cdb(cdbLengthOfGroup(uint8_t(op)), 0);
        cdb[0] = uint8_t(op);
        Answer a = run(cdb, shape ? shape->direction : DataDirection::None);
        const bool unknown = a.sense() == SenseCode{5, 0x20, 0x00};
        EXPECT_EQ(!shape.has_value(), unknown) << senseText(a.sense());
        if (shape && shape->direction == DataDirection::None) {
            EXPECT_EQ(0u, *expectedBytes(*shape, cdb));
        }
    }
    // The length field in use: blocks for WRITE(10), the allocation for MODE SENSE(6), none for READ CD.
    EXPECT_EQ(3u * 2048, *expectedBytes(*commandShape(0x2A), std::vector<uint8_t>{0x2A, 0, 0, 0, 0, 9, 0, 0, 3, 0}));
    EXPECT_EQ(0xFCu, *expectedBytes(*commandShape(0x1A), std::vector<uint8_t>{0x1A, 0, 0x2A, 0, 0xFC, 0}));
    EXPECT_FALSE(expectedBytes(*commandShape(0xBE), std::vector<uint8_t>(12, 0)).has_value());
    EXPECT_EQ(DataDirection::ToDevice, commandShape(0x5D)->direction);
}

TEST_F(DeviceTest, ModeSenseHeaderPagesAndControls) {
    RecorderOptions options;
    options.blockDescriptor = true;
    make({}, options);
    Answer caps = modeSense(0x2A);
    ASSERT_TRUE(caps.good());
    EXPECT_EQ(caps.be16(0), 0x0042);
    EXPECT_EQ(caps.data[8], 0x2A);
    EXPECT_EQ(caps.data[9], 0x3A);
    EXPECT_EQ(caps.be16(8 + 12), 2048);  // buffer KiB
    EXPECT_EQ(caps.be16(8 + 30), 7);
    EXPECT_EQ(caps.be16(8 + 34), 8467);
    Answer cut = modeSense(0x2A, 0, 32);
    EXPECT_EQ(cut.data.size(), 32u);
    EXPECT_EQ(cut.be16(0), 0x0042);
    Answer withDescriptor = modeSense(0x05, 2, 512, false);
    EXPECT_EQ(withDescriptor.be16(6), 8);
    EXPECT_EQ(withDescriptor.data[16], 0x05);
    EXPECT_EQ(withDescriptor.data[17], 0x36);
    EXPECT_EQ(withDescriptor.data[18], 0x41);  // default: BUFE, TAO
    Answer mask = modeSense(0x05, 1);
    EXPECT_EQ(mask.data[10], 0x7F);
    EXPECT_EQ(mask.data[12], 0x0F);
    EXPECT_EQ(modeSense(0x05, 3).sense(), (SenseCode{5, 0x39, 0x00}));
    EXPECT_EQ(modeSense(0x01).sense(), (SenseCode{5, 0x24, 0x00}));
    Answer all = modeSense(0x3F);
    EXPECT_EQ(all.be16(0), 8 + 56 + 8 + 12 + 60 - 2);  // header and pages 05h, 0Dh, 1Ah, 2Ah
    // Page 0Dh and 1Ah are partly changeable; 2Ah not at all.
    std::vector<uint8_t> cd = {0, 0, 0, 0, 0, 0, 0, 0, 0x0D, 6, 0, 0x05, 0, 60, 0, 75};
    EXPECT_TRUE(modeSelect(cd).good());
    EXPECT_EQ(modeSense(0x0D).data[11], 0x05);
    cd[13] = 61;
    EXPECT_EQ(modeSelect(cd).sense(), (SenseCode{5, 0x26, 0x00}));
    std::vector<uint8_t> caps2(caps.data);
    caps2[0] = caps2[1] = 0;
    EXPECT_EQ(modeSelect(caps2).sense(), (SenseCode{5, 0x26, 0x00}));
}

TEST_F(DeviceTest, SetCdSpeedRoundsDown) {
    make();
    struct { uint16_t asked, chosen; } rows[] = {
        {0xFFFF, 8467}, {8467, 8467}, {8000, 7056}, {2822, 2822}, {2821, 1411}, {100, 706}, {0, 706},
    };
    // A request between two speeds gets the lower one, so 2821 misses 2822 and falls to 1411.
    // Below the slowest speed the drive takes 706, even for 0. The chosen speed must also show in
    // page 2Ah.
    for (auto row : rows) {
        ASSERT_TRUE(setSpeed(row.asked).good());
        EXPECT_EQ(drive->writeSpeed(), row.chosen) << row.asked;
        EXPECT_EQ(modeSense(0x2A).be16(8 + 28), row.chosen);
    }
    EXPECT_EQ(run({0xBB, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}).sense(), (SenseCode{5, 0x24, 0x00}));
    // The medium limits the speed too: the same top request that gave 8467 gives 1764 on a CD-RW.
    DiscSpec rw;
    rw.kind = MediumKind::CdRw;
    make(rw);
    setSpeed(0xFFFF);
    EXPECT_EQ(drive->writeSpeed(), 1764);
}

TEST_F(DeviceTest, CommandLogKeepsEveryCommand) {
    make();
    tur();
    // A blank disc must be written from block 0, so this write at 5 fails. It is logged all the
    // same, with the length offered and the sense but no data.
    write(5, 1);
    discInfo();
    const auto& log = drive->log().entries();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].cdb(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log[1].direction, DataDirection::ToDevice);
    EXPECT_EQ(log[1].length, 2048u);
    EXPECT_EQ(log[1].key, 5);
    EXPECT_EQ(log[1].asc, 0x21);
    EXPECT_TRUE(log[1].data.empty());
    EXPECT_EQ(log[2].data.size(), 34u);
    EXPECT_EQ(CommandLog::format(log[1]), "2A 00 00 00 00 05 00 00 01 00 | out 2048 | CHECK 5/21/02");
    EXPECT_EQ(CommandLog::format(log[2]), "51 00 00 00 00 00 00 00 22 00 | in 34 | GOOD 34");
    EXPECT_EQ(drive->log().withOpcode(0x51).size(), 1u);
}

}  // namespace
}  // namespace velmora::sim::test
