// velmora eject and velmora load: open and close a drive's tray, through the control.
#include <cstdio>
#include <optional>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/drive_arg.h"
#include "control/cvelmora.h"
#include "control/event_loop.h"
#include "transport/cdrom.h"
#include "transport/sense.h"

namespace velmora::cli {

namespace {

constexpr const char* kUsage =
    "usage: velmora eject DRIVE\n"
    "       velmora load DRIVE\n"
    "\n"
    "eject opens the tray of DRIVE (and ejects its disc); load closes it.\n"
    "DRIVE is a letter (E, E:), a device path (/dev/sr1) or sim:DISC (a simulated\n"
    "recorder holding the disc DISC, made with velmora sim new). /dev/srN is drive D+N.\n";

struct Tray {
    const char* command;
    const char* done;     // "opened"
    const char* action;   // "open its tray"
    bool open;
};

// Why the last command failed, as the drive said it.
std::string driveAnswer() {
    const transport::cCDROM& cdrom = transport::sharedCDROM();
    if (cdrom.LastSK() == 0) return "the command did not reach the drive";
    return transport::Sense(uint8_t(cdrom.LastSK()), uint8_t(cdrom.LastASC()), uint8_t(cdrom.LastASCQ())).describe();
}

int moveTray(const Words& words, const Tray& tray) {
    for (const std::string& w : words)
        if (w == "--help" || w == "-h") return std::fputs(kUsage, stdout), kExitOk;
    Args args(words, {}, {});
    if (args.positional().size() != 1) throw UsageError("name one DRIVE");
    const std::optional<OpenedDrive> opened = openDriveArgument(args.positional()[0], tray.command);
    if (!opened) return kExitDrive;
    const std::string& drive = opened->letter;
    const std::string& device = opened->device;
    control::EventLoop loop;
    control::EventLoopHost host(loop);
    control::cVelmora velmora(host);
    const int32_t result = tray.open ? velmora.OpenDrive(drive) : velmora.CloseDrive(drive);
    if (result != 0) {
        std::fprintf(stderr, "velmora %s: drive %s (%s) did not %s: %s\n", tray.command, drive.c_str(), device.c_str(),
                     tray.action, driveAnswer().c_str());
        return kExitDrive;
    }
    std::printf("drive %s (%s): tray %s\n", drive.c_str(), device.c_str(), tray.done);
    return kExitOk;
}

}  // namespace

int cmdEject(const Words& args) { return moveTray(args, {"eject", "opened", "open its tray", true}); }
int cmdLoad(const Words& args) { return moveTray(args, {"load", "closed", "close its tray", false}); }

}  // namespace velmora::cli
