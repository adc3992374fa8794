// velmora burn onto several drives at once (-d A -d B ..., or -d all): one file
// list, each file read once for all drives, a progress line per drive and a
// table of how each ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmora::control {
class cVelmora;
}

namespace velmora::cli {

// Some drives succeeded, others did not (the table says which).
inline constexpr int kExitSomeDrives = 4;

struct BurnManyArgs {
    std::vector<std::string> drives;   // DRIVE arguments, or the one word "all"
    int32_t speed = 65535;             // kB/s
    bool noEject = false, test = false, close = false, joliet = false, verify = false, aspi = false;
    bool skipUnready = false;
    bool playerSafe = false, jolietLong = false;  // the names, as a burn onto one drive chooses them
    bool importEarlier = true;         // an appendable disc's new session keeps its earlier files in view
    std::string volumeId;
    std::vector<std::string> files;
    std::function<bool()> stopAsked;   // Ctrl-C or SIGTERM arrived
    // Checks the files and adds them to the control's list, saying why one cannot go; the burn
    // of one drive's own, so that both refuse the same files.
    std::function<bool(control::cVelmora&)> addFiles;
};

// True when the -d arguments ask for more than one drive: given more than once, or "all".
bool manyDrives(const std::vector<std::string>& drives);
int burnMany(const BurnManyArgs& a);

}  // namespace velmora::cli
