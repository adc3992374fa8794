// Simulated recorders attached to a drive letter for the information tests:
// discs in every state a user meets, and a drive of older design whose
// capabilities page lists no write speed descriptors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/clock.h"
#include "sim/disc.h"
#include "sim/drive.h"

namespace velmora::testing {

inline constexpr char kLetter = 'S';
inline const std::string kDrive = "S";

// A drive whose capabilities page ends at byte 31 (no write speed descriptors)
// and reports the maximum speeds given; every other command goes to `drive`.
class NoDescriptorDrive : public sim::Recorder {
public:
    NoDescriptorDrive(std::shared_ptr<sim::Drive> drive, uint16_t readMax, uint16_t writeMax)
        : drive_(std::move(drive)), readMax_(readMax), writeMax_(writeMax) {}
    sim::ScsiOutcome execute(std::span<const uint8_t> cdb, sim::DataDirection direction, std::span<uint8_t> data,
                             uint32_t timeoutMs) override;
    sim::CommandLog& log() override { return drive_->log(); }

private:
    std::shared_ptr<sim::Drive> drive_;
    uint16_t readMax_;
    uint16_t writeMax_;
};

class OnRecorder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A recorder holding a disc made from `spec`, attached at kLetter; faults in the text form of sim/faults.h.
    sim::Drive& insert(const sim::DiscSpec& spec, const std::string& faults = {});
    // The same drive with a disc whose state file was edited by `edit`.
    sim::Drive& insertEdited(const sim::DiscSpec& spec, void (*edit)(sim::DiscState&));
    // A blank CD-R in a drive of older design (see NoDescriptorDrive).
    void insertNoDescriptorDrive(uint16_t readMax, uint16_t writeMax);
    void remove();

    sim::CommandLog& log() { return drive_->log(); }
    size_t count(uint8_t opcode) { return log().withOpcode(opcode).size(); }
    // A file of `blocks` 2048-byte blocks to press onto a CD-ROM or DVD.
    std::string contentImage(int32_t blocks);

    FakeClock clock_;
    std::filesystem::path dir_;
    int discs_ = 0;
    std::shared_ptr<sim::Drive> drive_;

private:
    std::string newDiscPath();
    sim::Drive& open(const std::string& disc, const std::string& faults);
};

}  // namespace velmora::testing
