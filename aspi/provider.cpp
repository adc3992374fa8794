/*
 * Answers ASPI requests from a flat list of drives, where a drive's position gives its adapter and
 * target. Both supportInfo() and send() take mutex_ and call refresh() first, so the handlers work
 * on a current list and rely on that lock being held. Inquiries are answered at once, while
 * execute requests go to a drive's worker, whose completion takes the same mutex. Workers must
 * therefore be joined only after it is released.
 */
#include "aspi/provider.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "transport/platform/aspi_srb.h"
#include "transport/platform/event.h"

namespace velmora::aspi {

namespace {

namespace srb = platform::srb;

constexpr const char kManagerId[] = "VELMORA ASPI";
constexpr const char kAdapterName[] = "velmora drives";
constexpr size_t kUniqueParameters = 42;   // buffer alignment (2), flags (1), max targets (1), max transfer (4)

void putName(uint8_t* at, const char* name) {
    // Names are fixed-width fields padded with spaces, with no terminating zero; a longer name is
    // cut.
    std::memset(at, ' ', srb::kNameLength);
    std::memcpy(at, name, std::min(std::strlen(name), srb::kNameLength));
}

std::string drivesText() {
    const char* text = std::getenv(platform::kDrivesVariable);
    return text ? text : "";
}

// Outside the provider object, so that an offer withdrawn while the process exits finds it intact.
std::atomic<platform::DriveDirectory*> offered{nullptr};

}  // namespace

void Provider::offer(platform::DriveDirectory* drives) { offered = drives; }

void Provider::withdraw(platform::DriveDirectory* drives) {
    platform::DriveDirectory* expected = drives;
    // Compare and clear are one atomic step, so an offer made by another thread in between is not
    // erased.
    offered.compare_exchange_strong(expected, nullptr);
}

platform::DriveDirectory* Provider::directory() {
    platform::DriveDirectory* drives = offered;
    return drives ? drives : &table_;
}

Provider::~Provider() {
    // Swapped out under the lock but joined after it: a worker inside complete() needs mutex_ to
    // finish.
    std::vector<Drive> retired;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retired.swap(drives_);
    }
    retired.clear();  // joins the workers, which may still complete requests
}

std::vector<Provider::Drive> Provider::refresh() {
    std::vector<Drive> retired;
    platform::DriveDirectory* drives = offered;
    if (drives) {
        if (built_ && listedFrom_ == drives && listedGeneration_ == drives->generation()) return retired;
    } else {
        std::string text = drivesText();
        // A null listedFrom_ means the current list came from our own table. After a withdrawn
        // offer it is still set, so the table is rebuilt even if the text is unchanged.
        if (built_ && !listedFrom_ && text == tableText_) return retired;
        try {
            table_ = platform::DeviceTable::fromSystem();
        } catch (const std::exception&) {
            // A malformed VELMORA_DRIVES: the drives of the machine alone.
            table_ = platform::DeviceTable();
        }
        // Kept after a failed parse too, so a malformed value is not parsed again until it
        // changes.
        tableText_ = std::move(text);
    }
    retired.swap(drives_);
    listedFrom_ = drives;
    listedGeneration_ = drives ? drives->generation() : 0;
    built_ = true;
    // Entries start without device or worker, so after a relisting the next execute request opens
    // its drive anew.
    for (char letter : directory()->letters()) drives_.push_back(Drive{letter, nullptr, nullptr});
    return retired;
}

uint8_t Provider::adapterCount() const {
    // Rounds up: 7 drives give 13 / 7 = 1 adapter, 8 give 14 / 7 = 2, none give 0. The cap keeps
    // the count within a byte.
    return uint8_t(std::min<size_t>((drives_.size() + kTargetsPerAdapter - 1) / kTargetsPerAdapter, 255));
}

Provider::Drive* Provider::driveAt(uint8_t hostAdapter, uint8_t target) {
    // Without this check, adapter 0 target 7 would yield index 7, which belongs to adapter 1
    // target 0.
    if (target >= kTargetsPerAdapter) return nullptr;
    size_t index = size_t(hostAdapter) * kTargetsPerAdapter + target;
    return index < drives_.size() ? &drives_[index] : nullptr;
}

uint32_t Provider::supportInfo() {
    // Declared before the lock so that it is destroyed after the unlock; joining workers under
    // mutex_ would deadlock with complete().
    std::vector<Drive> retired;
    std::lock_guard<std::mutex> lock(mutex_);
    retired = refresh();
    uint8_t count = adapterCount();
    // The status goes in bits 8 to 15, the adapter count in bits 0 to 7.
    return uint32_t(count == 0 ? srb::kNoAdapters : srb::kComplete) << 8 | count;
}

uint32_t Provider::send(uint8_t* block) {
    if (!block) return srb::kInvalidCommand;
    std::vector<Drive> retired;
    std::lock_guard<std::mutex> lock(mutex_);
    retired = refresh();
    // Stays in force for a command the switch does not list.
    uint8_t status = srb::kInvalidCommand;
    switch (block[srb::kCommand]) {
        case srb::kHostAdapterInquiry: status = hostAdapterInquiry(block); break;
        case srb::kGetDeviceType: status = deviceType(block); break;
        case srb::kGetDiskInfo: status = diskInfo(block); break;
        case srb::kExecuteScsi: return execute(block);  // writes its own status
        case srb::kAbort: status = abort(block); break;
        default: break;
    }
    srb::storeStatus(block, status);
    return status;
}

uint8_t Provider::hostAdapterInquiry(uint8_t* block) {
    const uint8_t count = adapterCount();
    // With no adapters, any adapter number is accepted, so the caller can still read the count of
    // 0.
    if (block[srb::kHostAdapter] >= count && count != 0) return srb::kInvalidHostAdapter;
    block[srb::kAdapterCount] = count;
    block[srb::kAdapterScsiId] = kAdapterOwnId;
    putName(block + srb::kManagerId, kManagerId);
    putName(block + srb::kAdapterName, kAdapterName);
    uint8_t* unique = block + kUniqueParameters;
    std::memset(unique, 0, srb::kInquirySize - kUniqueParameters);
    unique[3] = kTargetsPerAdapter + 1;  // targets on the bus, the adapter included
    bytes::putLe32(unique + 4, kMaxTransfer);
    return srb::kComplete;
}

uint8_t Provider::deviceType(uint8_t* block) {
    // With 9 drives, adapter 2 is invalid, while adapter 1 target 2 is valid but has no device.
    if (block[srb::kHostAdapter] >= adapterCount()) return srb::kInvalidHostAdapter;
    if (block[srb::kLun] != 0 || !driveAt(block[srb::kHostAdapter], block[srb::kTarget])) return srb::kNoDevice;
    block[srb::kDeviceType] = srb::kTypeCdRom;
    return srb::kComplete;
}

uint8_t Provider::diskInfo(uint8_t* block) {
    if (block[srb::kHostAdapter] >= adapterCount()) return srb::kInvalidHostAdapter;
    const Drive* drive = driveAt(block[srb::kHostAdapter], block[srb::kTarget]);
    if (block[srb::kLun] != 0 || !drive) return srb::kNoDevice;
    block[srb::kDriveNumber] = uint8_t(drive->letter - 'A');
    return srb::kComplete;
}

}  // namespace velmora::aspi
