// velmora drives: the CD/DVD drives the control lists.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/drive_arg.h"
#include "cli/json.h"
#include "cli/simulated.h"
#include "control/drive_report.h"

namespace velmora::cli {

namespace {

// Both hostAdapter and target must hold a value. The callers test only hostAdapter, so the two
// have to be set together.
std::string aspiAddress(const control::ListedDrive& d) {
    return "adapter " + std::to_string(*d.hostAdapter) + " target " + std::to_string(*d.target);
}

void printJson(const std::vector<control::ListedDrive>& drives) {
    // Starts as an explicit array so that a list without drives prints as an empty array, not as
    // null.
    Json list = Json::array();
    for (const control::ListedDrive& d : drives) {
        Json o;
        o["letter"] = d.drive.letter;
        o["device"] = byteText(d.drive.device);
        o["vendor"] = byteText(d.vendor);
        o["product"] = byteText(d.product);
        o["revision"] = byteText(d.revision);
        // Facts that are not known leave their key out altogether, so a reader of the JSON must
        // test for the key: a missing writesCDR is not the same as false.
        if (d.writesCDR) o["writesCDR"] = *d.writesCDR;
        if (d.hostAdapter) o["aspi"] = aspiAddress(d);
        // The comma joins two assignments under the one condition; remedy appears only together
        // with problem.
        if (!d.drive.problem.empty()) o["problem"] = byteText(d.drive.problem), o["remedy"] = byteText(d.drive.remedy);
        list.push_back(o);
    }
    std::fputs(jsonText(list).c_str(), stdout);
}

void printText(const std::vector<control::ListedDrive>& drives) {
    if (drives.empty()) {
        std::printf("no CD/DVD drive found (%s)\n", noDriveHint().c_str());
        return;
    }
    for (const control::ListedDrive& d : drives) {
        std::printf("%s:  %-24s", d.drive.letter.c_str(), d.drive.device.c_str());
        if (d.hostAdapter) std::printf("  %s", aspiAddress(d).c_str());
        const std::string name = driveDisplayName(d.vendor, d.product, d.revision);
        if (!name.empty()) std::printf("  %s", name.c_str());
        // Three cases: unset prints nothing, true prints "writes CD-R" and false prints "reader".
        if (d.writesCDR) std::printf("  %s", *d.writesCDR ? "writes CD-R" : "reader");
        if (!d.drive.problem.empty()) std::printf("  %s", d.drive.problem.c_str());
        std::printf("\n");
        if (!d.drive.remedy.empty()) std::printf("    to use it: %s\n", d.drive.remedy.c_str());
    }
}

struct DrivesOptions {
    std::vector<std::string> drives;
    bool aspi = false, json = false;
};

int runDrives(const DrivesOptions& o) {
    const std::optional<std::vector<control::ListedDrive>> drives = control::listDrives(o.drives, o.aspi);
    // No value means the listing itself failed and ends with kExitDrive. An empty list is a valid
    // answer: it is printed as such and the command succeeds.
    if (!drives) {
        aspiMissing("drives");
        return kExitDrive;
    }
    if (o.json)
        printJson(*drives);
    else
        printText(*drives);
    return kExitOk;
}

}  // namespace
Command addDrives(CLI::App& velmora) {
    // The options bind to the fields of this object and are filled in when the command line is
    // parsed, after this function has returned. The returned lambda holds a copy of the pointer,
    // which keeps the fields alive until the command runs.
    auto o = std::make_shared<DrivesOptions>();
    CLI::App* app = velmora.add_subcommand(
        "drives", "Lists the CD/DVD drives: letter, device, name and whether it writes CD-R. /dev/srN is drive "
                  "D+N (sr0 is D, sr1 is E, ...); VELMORA_DRIVES adds drives, for example "
                  "VELMORA_DRIVES=\"S=sim:/tmp/blank.disc;T=/dev/sg3\".");
    repeatable(app->add_option("-d,--drive", o->drives,
                    "also list DRIVE: a device path or sim:DISC (a simulated recorder holding the disc DISC, "
                    "made with velmora sim new)")
        ->type_name("DRIVE"));
    app->add_flag("--aspi", o->aspi,
                  "go through the ASPI library (libwnaspi32.so, wnaspi32.dll) and show each drive's host adapter and target");
    app->add_flag("--json", o->json, "print the list as JSON");
    return {app, [o] { return runDrives(*o); }};
}

}  // namespace velmora::cli
