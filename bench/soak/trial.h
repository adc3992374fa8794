// One burn of the soak: host files, a simulated recorder with one injected
// fault, the control burning onto it, and every check of what the component
// promises for that fault; then the disc taken out and put into a fresh
// drive, closed where a burn left it open, and burnt once more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/soak/faults.h"

namespace velmora::soak {

struct SoakSettings {
    std::string work;       // a folder of the soak's own
    std::string smallFs;    // a folder on a small file system of the soak's own; empty: no full-disk faults
    bool verbose = false;
};

struct TrialOutcome {
    std::string description;            // the fault and the burn's options
    FaultKind kind = FaultKind::None;
    int32_t result = -1;
    bool followUpBurn = false;          // the disc took another burn afterwards
    std::vector<std::string> problems;  // broken promises; empty when the trial passed
};

TrialOutcome runTrial(const SoakSettings& settings, FaultKind kind, uint64_t seed, int index);

}  // namespace velmora::soak
