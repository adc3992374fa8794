// Simulated recorders with an edited capabilities page (MODE SENSE page 2Ah,
// MMC 6.3.11), for drives of other designs than the recorder's own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "sim/drive.h"

namespace velmora::testing {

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

// A drive that reads CD and DVD but writes nothing: the write bits of its
// capabilities page (byte 3) cleared.
class ReaderDrive : public sim::Recorder {
public:
    explicit ReaderDrive(std::shared_ptr<sim::Drive> drive) : drive_(std::move(drive)) {}
    sim::ScsiOutcome execute(std::span<const uint8_t> cdb, sim::DataDirection direction, std::span<uint8_t> data,
                             uint32_t timeoutMs) override;
    sim::CommandLog& log() override { return drive_->log(); }

private:
    std::shared_ptr<sim::Drive> drive_;
};

}  // namespace velmora::testing
