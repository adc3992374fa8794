/*
 * Passes each question on to the simulator, after checking that a device text carries the
 * simulated kind's prefix.
 */
#include "cli/simulated.h"

#include "sim/disc_lock.h"
#include "sim_bridge/simulated_drives.h"

namespace velmora::cli {

void offerSimulatedDrives() { sim_bridge::useSimulatedDrives(); }

std::string noDriveHint() { return "name one with -d sim:DISC or VELMORA_DRIVES"; }

bool simulatedDiscBeingWritten(const std::string& device) {
    const std::string prefix = std::string(sim_bridge::kKind) + ":";
    // The prefix must stand at the very start; only the disc's part after it is handed on.
    return device.rfind(prefix, 0) == 0 && sim::discBeingWritten(device.substr(prefix.size()));
}

}  // namespace velmora::cli
