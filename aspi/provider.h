// Our ASPI provider: the ASPI requests served from a table of drives. A program
// that loads it may offer its own drives (the transport offers its device
// table, simulated recorders included, through the extra entry
// VelmoraAspiUseDrives); otherwise the provider builds a table as the
// transport does: the CD devices /dev/srN at letters D+N and the device paths
// of VELMORA_DRIVES. The drives are listed again whenever the offered table
// changed, or VELMORA_DRIVES, since the last request.
//
// Addresses: the drives, in letter order, sit on virtual host adapters of seven
// targets each (the adapter itself is target 7): the first drive is host
// adapter 0 target 0, the eighth is host adapter 1 target 0. Get disk
// information gives each drive's letter.
//
// Execute requests complete on a worker thread per drive; the request's status,
// sense and adapter status are written, then its event is set. The event field must
// name an event of this process (checked when the request arrives; anything else
// ends the request with an error and is never written to). An abort stops a request
// that has not completed: after it the provider touches neither the request nor its
// buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aspi/drive_worker.h"
#include "transport/platform/device_table.h"

namespace velmora::aspi {

inline constexpr uint8_t kTargetsPerAdapter = 7;
inline constexpr uint8_t kAdapterOwnId = 7;
// Time limit the provider gives a drive for one command (ASPI requests carry none).
inline constexpr uint32_t kCommandTimeLimitMs = 9999u * 1000u;
// Largest transfer of one execute request.
inline constexpr uint32_t kMaxTransfer = 16u * 1024u * 1024u;

class Provider {
public:
    // The process's provider (instance_posix.cpp, instance_win.cpp: when it is destroyed).
    static Provider& instance();
    ~Provider();

    // Serve `drives` (the program's, outliving the offer) from the next request on; withdrawing
    // an offer that is no longer the current one changes nothing.
    static void offer(platform::DriveDirectory* drives);
    static void withdraw(platform::DriveDirectory* drives);

    uint32_t supportInfo();
    uint32_t send(uint8_t* block);

private:
    struct Drive {
        char letter = 0;
        std::shared_ptr<platform::Device> device;  // opened on the first execute request
        std::unique_ptr<DriveWorker> worker;
    };

    // Lists the drives again when the table changed; retired drives are handed
    // back so that their workers are stopped outside the lock.
    std::vector<Drive> refresh();
    // The offered table, else our own.
    platform::DriveDirectory* directory();
    uint8_t adapterCount() const;
    Drive* driveAt(uint8_t hostAdapter, uint8_t target);
    uint8_t hostAdapterInquiry(uint8_t* block);
    uint8_t deviceType(uint8_t* block);
    uint8_t diskInfo(uint8_t* block);
    uint8_t execute(uint8_t* block);
    uint8_t abort(uint8_t* block);
    void complete(const std::shared_ptr<Request>& request, const platform::Outcome& outcome);

    std::mutex mutex_;
    bool built_ = false;
    platform::DriveDirectory* listedFrom_ = nullptr;
    uint64_t listedGeneration_ = 0;
    std::string tableText_;
    platform::DeviceTable table_;
    std::vector<Drive> drives_;
    std::vector<std::shared_ptr<Request>> pending_;
};

}  // namespace velmora::aspi
