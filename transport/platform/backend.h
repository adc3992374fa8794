// The one operation every drive back end offers (SG_IO device, simulated
// recorder, ASPI provider): a command block, a direction, a data buffer and a
// time limit in; whether the command reached the drive, its SCSI status, its
// sense bytes and the residual count out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmora::transport::platform {

enum class Direction { None, ToHost, ToDevice };

inline constexpr size_t kSenseBufferSize = 32;
inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;

struct Outcome {
    // The command reached the drive and came back: the operating system call
    // worked and no host adapter or driver error was reported.
    bool completed = false;
    // Why it did not complete (empty when it did), for messages.
    std::string failure;
    uint8_t status = 0;                          // SCSI status byte (SAM-5 5.3)
    std::array<uint8_t, kSenseBufferSize> sense{};
    uint8_t senseLength = 0;                     // valid bytes of `sense`
    uint32_t residual = 0;                       // bytes of the buffer not transferred

    bool good() const { return completed && status == kStatusGood; }
    std::span<const uint8_t> senseBytes() const { return {sense.data(), senseLength}; }
};

// Where a drive sits on its bus, as the operating system numbers it.
struct ScsiAddress {
    int32_t host = 0;
    int32_t channel = 0;
    int32_t target = 0;
    int32_t lun = 0;
};

// An open drive. Closing is destruction.
class Device {
public:
    virtual ~Device() = default;
    // `cdb` holds 1-16 bytes; `data` is the whole transfer (empty for none).
    virtual Outcome execute(std::span<const uint8_t> cdb, Direction direction, std::span<uint8_t> data,
                            uint32_t timeoutMs) = 0;
    // The drive's bus address; nothing when the system cannot tell.
    virtual std::optional<ScsiAddress> address() = 0;
};

}  // namespace velmora::transport::platform
