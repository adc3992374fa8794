// velmora drives: the CD/DVD drives the drive manager sees.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "transport/cdrom.h"
#include "transport/manager.h"

namespace velmora::cli {

namespace {

constexpr const char* kUsage =
    "usage: velmora drives [--aspi] [--json] [-d DRIVE]...\n"
    "\n"
    "Lists the CD/DVD drives with their letter, device and name. /dev/srN is drive\n"
    "D+N (sr0 is D, sr1 is E, ...); VELMORA_DRIVES adds drives, for example\n"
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
    std::string letter, device, name, aspiAddress, problem, remedy;
};

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The INQUIRY name with its padding blanks reduced, for people.
std::string tidyName(const std::string& vendor, const std::string& product, const std::string& revision) {
    std::string joined;
    for (const std::string& part : {vendor, product, revision}) {
        size_t end = part.find_last_not_of(" \t\0", std::string::npos, 3);
        if (end == std::string::npos) continue;
        if (!joined.empty()) joined += ' ';
        joined += part.substr(0, end + 1);
    }
    return joined;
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
        d.name = tidyName(name.substr(0, 8), name.substr(8, 16), name.substr(24, 4));
    }
    return d;
}

void printJson(const std::vector<Listed>& drives) {
    std::printf("[");
    for (size_t i = 0; i < drives.size(); ++i) {
        const Listed& d = drives[i];
        std::printf("%s\n  {\"letter\": %s, \"device\": %s, \"name\": %s", i ? "," : "", jsonText(d.letter).c_str(),
                    jsonText(d.device).c_str(), jsonText(d.name).c_str());
        if (!d.aspiAddress.empty()) std::printf(", \"aspi\": %s", jsonText(d.aspiAddress).c_str());
        if (!d.problem.empty())
            std::printf(", \"problem\": %s, \"remedy\": %s", jsonText(d.problem).c_str(), jsonText(d.remedy).c_str());
        std::printf("}");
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
        if (!d.name.empty()) std::printf("  %s", d.name.c_str());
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
