// velmora blank: blanks the CD-RW in a drive through the control (the minimal blank, or
// the whole disc with --full), with its progress and the time left.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/blanking.h"
#include "cli/commands.h"
#include "cli/drive_arg.h"
#include "control/cvelmora.h"
#include "control/event_loop.h"

namespace velmora::cli {

namespace {

// Turns the parsed options into one blanking run: the drive becomes a letter, the control starts
// on its own event loop, and blankDisc does the work and supplies the exit code. A named drive is
// opened before the control starts, while the default writer is looked up through the control
// after Init.
struct BlankArgs {
    std::string drive;
    bool full = false;
};

int blank(const BlankArgs& a) {
    std::string letter, device;
    // Must stay ahead of Init: naming sim:DISC is what makes a simulated recorder a drive.
    if (!a.drive.empty()) {
        const std::optional<OpenedDrive> opened = openDriveArgument(a.drive, "blank");
        if (!opened) return kExitDrive;
        letter = opened->letter;
        device = opened->device;
    }
    // Destroyed in reverse order, so the control goes before its host and loop.
    control::EventLoop loop;
    control::EventLoopHost host(loop);
    control::cVelmora velmora(host);
    if (velmora.Init() != 0) {
        std::fprintf(stderr, "velmora blank: no drive interface works\n");
        return kExitDrive;
    }
    if (letter.empty()) {
        const std::optional<std::string> only = onlyCdWriter(velmora, "blank");
        if (!only) return kExitDrive;
        letter = *only;
    }
    // Gives "drive E (/dev/sr1)" for a named drive, plain "drive E" for the default one, whose
    // device stays empty.
    const std::string drive = "drive " + letter + (device.empty() ? "" : " (" + device + ")");
    return blankDisc(velmora, loop, letter, drive, a.full, "blank");
}

}  // namespace

Command addBlank(CLI::App& velmora) {
    // Parsing fills these fields after this function has returned; the lambda's copy of the
    // pointer keeps them alive until then.
    auto a = std::make_shared<BlankArgs>();
    CLI::App* app = velmora.add_subcommand(
        "blank", "Blanks the CD-RW in DRIVE so that it can be written again as a new disc: quickly (what makes "
                 "it read as blank; seconds), or the whole disc with --full (as long as writing it). A CD-R is "
                 "written once and cannot be blanked.");
    app->add_option("-d,--drive", a->drive,
                    "a letter (E, E:), a device path (/dev/sr1) or sim:DISC; the only CD writer when omitted")
        ->type_name("DRIVE");
    app->add_flag("--full", a->full, "blank the whole disc, not only what makes it read as blank");
    return {app, [a] { return blank(*a); }};
}

}  // namespace velmora::cli
