// A burn on a simulated recorder: the shared transport reaches the recorder at
// drive letter W, an image builder holds local files of known content, and the
// writer's events are recorded. Disc contents are checked with independent
// ISO readers working on the disc's data file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "iso/iso9660_writer.h"
#include "sim/disc.h"
#include "sim/drive.h"
#include "tests/support/temp_dir.h"
#include "transport/platform/stream_files.h"
#include "writer/data_writer.h"

namespace velmora::testing {

inline constexpr char kWriterLetter = 'W';
inline const std::string kWriterDrive = "W";

// A file as it should be found on the disc.
struct DiscFile {
    std::string name;
    std::string bytes;
};

class BurnTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A recorder on the test's clock holding a new disc made from `spec`; faults in the text form of sim/faults.h.
    sim::Drive& insert(const sim::DiscSpec& spec = {}, const std::string& faults = {},
                       sim::RecorderOptions options = {});
    // A blank CD-R whose state file `edit` changed first.
    sim::Drive& insertEdited(const std::function<void(sim::DiscState&)>& edit, const std::string& faults = {});
    // The same disc in a freshly opened recorder (after a power cycle, so to speak).
    sim::Drive& reopen(const std::string& faults = {});
    // Detaches and closes the recorder; the disc's state is saved.
    void release();

    // A local file of `bytes` bytes with content of its own; added to the root of the image when `add`.
    std::string localFile(const std::string& name, size_t bytes, bool add = true);
    // Burns the image with the writer's current options (on the fly unless set otherwise).
    int32_t burn(const std::string& drive = kWriterDrive);

    // The events so far, one word each ("CheckForFiles", "ISOProgress", "WriteProgress 42", ...),
    // runs of ISOProgress folded into one.
    std::vector<std::string> events() const;
    std::vector<int16_t> progress() const;
    size_t count(uint8_t opcode) const { return drive_->log().withOpcode(opcode).size(); }
    std::vector<sim::LoggedCommand> commands(uint8_t opcode) const { return drive_->log().withOpcode(opcode); }
    // Files left in the writer's temporary folder.
    std::vector<std::string> tempEntries() const;

    FakeClock clock_;
    std::unique_ptr<TempDir> temp_;
    std::filesystem::path dir_;
    std::string disc_;
    std::string tempDir_;
    std::shared_ptr<sim::Drive> drive_;
    std::shared_ptr<iso::clsISO9660Writer> image_;
    std::unique_ptr<writer::clsCDDataWriter> writer_;
    std::vector<DiscFile> files_;       // what was added, in order
    std::vector<std::string> log_;      // the events
    std::vector<std::string> missing_;  // what FilesMissing received

private:
    sim::RecorderOptions options_;
};

// Every file of `want` in the root of the session starting at block `start` of
// the disc's data file, as xorriso, isoinfo and (for a session at 0) bsdtar list
// and extract it: with its size, byte for byte, and no other file.
void expectSessionHolds(const std::string& disc, int32_t start, const std::vector<DiscFile>& want);

// One closed session with one 1000-block data track (and its two run-out blocks), finalized or appendable.
void oneSession(sim::DiscState& s, bool finalized);

// Opens files as the platform does, but the read number `failAt` (counted from 1
// over all files named `path`) fails as a disk error would.
transport::platform::OpenedFile openFailingRead(const std::string& path, const std::string& failing, int failAt,
                                                int& reads);

}  // namespace velmora::testing
