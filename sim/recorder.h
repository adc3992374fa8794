// The simulated CD recorder: a drive model that answers MMC command blocks
// through the same single call a real drive's pass-through offers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmora::sim {

enum class DataDirection { None, ToHost, ToDevice };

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
};

// Opens the simulated recorder holding the disc whose data file is `discPath`
// (state beside it in `discPath` + ".json"). Throws std::runtime_error naming the
// file when the disc cannot be loaded.
std::unique_ptr<Recorder> openRecorder(const std::string& discPath);

}  // namespace velmora::sim
