// Simulated recorders in this program: offered as sim:DISC drives, with the
// velmora sim command, where the build carries the simulator (simulated.cpp);
// a build without it (Windows) has none (no_simulator.cpp).
#pragma once

#include <string>

namespace velmora::cli {

// sim:DISC sources open as simulated recorders from now on.
void offerSimulatedDrives();
// True when DEVICE is a simulated disc ("sim:DISC") that a recorder (in this
// process or another) is writing: its recorder answers from the disc as last saved.
bool simulatedDiscBeingWritten(const std::string& device);
// What a user with no drive can do, for the message that says there is none.
std::string noDriveHint();

}  // namespace velmora::cli
