// Test helpers: a disc in a fresh temporary folder, a recorder on a virtual clock,
// and command blocks built here from MMC (independent of the component's own builders).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/clock.h"
#include "sim/command_log.h"
#include "sim/disc.h"
#include "sim/drive.h"
#include "tests/support/temp_dir.h"

namespace velmora::sim::test {

// Runs raw SCSI command blocks against a simulated recorder and hands back each outcome together
// with its data. A test calls make() for a new disc, or open() to attach again to the one at the
// same path, before it sends a command, since run() dereferences the drive. The named helpers fill
// in a command block and go through run(), directly or by way of in(), so a refused command comes
// back as an outcome to inspect and does not itself fail the test.
struct Answer {
    ScsiOutcome outcome;
    std::vector<uint8_t> data;
    bool good() const { return outcome.status == 0; }
    SenseCode sense() const {
        // Sense too short to hold bytes 12 and 13 gives a default code. The mask below drops the
        // flag bits that share byte 2 with the key.
        if (outcome.sense.size() < 14) return {};
        return {uint8_t(outcome.sense[2] & 0x0F), outcome.sense[12], outcome.sense[13]};
    }
    // The range check covers just the first byte, so the caller keeps at + 4 within the data,
    // which run() may have shortened.
    uint32_t be32(size_t at) const { return bytes::getBe32(&data.at(at)); }
    uint16_t be16(size_t at) const { return bytes::getBe16(&data.at(at)); }
};

inline std::string senseText(SenseCode s) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X/%02X/%02X", s.key, s.asc, s.ascq);
    return buf;
}

class SimTest : public ::testing::Test {
protected:
    // A folder of the test's own, named without the test's name: a parameterised
    // test's name holds a "/", which would make it a folder inside another.
    void SetUp() override {
        temp_ = std::make_unique<velmora::testing::TempDir>("sim");
        dir_ = temp_->path();
        path = (dir_ / "d.disc").string();
    }
    void TearDown() override {
        drive.reset();
        temp_.reset();
    }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    // Makes the disc and opens a recorder on the fake clock.
    Drive& make(const DiscSpec& spec = {}, RecorderOptions options = {}) {
        drive.reset();
        createDisc(path, spec);
        return open(options);
    }
    Drive& open(RecorderOptions options = {}) {
        drive.reset();
        // Replaces whatever clock the caller put in the options, so time in a test is that of the
        // fixture's clock.
        options.clock = &clock;
        drive = openDrive(path, options);
        return *drive;
    }

    Answer run(std::vector<uint8_t> cdb, DataDirection dir = DataDirection::None, std::vector<uint8_t> data = {}) {
        Answer a;
        a.data = std::move(data);
        a.outcome = drive->execute(cdb, dir, a.data, 10000);
        // Cuts the buffer to what was transferred, so data.size() shows a short answer.
        if (dir == DataDirection::ToHost) a.data.resize(a.outcome.transferred);
        return a;
    }
    Answer in(std::vector<uint8_t> cdb, size_t length) { return run(std::move(cdb), DataDirection::ToHost, std::vector<uint8_t>(length)); }

    Answer tur() { return run({0x00, 0, 0, 0, 0, 0}); }
    Answer discInfo() { return in({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34); }
    Answer trackInfo(uint8_t type, uint32_t value) {
        std::vector<uint8_t> cdb = {0x52, type, 0, 0, 0, 0, 0, 0, 36, 0};
        bytes::putBe32(&cdb[2], value);
        return in(cdb, 36);
    }
    Answer toc(uint8_t format, bool msf = false, uint8_t number = 0) {
        return in({0x43, uint8_t(msf ? 2 : 0), format, 0, 0, 0, number, 0x03, 0x00, 0}, 0x300);
    }
    Answer capacity() { return in({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8); }
    Answer write(int32_t lba, uint16_t blocks, uint8_t fill = 0x5A) {
        std::vector<uint8_t> cdb = {0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        bytes::putBe32(&cdb[2], uint32_t(lba));
        bytes::putBe16(&cdb[7], blocks);
        return run(cdb, DataDirection::ToDevice, std::vector<uint8_t>(size_t(blocks) * 2048, fill));
    }
    Answer read(int32_t lba, uint16_t blocks) {
        std::vector<uint8_t> cdb = {0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        bytes::putBe32(&cdb[2], uint32_t(lba));
        bytes::putBe16(&cdb[7], blocks);
        return in(cdb, size_t(blocks) * 2048);
    }
    Answer sync(bool immed = false) { return run({0x35, uint8_t(immed ? 2 : 0), 0, 0, 0, 0, 0, 0, 0, 0}); }
    Answer closeTrack(uint8_t track = 1) { return run({0x5B, 0, 1, 0, 0, track, 0, 0, 0, 0}); }
    Answer closeSession(bool immed = false) { return run({0x5B, uint8_t(immed ? 1 : 0), 2, 0, 0, 0, 0, 0, 0, 0}); }
    Answer bufferCapacity() { return in({0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12); }
    Answer setSpeed(uint16_t write, uint16_t read = 0xFFFF) {
        return run({0xBB, 0, uint8_t(read >> 8), uint8_t(read), uint8_t(write >> 8), uint8_t(write), 0, 0, 0, 0, 0, 0});
    }
    Answer modeSense(uint8_t page, uint8_t control = 0, uint16_t length = 512, bool dbd = true) {
        return in({0x5A, uint8_t(dbd ? 0x08 : 0), uint8_t(control << 6 | page), 0, 0, 0, 0, uint8_t(length >> 8),
                   uint8_t(length), 0},
                  length);
    }
    Answer modeSelect(std::vector<uint8_t> list) {
        std::vector<uint8_t> cdb = {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
        bytes::putBe16(&cdb[7], uint16_t(list.size()));
        return run(cdb, DataDirection::ToDevice, std::move(list));
    }
    // The write parameters page with a mode parameter header, 52-byte form; the header's mode
    // data length is reserved in MODE SELECT and stays zero.
    static std::vector<uint8_t> writePage(uint8_t byte2, uint8_t byte3, uint8_t byte4) {
        std::vector<uint8_t> list(8 + 52, 0);
        list[8] = 0x05;
        list[9] = 0x32;
        list[10] = byte2;
        list[11] = byte3;
        list[12] = byte4;
        list[23] = 150;
        return list;
    }
    // TAO, data track, mode 1; multi-session 11b (next session allowed) or 00b; optional test write.
    Answer setWriteMode(bool multi, bool test = false) {
        return modeSelect(writePage(uint8_t(0x41 | (test ? 0x10 : 0)), uint8_t((multi ? 0xC0 : 0) | 0x04), 0x08));
    }
    // Writes `blocks` blocks at the next writable address in 20-block commands.
    void writeTrack(int32_t start, int32_t blocks, uint8_t fill = 0x5A) {
        for (int32_t done = 0; done < blocks;) {
            uint16_t n = uint16_t(std::min<int32_t>(20, blocks - done));
            Answer a = write(start + done, n, fill);
            ASSERT_TRUE(a.good()) << "WRITE at " << start + done << ": " << senseText(a.sense());
            done += n;
        }
    }

    // Declared before the drive, so it is destroyed after the drive that was given its address.
    FakeClock clock;
    std::string path;
    // References returned by make() and open() end with the next call of either.
    std::unique_ptr<Drive> drive;

private:
    std::unique_ptr<velmora::testing::TempDir> temp_;
    std::filesystem::path dir_;
};

}  // namespace velmora::sim::test
