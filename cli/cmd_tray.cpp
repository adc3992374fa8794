// velmora eject and velmora load: open and close a drive's tray, through the control.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/drive_arg.h"
#include "control/cvelmora.h"
#include "control/drive_report.h"
#include "control/event_loop.h"

namespace velmora::cli {

namespace {

// What sets the two commands apart; both run the same code with one of these. With the eject
// values, a failure on drive E prints "velmora eject: drive E (/dev/sr1) did not open its tray: "
// and the last drive answer.
struct Tray {
    const char* command;
    const char* done;     // "opened"
    const char* action;   // "open its tray"
    bool open;
};

int moveTray(const std::string& argument, const Tray& tray) {
    const std::optional<OpenedDrive> opened = openDriveArgument(argument, tray.command);
    if (!opened) return kExitDrive;
    const std::string& drive = opened->letter;
    const std::string& device = opened->device;
    control::EventLoop loop;
    control::EventLoopHost host(loop);
    control::cVelmora velmora(host);
    const int32_t result = tray.open ? velmora.OpenDrive(drive) : velmora.CloseDrive(drive);
    if (result != 0) {
        std::fprintf(stderr, "velmora %s: drive %s (%s) did not %s: %s\n", tray.command, drive.c_str(), device.c_str(),
                     tray.action, control::lastDriveAnswer(drive).c_str());
        return kExitDrive;
    }
    std::printf("drive %s (%s): tray %s\n", drive.c_str(), device.c_str(), tray.done);
    return kExitOk;
}

Command addTray(CLI::App& velmora, const Tray& tray, const char* description) {
    // Parsing fills these after addTray has returned, so they live on the heap and the closure
    // shares them; tray is copied because the callers pass a temporary.
    auto drive = std::make_shared<std::string>();
    auto aspi = std::make_shared<bool>(false);
    CLI::App* app = velmora.add_subcommand(tray.command, description);
    app->add_flag("--aspi", *aspi, "go through the ASPI library (libwnaspi32.so, wnaspi32.dll)");
    app->add_option("DRIVE", *drive,
                    "a letter (E, E:), a device path (/dev/sr1) or sim:DISC (a simulated recorder holding the "
                    "disc DISC, made with velmora sim new); /dev/srN is drive D+N")
        ->required();
    return {app, [drive, aspi, tray] {
                // The transport is switched before moveTray looks up the drive. The cast gives
                // both returns the type int, which the lambda's deduced return type needs.
                if (*aspi && !chooseAspi(tray.command)) return int(kExitDrive);
                return moveTray(*drive, tray);
            }};
}

}  // namespace

Command addEject(CLI::App& velmora) {
    return addTray(velmora, {"eject", "opened", "open its tray", true}, "Opens the tray of DRIVE (and ejects its disc).");
}

Command addLoad(CLI::App& velmora) {
    return addTray(velmora, {"load", "closed", "close its tray", false}, "Closes the tray of DRIVE.");
}

}  // namespace velmora::cli
