#include "cli/drive_arg.h"

#include <cstdio>

#include "cli/commands.h"
#include "common/failure.h"
#include "transport/cdrom.h"
#include "drives/manager.h"

namespace velmora::cli {

std::optional<OpenedDrive> openDriveArgument(const std::string& argument, const char* command) {
    transport::cCDROM& cdrom = transport::sharedCDROM();
    char letter = 0;
    try {
        letter = cdrom.letterForArgument(argument);
    } catch (const Failure& f) {
        if (f.number() == kInvalidArgument) throw UsageError(f.description());
        throw;
    }
    OpenedDrive drive{std::string(1, letter), {}};
    if (!drives::clsManager().IsCDVDDrive(drive.letter)) {
        std::fprintf(stderr, "velmora %s: there is no CD/DVD drive %s: (velmora drives lists them)\n", command,
                     drive.letter.c_str());
        return std::nullopt;
    }
    drive.device = cdrom.devices().find(letter)->source.text();
    const transport::cCDROM::OpenProblem problem = cdrom.openProblem(letter);
    if (!problem.problem.empty()) {
        std::fprintf(stderr, "velmora %s: drive %s: %s: %s\n", command, drive.letter.c_str(), drive.device.c_str(),
                     problem.problem.c_str());
        if (!problem.remedy.empty()) std::fprintf(stderr, "  to use it: %s\n", problem.remedy.c_str());
        return std::nullopt;
    }
    return drive;
}

bool chooseAspi(const char* command) {
    if (drives::clsManager().Init(true)) return true;
    std::fprintf(stderr, "velmora %s: the ASPI library libwnaspi32.so cannot be loaded "
                         "(put its folder in LD_LIBRARY_PATH)\n", command);
    return false;
}

std::string trimmedField(const std::string& s) {
    const size_t end = s.find_last_not_of(std::string(" \t\0", 3));
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string driveDisplayName(const std::string& vendor, const std::string& product, const std::string& revision) {
    std::string name;
    for (const std::string& part : {vendor, product, revision}) {
        const std::string t = trimmedField(part);
        if (t.empty()) continue;
        if (!name.empty()) name += ' ';
        name += t;
    }
    return name;
}

}  // namespace velmora::cli
