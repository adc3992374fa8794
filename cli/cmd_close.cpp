// velmora close-session: closes the session a burn that did not finish left open,
// through the control; for good with --finalize.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/drive_arg.h"
#include "control/cvelmora.h"
#include "control/event_loop.h"

namespace velmora::cli {

namespace {

struct CloseArgs {
    std::string drive;
    bool finalize = false;
};

// Opens the named drive before Init(), as burn() does, so that a sim:DISC argument is already a
// drive when the control starts. Each failure ends in kExitDrive, since nothing but the drive and
// its disc is involved.
int closeSession(const CloseArgs& a) {
    const std::optional<OpenedDrive> opened = openDriveArgument(a.drive, "close-session");
    if (!opened) return kExitDrive;
    // Needed to build the host that the control takes. This function does not run the loop:
    // closeLastSession() hands back its result directly, so no event sink is set either.
    control::EventLoop loop;
    control::EventLoopHost host(loop);
    control::cVelmora velmora(host);
    if (velmora.Init() != 0) {
        std::fprintf(stderr, "velmora close-session: no drive interface works\n");
        return kExitDrive;
    }
    const std::string drive = "drive " + opened->letter + " (" + opened->device + ")";
    const control::SessionClose closed = velmora.closeLastSession(opened->letter, a.finalize);
    // The problem text is meaningful when closed is false; it is the whole explanation the user
    // gets.
    if (!closed.closed) {
        std::fprintf(stderr, "velmora close-session: %s\n", closed.problem.c_str());
        return kExitDrive;
    }
    std::printf("%s: the session is closed; %s\n", drive.c_str(),
                a.finalize ? "the disc is finalized, no further session can be written"
                           : "the disc takes further sessions");
    return kExitOk;
}

}  // namespace

Command addCloseSession(CLI::App& velmora) {
    // Shared with the returned callback, because parsing writes into it after this function has
    // ended.
    auto a = std::make_shared<CloseArgs>();
    CLI::App* app = velmora.add_subcommand(
        "close-session", "Closes the session that a burn which did not finish left open on the CD-R or CD-RW in "
                         "DRIVE (its track first, when that is still open), so that the disc reads in other drives.");
    app->add_flag("--finalize", a->finalize, "close the disc for good: no further session can be added");
    app->add_option("DRIVE", a->drive, "a letter (E, E:), a device path (/dev/sr1) or sim:DISC")->required();
    return {app, [a] { return closeSession(*a); }};
}

}  // namespace velmora::cli
