/*
 * Two wrappers that forward commands to a simulated drive and change only its answer to MODE
 * SENSE(10) for the capabilities page. One fetches the whole page into its own buffer and rebuilds
 * a shorter answer; the other clears one byte in the caller's buffer.
 */
#include "tests/support/opcodes.h"
#include "tests/support/recorders.h"

#include <algorithm>
#include <vector>

#include "common/bytes.h"

namespace velmora::testing {

namespace {

using namespace velmora::testing::opcodes;

constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr size_t kModeHeader = 8;        // MODE SENSE(10) parameter header
constexpr size_t kWriteBitsByte = 3;     // CD-R, CD-RW, test, DVD-R, DVD-RAM write
constexpr size_t kOldPageLength = 32;    // page bytes 0-31: up to the descriptor count

}  // namespace

sim::ScsiOutcome NoDescriptorDrive::execute(std::span<const uint8_t> cdb, sim::DataDirection direction,
                                            std::span<uint8_t> data, uint32_t timeoutMs) {
    // The mask drops the page control bits, so a request for current, changeable or default values
    // matches alike.
    if (cdb.size() < 10 || cdb[0] != kOpModeSense10 || (cdb[2] & 0x3F) != kCapabilitiesPage)
        return drive_->execute(cdb, direction, data, timeoutMs);
    // Ask the real drive for the whole page, then cut it to the older length.
    std::vector<uint8_t> whole(0xFFFF);
    std::vector<uint8_t> fullCdb(cdb.begin(), cdb.end());
    // A short allocation length from the caller would cut the page before it is edited, so the
    // inner drive is asked for everything.
    bytes::putBe16(&fullCdb[7], 0xFFFF);
    sim::ScsiOutcome outcome = drive_->execute(fullCdb, direction, whole, timeoutMs);
    if (outcome.status != 0) return outcome;
    // Bytes 6-7 give the length of the block descriptors between header and page; with none, the
    // page starts at 8.
    const size_t page = 8 + bytes::getBe16(&whole[6]);
    whole.resize(page + kOldPageLength);
    whole[page + 1] = uint8_t(kOldPageLength - 2);
    bytes::putBe16(&whole[page + 8], readMax_);
    bytes::putBe16(&whole[page + 18], writeMax_);
    bytes::putBe16(&whole[page + 30], 0);
    // The length field does not count its own two bytes: 8 + 32 = 40 bytes are reported as 38.
    bytes::putBe16(&whole[0], uint16_t(whole.size() - 2));
    const size_t n = std::min({data.size(), size_t(bytes::getBe16(&cdb[7])), whole.size()});
    std::copy_n(whole.begin(), n, data.begin());
    outcome.transferred = uint32_t(n);
    return outcome;
}

sim::ScsiOutcome ReaderDrive::execute(std::span<const uint8_t> cdb, sim::DataDirection direction,
                                      std::span<uint8_t> data, uint32_t timeoutMs) {
    sim::ScsiOutcome outcome = drive_->execute(cdb, direction, data, timeoutMs);
    const bool capabilities = cdb.size() >= 10 && cdb[0] == kOpModeSense10 && (cdb[2] & 0x3F) == kCapabilitiesPage;
    if (!capabilities || outcome.status != 0 || outcome.transferred < kModeHeader) return outcome;
    const size_t at = kModeHeader + bytes::getBe16(&data[6]) + kWriteBitsByte;
    // Without block descriptors the byte is at 11, so an answer of 11 bytes or fewer does not
    // contain it.
    if (at < outcome.transferred) data[at] = 0;
    return outcome;
}

}  // namespace velmora::testing
