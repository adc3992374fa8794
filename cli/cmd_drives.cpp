// velmora drives: the CD/DVD drives the drive manager sees.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/drive_arg.h"
#include "cli/json.h"
#include "mmc/device_control.h"
#include "mmc/drive_pages.h"
#include "transport/cdrom.h"
#include "transport/manager.h"

namespace velmora::cli {

namespace {

constexpr const char* kUsage =
    "usage: velmora drives [--aspi] [--json] [-d DRIVE]...\n"
    "\n"
    "Lists the CD/DVD drives: letter, device, name and whether it writes CD-R. /dev/srN is\n"
    "drive D+N (sr0 is D, sr1 is E, ...); VELMORA_DRIVES adds drives, for example\n"
    "VELMORA_DRIVES=\"S=sim:/tmp/blank.disc;T=/dev/sg3\".\n"
    "\n"
    "options:\n"
    "  -d, --drive DRIVE   also list DRIVE: a device path or sim:DISC (a simulated recorder\n"
    "                      holding the disc DISC, made with velmora sim new)\n"
    "  --aspi              go through the ASPI library (libwnaspi32.so) and show each\n"
    "                      drive's host adapter and target\n"
    "  --json              print the list as JSON\n"
    "  -h, --help          show this text\n";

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

Listed describe(transport::clsManager& manager, const std::string& letter, bool aspi) {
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
        const std::string name = cdrom.CDROMGetName(id, 7);  // vendor (8), product (16), revision (4)
        d.vendor = trimmedField(name.substr(0, 8));
        d.product = trimmedField(name.substr(8, 16));
        d.revision = trimmedField(name.substr(24, 4));
        d.writesCDR = writesCDR(id);
    }
    return d;
}

void printJson(const std::vector<Listed>& drives) {
    std::printf("[");
    for (size_t i = 0; i < drives.size(); ++i) {
        const Listed& d = drives[i];
        JsonObject o;
        o.text("letter", d.letter).text("device", d.device);
        o.text("vendor", d.vendor).text("product", d.product).text("revision", d.revision);
        if (d.writesCDR) o.flag("writes_cdr", *d.writesCDR);
        if (!d.aspiAddress.empty()) o.text("aspi", d.aspiAddress);
        if (!d.problem.empty()) o.text("problem", d.problem).text("remedy", d.remedy);
        std::printf("%s\n  %s", i ? "," : "", o.str("    ").c_str());
    }
    std::printf("%s]\n", drives.empty() ? "" : "\n");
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

}  // namespace

int cmdDrives(const Words& words) {
    Args args(words, {"-d", "--drive"}, {"--aspi", "--json", "-h", "--help"});
    if (args.flag("-h") || args.flag("--help")) {
        std::printf("%s", kUsage);
        return kExitOk;
    }
    if (!args.positional().empty()) throw UsageError("unexpected argument '" + args.positional()[0] + "'");
    transport::cCDROM& cdrom = transport::sharedCDROM();
    for (const char* option : {"-d", "--drive"})
        for (const std::string& drive : args.values(option)) cdrom.letterForArgument(drive);
    const bool aspi = args.flag("--aspi");
    // The ASPI library builds its own table from VELMORA_DRIVES: hand it ours, drives named here included.
    if (aspi) ::setenv(transport::platform::kDrivesVariable, cdrom.devices().toText().c_str(), 1);
    transport::clsManager manager;
    std::vector<std::string> letters = manager.GetCDVDROMs();
    letters.pop_back();  // the empty element that ends the list
    if (aspi && !letters.empty() && !manager.Init(true)) {
        std::fprintf(stderr, "velmora drives: the ASPI library libwnaspi32.so cannot be loaded "
                             "(put its folder in LD_LIBRARY_PATH)\n");
        return kExitDrive;
    }
    std::vector<Listed> drives;
    for (const std::string& letter : letters) drives.push_back(describe(manager, letter, aspi));
    if (args.flag("--json"))
        printJson(drives);
    else
        printText(drives);
    return kExitOk;
}

}  // namespace velmora::cli
