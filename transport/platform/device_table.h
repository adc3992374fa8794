// The drives the transport can see: a table from drive letter to device. Real
// CD devices and simulated recorders are both entries, so everything above
// the platform layer runs unchanged on either.
//
// Letters: the CD device /dev/srN gets the letter 'D' + N (sr0 -> D, sr1 -> E,
// ... sr22 -> Z; higher numbers get none), whether or not lower numbers exist,
// so a drive keeps its letter when another one is unplugged. Then the entries
// of the environment variable VELMORA_DRIVES are added, in order; each is
// LETTER=SOURCE or a bare SOURCE (given the first free letter from D up), and
// entries are separated by ';'. A SOURCE is a device path or sim:DISC:
//     VELMORA_DRIVES="S=sim:/tmp/blank.disc;T=/dev/sg3"
// The ASPI provider library builds its table the same way, which is how it
// learns of simulated recorders.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/platform/backend.h"

namespace velmora::sim {
class Recorder;
}

namespace velmora::transport::platform {

inline constexpr const char* kDrivesVariable = "VELMORA_DRIVES";
inline constexpr const char* kSimulatedPrefix = "sim:";
inline constexpr char kFirstAutomaticLetter = 'D';

// What a drive letter stands for.
struct DriveSource {
    enum class Kind { DevicePath, SimulatedDisc, Recorder };
    Kind kind = Kind::DevicePath;
    std::string path;  // the device path, or the disc's data file; a name for Kind::Recorder

    static DriveSource device(std::string path) { return {Kind::DevicePath, std::move(path)}; }
    static DriveSource simulated(std::string discPath) { return {Kind::SimulatedDisc, std::move(discPath)}; }
    // "/dev/sr0", "sim:/tmp/a.disc"; a recorder object attached by a program shows as "sim:" + its name.
    std::string text() const;
    bool operator==(const DriveSource&) const = default;
};

// "sim:DISC" or a device path (any text holding a '/'); nothing for anything else.
std::optional<DriveSource> parseDriveSource(const std::string& text);

// A drive as a person names it on a command line: a letter ("e", "E:", "E:\"),
// a device path or sim:DISC. Exactly one of the two members is set.
struct DriveArgument {
    char letter = 0;  // upper case
    std::optional<DriveSource> source;
};
// Raises an invalid-argument failure (5) naming the text when it is none of these.
DriveArgument parseDriveArgument(const std::string& text);

struct DriveEntry {
    char letter = 0;
    DriveSource source;
};

// Result of opening a drive: the device, or a problem and what the user can do about it.
struct OpenResult {
    std::unique_ptr<Device> device;
    std::string problem;  // "cannot open /dev/sr0: Permission denied"
    std::string remedy;   // "join the group 'cdrom' (sudo usermod -aG cdrom $USER) and log in again"
};

class DeviceTable {
public:
    // The CD devices of this machine and the entries of VELMORA_DRIVES (see above).
    // A malformed VELMORA_DRIVES raises an invalid-argument failure (5) naming the entry.
    static DeviceTable fromSystem();
    // Adds the entries of a VELMORA_DRIVES text to this table.
    void addEntries(const std::string& text);

    // Puts `source` at `letter` (A-Z, either case), replacing what was there.
    void attach(char letter, const DriveSource& source);
    // Attaches a recorder object the caller keeps (to read its command log, for example).
    void attach(char letter, std::shared_ptr<sim::Recorder> recorder, const std::string& name = "recorder");
    // The letter already holding `source`, else the first free letter from D up (then C, B, A).
    // Raises a failure (5) when all 26 letters are taken.
    char attachAnywhere(const DriveSource& source);
    void detach(char letter);

    bool contains(char letter) const;
    std::optional<DriveEntry> find(char letter) const;
    std::vector<DriveEntry> entries() const;  // in letter order
    // The text form of the table, as VELMORA_DRIVES takes it ("D=/dev/sr0;S=sim:/tmp/a.disc").
    // Recorder objects cannot be written down and are left out.
    std::string toText() const;

    // Opens the drive at `letter`. A simulated disc is loaded on its first open and the
    // same recorder answers every later open, as a drive keeps its state while closed.
    OpenResult open(char letter);

private:
    struct Slot {
        DriveSource source;
        std::shared_ptr<sim::Recorder> recorder;
    };
    std::map<char, Slot> slots_;
};

// 0-25 for A-Z in either case, -1 for anything else.
int letterIndex(char letter);

}  // namespace velmora::transport::platform
