// The simulated recorder as a drive of the transport: a loader for sim:DISC
// sources and recorder objects attached to a letter. Only a program that links
// this bridge and registers it carries the simulator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport/cdrom.h"
#include "transport/platform/device_table.h"

namespace velmora::sim {
class Recorder;
}

namespace velmora::sim_bridge {

// The kind of source that names a simulated disc: sim:DISC.
inline constexpr const char* kKind = "sim";
// Simulated recorders sit on a host adapter number of their own; the target id
// is the letter's index (A = 0), so each one has an address of its own.
inline constexpr int32_t kSimulatedHost = 127;

// sim:DISC, the recorder holding the disc whose data file is `discPath`.
transport::platform::DriveSource discSource(std::string discPath);

// Loads the disc whose data file is `discPath`; the problem names the file when it cannot be loaded.
transport::platform::LoadedDrive loadDisc(const std::string& discPath);
std::shared_ptr<transport::platform::LocalDrive> localDrive(std::shared_ptr<sim::Recorder> recorder);

// sim:DISC sources of this table or transport open as simulated recorders from now on.
void useSimulatedDrives(transport::platform::DeviceTable& table);
void useSimulatedDrives(transport::cCDROM& cdrom);
// The same for the machine's drives, through the drive manager.
void useSimulatedDrives();

// Puts a recorder the caller keeps at `letter`; the table shows it as sim:NAME.
void attachRecorder(transport::cCDROM& cdrom, char letter, std::shared_ptr<sim::Recorder> recorder,
                    const std::string& name = "recorder");

}  // namespace velmora::sim_bridge
