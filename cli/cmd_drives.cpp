// velmora drives: the CD/DVD drives the drive manager sees.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/drive_arg.h"
#include "cli/json.h"
#include "mmc/device_control.h"
#include "mmc/drive_pages.h"
#include "transport/cdrom.h"
#include "drives/manager.h"

namespace velmora::cli {

namespace {

struct Listed {
    std::string letter, device, vendor, product, revision, aspiAddress, problem, remedy;
    std::optional<bool> writesCDR;   // unknown when the capabilities page cannot be read
};

constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr int32_t kCapabilitiesLength = 32;

// Whether the drive writes CD-R, from its capabilities page: a read of one page,
// none of the write-mode probes a full drive inquiry makes.
std::optional<bool> writesCDR(const std::string& id) {
    std::vector<uint8_t> page(kCapabilitiesLength + 1, 0);
    if (!mmc::ModeSense10(id, kCapabilitiesPage, page, kCapabilitiesLength, true, true)) return std::nullopt;
    return mmc::capabilitiesFromPage(page).CDRWrite;
}

Listed describe(drives::clsManager& manager, const std::string& letter, bool aspi) {
    transport::cCDROM& cdrom = transport::sharedCDROM();
    Listed d;
    d.letter = letter;
    d.device = cdrom.devices().find(letter[0])->source.text();
    transport::cCDROM::OpenProblem problem = cdrom.openProblem(letter[0]);
    d.problem = problem.problem;
    d.remedy = problem.remedy;
    const std::string id = manager.DrvChr2DrvID(letter);
    if (aspi) d.aspiAddress = "adapter " + std::to_string(uint8_t(id[0])) + " target " + std::to_string(uint8_t(id[1]));
    if (aspi || d.problem.empty()) {
        std::array<uint8_t, 64> inquiry{};
        if (!cdrom.Inquiry(id, inquiry.data(), true, 5)) {
            d.problem = "not a drive (no answer to INQUIRY)";
            return d;
        }
        const std::string name = cdrom.CDROMGetName(id, 7);  // vendor (8), product (16), revision (4)
        d.vendor = trimmedField(name.substr(0, 8));
        d.product = trimmedField(name.substr(8, 16));
        d.revision = trimmedField(name.substr(24, 4));
        d.writesCDR = writesCDR(id);
    }
    return d;
}

void printJson(const std::vector<Listed>& drives) {
    Json list = Json::array();
    for (const Listed& d : drives) {
        Json o;
        o["letter"] = d.letter;
        o["device"] = byteText(d.device);
        o["vendor"] = byteText(d.vendor);
        o["product"] = byteText(d.product);
        o["revision"] = byteText(d.revision);
        if (d.writesCDR) o["writesCDR"] = *d.writesCDR;
        if (!d.aspiAddress.empty()) o["aspi"] = d.aspiAddress;
        if (!d.problem.empty()) o["problem"] = byteText(d.problem), o["remedy"] = byteText(d.remedy);
        list.push_back(o);
    }
    std::fputs(jsonText(list).c_str(), stdout);
}

void printText(const std::vector<Listed>& drives) {
    if (drives.empty()) {
        std::printf("no CD/DVD drive found (name one with -d sim:DISC or VELMORA_DRIVES)\n");
        return;
    }
    for (const Listed& d : drives) {
        std::printf("%s:  %-24s", d.letter.c_str(), d.device.c_str());
        if (!d.aspiAddress.empty()) std::printf("  %s", d.aspiAddress.c_str());
        const std::string name = driveDisplayName(d.vendor, d.product, d.revision);
        if (!name.empty()) std::printf("  %s", name.c_str());
        if (d.writesCDR) std::printf("  %s", *d.writesCDR ? "writes CD-R" : "reader");
        if (!d.problem.empty()) std::printf("  %s", d.problem.c_str());
        std::printf("\n");
        if (!d.remedy.empty()) std::printf("    to use it: %s\n", d.remedy.c_str());
    }
}

struct DrivesOptions {
    std::vector<std::string> drives;
    bool aspi = false, json = false;
};

int runDrives(const DrivesOptions& o) {
    transport::cCDROM& cdrom = transport::sharedCDROM();
    for (const std::string& drive : o.drives) cdrom.letterForArgument(drive);
    const bool aspi = o.aspi;
    drives::clsManager manager;
    std::vector<std::string> letters = manager.GetCDVDROMs();
    letters.pop_back();  // the empty element that ends the list
    if (aspi && !letters.empty() && !chooseAspi("drives")) return kExitDrive;
    std::vector<Listed> drives;
    for (const std::string& letter : letters) drives.push_back(describe(manager, letter, aspi));
    if (o.json)
        printJson(drives);
    else
        printText(drives);
    return kExitOk;
}

}  // namespace

Command addDrives(CLI::App& velmora) {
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
                  "go through the ASPI library (libwnaspi32.so) and show each drive's host adapter and target");
    app->add_flag("--json", o->json, "print the list as JSON");
    return {app, [o] { return runDrives(*o); }};
}

}  // namespace velmora::cli
