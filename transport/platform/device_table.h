// The drives the transport can see: a table from drive letter to device. Real
// CD devices and simulated recorders are both entries, so everything above
// the platform layer runs unchanged on either.
//
// Letters: the system's own (system_drives.h; on Linux the CD device /dev/srN
// gets the letter 'D' + N, sr0 -> D, ... sr22 -> Z, higher numbers get none,
// whether or not lower numbers exist; on Windows the drive letters). Then the entries
// of the environment variable VELMORA_DRIVES are added, in order; each is
// LETTER=SOURCE or a bare SOURCE (given the first free letter from D up), and
// entries are separated by ';'. A SOURCE is a device path or KIND:PATH, a
// drive of a kind whose loader a program registered (sim:DISC, the simulated
// recorder holding the disc DISC):
//     VELMORA_DRIVES="S=sim:/tmp/blank.disc;T=/dev/sg3"
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/platform/backend.h"
#include "transport/platform/local_drive.h"

namespace velmora::transport::platform {

inline constexpr const char* kDrivesVariable = "VELMORA_DRIVES";
inline constexpr char kFirstAutomaticLetter = 'D';

// What a drive letter stands for.
struct DriveSource {
    std::string kind;  // empty for a device node; else the kind of a registered loader ("sim")
    std::string path;  // the device path, or what the kind's loader takes (a disc's data file)

    static DriveSource device(std::string path) { return {{}, std::move(path)}; }
    bool isDevice() const { return kind.empty(); }
    // "/dev/sr0", "sim:/tmp/a.disc".
    std::string text() const;
    bool operator==(const DriveSource&) const = default;
};

// KIND:PATH (KIND two or more lower-case letters or digits, PATH not empty) or a
// device path (any other text of a device path's form: holding a '/' on Linux,
// starting with \\.\ on Windows); nothing for anything else.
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

class DeviceTable : public DriveDirectory {
public:
    // The CD devices of this machine and the entries of VELMORA_DRIVES (see above).
    // A malformed VELMORA_DRIVES raises an invalid-argument failure (5) naming the entry.
    static DeviceTable fromSystem();
    // Adds the entries of a VELMORA_DRIVES text to this table.
    void addEntries(const std::string& text);

    // Puts `source` at `letter` (A-Z, either case), replacing what was there.
    void attach(char letter, const DriveSource& source);
    // Attaches a drive object the caller keeps (a simulated recorder whose command log it reads,
    // for example); `shownAs` is what the table says the letter stands for.
    void attach(char letter, std::shared_ptr<LocalDrive> drive, const DriveSource& shownAs);
    // Sources of `kind` ("sim" for sim:DISC) are opened by `loader` from now on.
    void registerLoader(const std::string& kind, DriveLoader loader);
    // The letter already holding `source`, else the first free letter from D up (then C, B, A).
    // Raises a failure (5) when all 26 letters are taken.
    char attachAnywhere(const DriveSource& source);
    void detach(char letter);

    bool contains(char letter) const;
    std::optional<DriveEntry> find(char letter) const;
    std::vector<DriveEntry> entries() const;  // in letter order
    // The text form of the table, as VELMORA_DRIVES takes it ("D=/dev/sr0;S=sim:/tmp/a.disc").
    // Drive objects cannot be written down and are left out.
    std::string toText() const;

    // Opens the drive at `letter`. A drive of a registered kind is loaded on its first open
    // and the same drive answers every later open, as a drive keeps its state while closed.
    OpenResult open(char letter) override;
    uint64_t generation() const override { return generation_; }
    std::vector<char> letters() const override;

private:
    struct Slot {
        DriveSource source;
        std::shared_ptr<LocalDrive> drive;  // loaded or attached; none yet for a device node
        bool attachedObject = false;
    };
    std::map<char, Slot> slots_;
    std::map<std::string, DriveLoader> loaders_;
    uint64_t generation_ = 0;
};

// 0-25 for A-Z in either case, -1 for anything else.
int letterIndex(char letter);

}  // namespace velmora::transport::platform
