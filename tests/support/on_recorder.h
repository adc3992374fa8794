// A simulated recorder attached to a drive letter of the shared transport, for
// tests of the layers above it: discs in every state a user meets, and a drive
// of older design whose capabilities page lists no write speed descriptors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/clock.h"
#include "sim/disc.h"
#include "sim/drive.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

inline constexpr char kLetter = 'S';
inline const std::string kDrive = "S";

class OnRecorder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A recorder holding a disc made from `spec`, attached at kLetter; faults in the text form of
    // sim/faults.h; a buffer of `bufferBytes` (0: the recorder's own) paced by `speedFactor`.
    sim::Drive& insert(const sim::DiscSpec& spec, const std::string& faults = {}, uint32_t bufferBytes = 0,
                       double speedFactor = 0);
    sim::Drive& insertBlank(const std::string& faults = {}) { return insert(sim::DiscSpec{}, faults); }
    // The same drive with a disc whose state file was edited by `edit`.
    sim::Drive& insertEdited(const sim::DiscSpec& spec, void (*edit)(sim::DiscState&));
    // A blank CD-R in a drive of older design (see NoDescriptorDrive).
    void insertNoDescriptorDrive(uint16_t readMax, uint16_t writeMax);
    // Detaches the recorder and starts a fresh clock.
    void remove();

    sim::CommandLog& log() { return drive_->log(); }
    size_t count(uint8_t opcode) { return log().withOpcode(opcode).size(); }
    // A file of `blocks` 2048-byte blocks to press onto a CD-ROM or DVD.
    std::string contentImage(int32_t blocks);

    FakeClock clock_;
    std::unique_ptr<TempDir> dir_;
    int discs_ = 0;
    std::shared_ptr<sim::Drive> drive_;

private:
    std::string newDiscPath();
    sim::Drive& open(const std::string& disc, sim::RecorderOptions options);
};

}  // namespace velmora::testing
