// The simulated CD recorder: a drive model that answers MMC command blocks
// through the same single call a real drive's pass-through offers.
//
// Related headers:
//   sim/disc.h         make disc files (blank CD-R/CD-RW, pressed CD-ROM, DVD, empty tray)
//   sim/faults.h       fault rules given to a recorder
//   sim/command_log.h  the log of every command a recorder answered
//   sim/drive.h        the concrete recorder with its inspection members
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/faults.h"

namespace velmora {
class Clock;
}

namespace velmora::sim {

class CommandLog;

enum class DataDirection { None, ToHost, ToDevice };

// How the recorder names itself in INQUIRY (and so in a machine's /sys): blank padded to 8, 16 and 4.
inline constexpr char kInquiryVendor[] = "VELMORA ";
inline constexpr char kInquiryProduct[] = "SIM CD-RW DRIVE ";
inline constexpr char kInquiryRevision[] = "1.00";

// What the drive answered for one command.
struct ScsiOutcome {
    uint8_t status = 0;            // SCSI status: 0x00 GOOD, 0x02 CHECK CONDITION, 0x08 BUSY
    std::vector<uint8_t> sense;    // fixed-format sense data (70h) when status is CHECK CONDITION
    uint32_t transferred = 0;      // bytes moved to or from `data`
};

class Recorder {
public:
    virtual ~Recorder() = default;
    // One command: CDB (its length is its size), direction, data buffer, time limit.
    virtual ScsiOutcome execute(std::span<const uint8_t> cdb, DataDirection direction, std::span<uint8_t> data,
                                uint32_t timeoutMs) = 0;
    // Every command answered so far, in order.
    virtual CommandLog& log() = 0;
};

// How a recorder behaves beyond what the disc file says.
struct RecorderOptions {
    // Time source of the buffer, of waits and of "becoming ready"; nullptr means the real clock.
    Clock* clock = nullptr;
    // 0: unpaced (the buffer never fills, nothing waits). Otherwise the drive burns at the
    // selected write speed times this factor (1 = real time), measured on `clock`.
    double speedFactor = 0;
    uint32_t bufferBytes = 2 * 1024 * 1024;
    // true: a drive with underrun protection (page 2Ah BUF, BUFE honoured).
    bool underrunProtection = true;
    // false (ATAPI style): WRITE answers 2/04/08 when the transfer does not fit the buffer.
    // true (SCSI style): WRITE waits on the clock until it fits.
    bool stallWhenFull = false;
    // MODE SENSE(10) with DBD=0 returns an 8-byte block descriptor (as some drives do).
    bool blockDescriptor = false;
    // Page length byte of the write parameters page: 0x32 (52 bytes) or 0x36 (56 bytes).
    uint8_t writePageLength = 0x36;
    // Report 6/29/00 (power on) to the first command, as a freshly powered drive does.
    bool powerOnAttention = false;
    // After a tray close with a disc, answer 2/04/01 for this long (on `clock`).
    int32_t becomingReadyMs = 0;
    // Fault rules in addition to those stored with the disc.
    std::vector<FaultRule> faults;
};

// Opens the simulated recorder holding the disc whose data file is `discPath`
// (state beside it in `discPath` + ".json"). Throws velmora::Failure (a
// std::runtime_error) naming the file when the disc cannot be loaded.
std::unique_ptr<Recorder> openRecorder(const std::string& discPath);
std::unique_ptr<Recorder> openRecorder(const std::string& discPath, const RecorderOptions& options);

}  // namespace velmora::sim
