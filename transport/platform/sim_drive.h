// A simulated recorder behind the drive back-end contract.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport/platform/backend.h"

namespace velmora::sim {
class Recorder;
}

namespace velmora::transport::platform {

// Simulated recorders sit on a host adapter number of their own; the target id
// is the letter's index (A = 0), so each one has an address of its own.
inline constexpr int32_t kSimulatedHost = 127;

std::unique_ptr<Device> simulatedDevice(std::shared_ptr<sim::Recorder> recorder, int32_t target);

// Loads the disc whose data file is `discPath`; the problem names the file when it cannot be loaded.
struct LoadedRecorder {
    std::shared_ptr<sim::Recorder> recorder;
    std::string problem;
};
LoadedRecorder loadRecorder(const std::string& discPath);

}  // namespace velmora::transport::platform
