#include "cli/drive_arg.h"

#include <cstdio>

#include "cli/commands.h"
#include "common/failure.h"

namespace velmora::cli {

std::optional<std::string> onlyCdWriter(control::cVelmora& velmora, const char* command) {
    const int32_t writers = velmora.GetCdsX();
    if (writers == 1) return velmora.GetCdsXVal(1).substr(0, 1);
    if (writers <= 0) {
        std::fprintf(stderr, "velmora %s: no CD writer found (name one with -d DRIVE; velmora drives lists them)\n",
                     command);
    } else {
        std::fprintf(stderr, "velmora %s: %d CD writers; choose one with -d:\n", command, int(writers));
        for (int32_t i = 1; i <= writers; ++i) std::fprintf(stderr, "  %s\n", velmora.GetCdsXVal(i).c_str());
    }
    return std::nullopt;
}

control::NamedDrive namedDrive(const std::string& argument) {
    try {
        return control::nameDrive(argument);
    } catch (const Failure& f) {
        // Only a malformed name becomes a UsageError, which main turns into exit code 2; other
        // failures pass on unchanged and end there as exit code 1.
        if (f.number() == kInvalidArgument) throw UsageError(f.description());
        throw;
    }
}

bool refused(const control::NamedDrive& drive, const char* command) {
    if (drive.usable()) return false;
    if (!drive.exists()) {
        std::fprintf(stderr, "velmora %s: there is no CD/DVD drive %s: (velmora drives lists them)\n", command,
                     drive.letter.c_str());
        return true;
    }
    std::fprintf(stderr, "velmora %s: drive %s: %s: %s\n", command, drive.letter.c_str(), drive.device.c_str(),
                 drive.problem.c_str());
    if (!drive.remedy.empty()) std::fprintf(stderr, "  to use it: %s\n", drive.remedy.c_str());
    return true;
}

std::optional<OpenedDrive> openDriveArgument(const std::string& argument, const char* command) {
    const control::NamedDrive drive = namedDrive(argument);
    if (refused(drive, command)) return std::nullopt;
    return OpenedDrive{drive.letter, drive.device};
}

void aspiMissing(const char* command) {
    std::fprintf(stderr, "velmora %s: the ASPI library %s cannot be loaded "
                         "(put its folder in LD_LIBRARY_PATH, on Windows beside velmora.exe)\n", command,
                 control::aspiLibraryName().c_str());
}

bool chooseAspi(const char* command) {
    if (control::useAspi()) return true;
    aspiMissing(command);
    return false;
}

std::string driveDisplayName(const std::string& vendor, const std::string& product, const std::string& revision) {
    std::string name;
    for (const std::string& part : {vendor, product, revision}) {
        // An empty part is skipped along with its blank: "CDR", "" and "1.0" give "CDR 1.0".
        if (part.empty()) continue;
        if (!name.empty()) name += ' ';
        name += part;
    }
    return name;
}

}  // namespace velmora::cli
