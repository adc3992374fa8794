// velmora info and velmora speeds: what a drive is and can do, and what disc it holds.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/drive_arg.h"
#include "cli/json.h"
#include "common/failure.h"
#include "info/drive_bits.h"
#include "info/drive_inf.h"
#include "mmc/device_control.h"
#include "mmc/drive_pages.h"
#include "mmc/manufacturer.h"
#include "mmc/media_kind.h"
#include "transport/cdrom.h"
#include "drives/manager.h"
#include "sim/disc_lock.h"
#include "sim_bridge/simulated_drives.h"

namespace velmora::cli {

namespace {

constexpr double kCDSpeed1x = 176.4;        // kB/s
constexpr double kMB = 1e6;   // as the disc makers count
constexpr double kBlockBytes = 2048.0;
constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr int32_t kCapabilitiesLength = 32;
constexpr double kBlocksPerSecond = 75.0;

// --- Text for people. ---

std::string driveName(const info::clsDriveInf& d) {
    const std::string name = driveDisplayName(d.Vendor(), d.Product(), d.Revision());
    return name.empty() ? "(no name)" : name;
}

std::string times(int32_t kBps) { return std::to_string(std::lround(kBps / kCDSpeed1x)) + "x"; }

std::string megabytes(double bytes) {
    char text[32];
    const double mb = bytes / kMB;
    std::snprintf(text, sizeof text, mb < 100 ? "%.1f MB" : "%.0f MB", mb);
    return text;
}

// Playing time of `bytes` of user data on a CD, as m:ss.
std::string cdTime(double bytes) {
    const long seconds = long(bytes / kBlockBytes / kBlocksPerSecond);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    return text;
}

// Speeds as people read a list: fastest first, each once.
std::vector<int16_t> distinctDescending(std::vector<int16_t> speeds) {
    std::sort(speeds.begin(), speeds.end(), [](int16_t a, int16_t b) { return a > b; });
    speeds.erase(std::unique(speeds.begin(), speeds.end()), speeds.end());
    speeds.erase(std::remove(speeds.begin(), speeds.end(), int16_t(0)), speeds.end());
    return speeds;
}

// "48x 40x 32x", fastest first.
std::string speedLine(const std::vector<int16_t>& speeds) {
    std::string xs;
    for (int16_t s : distinctDescending(speeds)) xs += (xs.empty() ? "" : " ") + times(s);
    return xs.empty() ? "none reported" : xs;
}

// One aligned line per speed, fastest first.
void printSpeedTable(const char* title, const std::vector<int16_t>& speeds) {
    std::printf("%s\n", title);
    const std::vector<int16_t> list = distinctDescending(speeds);
    if (list.empty()) std::printf("  none reported\n");
    for (int16_t s : list) std::printf("  %5s %6d kB/s\n", times(s).c_str(), int(s));
}

const char* interfaceName(int32_t code) {
    switch (code) {
    case mmc::kInterfaceSCSI: return "SCSI";
    case mmc::kInterfaceATAPI: return "ATAPI";
    case mmc::kInterfaceIEEE1394: return "IEEE 1394";
    case mmc::kInterfaceUSB: return "USB";
    default: return "other";
    }
}

const char* loadingName(int32_t code) {
    switch (code) {
    case mmc::kLoadingCaddy: return "caddy";
    case mmc::kLoadingTray: return "tray";
    case mmc::kLoadingPopUp: return "pop-up";
    case mmc::kLoadingChanger: return "changer";
    default: return "other";
    }
}

const char* mediaName(int32_t type) {
    switch (type) {
    case mmc::kMediaDVDUnknown: return "DVD";
    case mmc::kMediaCDROM: return "CD-ROM";
    case mmc::kMediaCDR: return "CD-R";
    case mmc::kMediaCDRW: return "CD-RW";
    case mmc::kMediaDVDROM: return "DVD-ROM";
    case mmc::kMediaDVDR: return "DVD-R";
    case mmc::kMediaDVDRW: return "DVD-RW";
    case mmc::kMediaDVDRAM: return "DVD-RAM";
    case mmc::kMediaDVDPlusR: return "DVD+R";
    case mmc::kMediaDVDPlusRW: return "DVD+RW";
    default: return "unknown";
    }
}

bool isDVD(int32_t type) { return type == mmc::kMediaDVDUnknown || type >= mmc::kMediaDVDROM; }

const char* discStateName(int32_t status) {
    const char* names[] = {"blank", "appendable", "closed", "other"};
    return names[status & 3];
}

const char* sessionStateName(int32_t state) {
    const char* names[] = {"empty", "incomplete", "complete", "damaged"};
    return names[state & 3];
}

using Named = std::vector<std::pair<int32_t, const char*>>;

const Named kReadMedia = {{info::kReadCDR, "CD-R"},        {info::kReadCDRW, "CD-RW"},
                          {info::kReadDVDROM, "DVD-ROM"},  {info::kReadDVDR, "DVD-R"},
                          {info::kReadDVDRAM, "DVD-RAM"},  {info::kReadDVDPlusR, "DVD+R"},
                          {info::kReadDVDPlusRW, "DVD+RW"}, {info::kReadDVDPlusRDL, "DVD+R DL"},
                          {info::kReadMRW, "MRW"},         {info::kReadMultiSession, "multi-session"},
                          {info::kReadCDText, "CD-Text"}};
const Named kWriteMedia = {{info::kWriteCDR, "CD-R"},        {info::kWriteCDRW, "CD-RW"},
                           {info::kWriteDVDR, "DVD-R"},      {info::kWriteDVDRW, "DVD-RW"},
                           {info::kWriteDVDRAM, "DVD-RAM"},  {info::kWriteDVDPlusR, "DVD+R"},
                           {info::kWriteDVDPlusRW, "DVD+RW"}, {info::kWriteDVDPlusRDL, "DVD+R DL"},
                           {info::kWriteMRW, "MRW"}};
const Named kWriteModes = {{info::kWriteTAO, "track at once"}, {info::kWriteSAO, "session at once"},
                           {info::kWriteRAW16, "raw 16"},      {info::kWriteRAW96, "raw 96"},
                           {info::kWriteTest, "test write"},   {info::kWriteUnderrunProtection, "underrun protection"}};

std::vector<std::string> namesOf(int32_t bits, const Named& table) {
    std::vector<std::string> names;
    for (const auto& [bit, name] : table)
        if (bits & bit) names.emplace_back(name);
    return names;
}

std::string joined(const std::vector<std::string>& names, const char* none = "nothing reported") {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out.empty() ? none : out;
}

void row(const char* label, const std::string& value) { std::printf("  %-13s %s\n", label, value.c_str()); }

// --- The drive and what is read from it. ---

// The drive a command line names with the identifier its commands address;
// nothing (with the reason printed) when it cannot be used.
struct NamedDrive : OpenedDrive {
    std::string id;
};

std::optional<NamedDrive> openDrive(const std::string& argument, const char* command) {
    std::optional<OpenedDrive> opened = openDriveArgument(argument, command);
    if (!opened) return std::nullopt;
    return NamedDrive{*opened, drives::clsManager().DrvChr2DrvID(opened->letter)};
}

struct Speeds {
    std::vector<int16_t> write, read;
    bool writeKnown = true;
};

Speeds readSpeeds(info::clsDriveInf& d, const std::string& id) {
    Speeds s;
    try {
        s.write = d.GetWriteSpeeds(id);
    } catch (const Failure&) {
        s.writeKnown = false;   // the drive does not give its capabilities page
    }
    s.read = d.GetReadSpeeds(id);
    return s;
}

struct Disc {
    bool ready = false;
    std::optional<mmc::MediaInfo> media;
    std::string problem;   // why the disc could not be described
};

Disc readDisc(const std::string& id) {
    Disc disc;
    disc.ready = mmc::TestUnitReadyWait(id);
    if (!disc.ready) return disc;
    try {
        disc.media = mmc::GetMediaInfo(id);
    } catch (const Failure& f) {
        disc.problem = f.description();
    }
    return disc;
}

void printDriveText(const OpenedDrive& drive, const info::clsDriveInf& d, const Speeds& speeds, bool capabilities) {
    std::printf("drive %s:  %s\n", drive.letter.c_str(), drive.device.c_str());
    row("name", driveName(d));
    row("interface", std::string(interfaceName(d.PhysicalInterface())) + ", host adapter " +
                         std::to_string(d.HostAdapter()) + ", target " + std::to_string(d.Target()));
    if (!capabilities) {
        // The library's fallbacks (a caddy, 0 KB of buffer) are no facts about this drive.
        row("mechanism", std::string(d.DriveClosed() ? "closed" : "open"));
        row("capabilities", "not reported (the drive refuses its capabilities page)");
        return;
    }
    row("mechanism", std::string(loadingName(d.LoadingMechanism())) + (d.DriveClosed() ? ", closed" : ", open") +
                         (d.DriveLocked() ? ", locked" : "") + (d.Lockable() ? "" : ", cannot lock"));
    row("reads", joined(namesOf(d.ReadCapabilities(), kReadMedia)));
    row("writes", joined(namesOf(d.WriteCapabilities(), kWriteMedia), "nothing"));
    row("write modes", joined(namesOf(d.WriteCapabilities(), kWriteModes), "none accepted"));
    row("buffer", std::to_string(d.BufferSizeKB()) + " KB");
    row("read speed", times(d.ReadSpeedMax()) + " max, " + times(d.ReadSpeedCur()) + " now");
    row("write speed", times(d.WriteSpeedMax()) + " max, " + times(d.WriteSpeedCur()) + " now");
    row("write speeds", speeds.writeKnown ? speedLine(speeds.write) : "not reported");
    row("read speeds", speedLine(speeds.read));
}

void printDiscText(const info::clsDriveInf& d, const Disc& disc) {
    std::printf("disc\n");
    if (!disc.ready) {
        row("state", !d.DriveClosed() ? "tray open" : d.DiscPresent() ? "not ready" : "no disc");
        return;
    }
    if (!disc.media) {
        row("state", "cannot be read: " + disc.problem);
        return;
    }
    const mmc::MediaInfo& m = *disc.media;
    const bool cd = !isDVD(m.MediaType);
    row("kind", mediaName(m.MediaType));
    row("state", std::string(discStateName(m.MediaStatus)) + ", last session " + sessionStateName(m.LastSessionState));
    if (m.MediaStatus == mmc::kStatusEmpty) {
        row("sessions", "blank");
    } else {
        const int closed = m.Sessions - (m.LastSessionState == mmc::kStatusComplete ? 0 : 1);
        row("sessions", std::to_string(closed) + " closed, tracks " + std::to_string(m.Tracks));
    }
    if (m.Size >= 0) row("used", megabytes(m.Size) + (cd ? " (" + cdTime(m.Size) + ")" : ""));
    if (m.Capacity > 0) {
        // Whole minutes up to the end of the last possible lead-out's block: 74:43 is a 74-minute
        // disc, 79:59:74 an 80-minute one.
        const long minutes = long((m.LeadOutLBA + 150 + 1) / kBlocksPerSecond / 60);
        row("capacity", megabytes(m.Capacity) + " (" + std::to_string(minutes) + " min)");
    }
    if (m.MediaType == mmc::kMediaCDR || m.MediaType == mmc::kMediaCDRW) {
        row("maker", m.Vendor == mmc::kUnknownManufacturer ? "unknown maker" : m.Vendor);
        row("ATIP", "lead-in " + transport::clsMISC::LBA2MSF(m.LeadInLBA) + ", last lead-out " +
                        transport::clsMISC::LBA2MSF(m.LeadOutLBA));
    }
}

Json speedList(const std::vector<int16_t>& speeds) { return Json(std::vector<int>(speeds.begin(), speeds.end())); }

Json driveJson(const OpenedDrive& drive, const info::clsDriveInf& d, const Speeds& speeds) {
    Json o;
    o["letter"] = drive.letter;
    o["device"] = byteText(drive.device);
    o["vendor"] = byteText(trimmedField(d.Vendor()));
    o["product"] = byteText(trimmedField(d.Product()));
    o["revision"] = byteText(trimmedField(d.Revision()));
    o["interface"] = interfaceName(d.PhysicalInterface());
    o["hostAdapter"] = d.HostAdapter();
    o["target"] = d.Target();
    o["loading"] = loadingName(d.LoadingMechanism());
    o["trayClosed"] = d.DriveClosed();
    o["locked"] = d.DriveLocked();
    o["lockable"] = d.Lockable();
    o["discPresent"] = d.DiscPresent();
    o["reads"] = namesOf(d.ReadCapabilities(), kReadMedia);
    o["writes"] = namesOf(d.WriteCapabilities(), kWriteMedia);
    o["writeModes"] = namesOf(d.WriteCapabilities(), kWriteModes);
    o["readCapabilities"] = d.ReadCapabilities();
    o["writeCapabilities"] = d.WriteCapabilities();
    o["analogAudio"] = d.AnalogAudioPlayback();
    o["accurateAudioStream"] = d.JitterEffectCorrection();
    o["bufferKB"] = d.BufferSizeKB();
    o["readSpeedMax"] = d.ReadSpeedMax();
    o["readSpeedCurrent"] = d.ReadSpeedCur();
    o["writeSpeedMax"] = d.WriteSpeedMax();
    o["writeSpeedCurrent"] = d.WriteSpeedCur();
    o["writeSpeeds"] = speeds.writeKnown ? speedList(speeds.write) : Json(nullptr);
    o["readSpeeds"] = speedList(speeds.read);
    o["idleTimer100ms"] = d.IdleTimer100MS();
    o["standbyTimer100ms"] = d.StandbyTimer100MS();
    o["spinDownMs"] = d.SpinDownTimerMS();
    return o;
}

Json discJson(const info::clsDriveInf& d, const Disc& disc) {
    Json o;
    o["ready"] = disc.ready;
    if (!disc.ready) {
        o["trayOpen"] = !d.DriveClosed();
        o["present"] = d.DiscPresent();
        return o;
    }
    if (!disc.media) {
        o["problem"] = byteText(disc.problem);
        return o;
    }
    const mmc::MediaInfo& m = *disc.media;
    o["kind"] = mediaName(m.MediaType);
    o["mediaType"] = m.MediaType;
    o["state"] = discStateName(m.MediaStatus);
    o["lastSession"] = sessionStateName(m.LastSessionState);
    o["sessions"] = m.Sessions;
    o["tracks"] = m.Tracks;
    o["erasable"] = m.Erasable;
    o["usedBytes"] = m.Size;
    o["capacityBytes"] = m.Capacity;
    o["maker"] = byteText(m.Vendor);
    o["leadIn"] = transport::clsMISC::LBA2MSF(m.LeadInLBA);
    o["leadOut"] = transport::clsMISC::LBA2MSF(m.LeadOutLBA);
    return o;
}


// Whether the drive answers INQUIRY as a CD/DVD drive (SPC-4 peripheral device type 5); a
// message saying what it is otherwise. Nothing that changes a drive's mode goes before it.
std::string notACdDrive(const std::string& id) {
    std::array<uint8_t, 64> inquiry{};
    if (!transport::sharedCDROM().Inquiry(id, inquiry.data(), true, 5)) return "not a drive (no answer to INQUIRY)";
    const int type = inquiry[0] & 0x1F;
    if (type != 5) return "not a CD/DVD drive (INQUIRY gives device type " + std::to_string(type) + ")";
    return {};
}

// Whether the drive gives its capabilities page (MODE SENSE 2Ah).
bool capabilitiesReported(const std::string& id) {
    std::vector<uint8_t> page(kCapabilitiesLength + 1, 0);
    return mmc::ModeSense10(id, kCapabilitiesPage, page, kCapabilitiesLength, true, true);
}

// A simulated disc that a recorder (in this process or another) is writing: its
// recorder answers from the disc as last saved, and the report says so.
bool beingWritten(const NamedDrive& drive) {
    const std::string prefix = std::string(sim_bridge::kKind) + ":";
    return drive.device.rfind(prefix, 0) == 0 && sim::discBeingWritten(drive.device.substr(prefix.size()));
}

int runInfo(const std::string& argument, bool json) {
    const std::optional<NamedDrive> drive = openDrive(argument, "info");
    if (!drive) return kExitDrive;
    if (const std::string why = notACdDrive(drive->id); !why.empty()) {
        std::fprintf(stderr, "velmora info: drive %s: %s: %s\n", drive->letter.c_str(), drive->device.c_str(),
                     why.c_str());
        return kExitDrive;
    }
    const bool capabilities = capabilitiesReported(drive->id);
    info::clsDriveInf d;
    if (!d.GetInfo(drive->id)) {
        std::fprintf(stderr, "velmora info: drive %s: the drive's answers cannot be read\n", drive->letter.c_str());
        return kExitDrive;
    }
    const Speeds speeds = readSpeeds(d, drive->id);
    const Disc disc = readDisc(drive->id);
    if (json) {
        Json shown;
        shown["drive"] = driveJson(*drive, d, speeds);
        shown["drive"]["capabilitiesReported"] = capabilities;
        shown["disc"] = discJson(d, disc);
        shown["disc"]["beingWritten"] = beingWritten(*drive);
        std::fputs(jsonText(shown).c_str(), stdout);
    } else {
        printDriveText(*drive, d, speeds, capabilities);
        printDiscText(d, disc);
        if (beingWritten(*drive)) row("note", "a recorder is writing a track on this disc; shown as last saved");
    }
    return kExitOk;
}

int runSpeeds(const std::string& argument, bool json) {
    const std::optional<NamedDrive> drive = openDrive(argument, "speeds");
    if (!drive) return kExitDrive;
    if (const std::string why = notACdDrive(drive->id); !why.empty()) {
        std::fprintf(stderr, "velmora speeds: drive %s: %s: %s\n", drive->letter.c_str(), drive->device.c_str(),
                     why.c_str());
        return kExitDrive;
    }
    (void)mmc::TestUnitReadyWait(drive->id);   // the speeds depend on the disc: let it spin up
    info::clsDriveInf d;
    const Speeds speeds = readSpeeds(d, drive->id);
    if (!speeds.writeKnown) {
        std::fprintf(stderr, "velmora speeds: drive %s: the drive does not report its speeds "
                             "(its capabilities page cannot be read)\n", drive->letter.c_str());
        return kExitDrive;
    }
    if (json) {
        Json shown;
        shown["letter"] = drive->letter;
        shown["write"] = speedList(speeds.write);
        shown["read"] = speedList(speeds.read);
        std::fputs(jsonText(shown).c_str(), stdout);
    } else {
        std::printf("drive %s:  %s\n", drive->letter.c_str(), drive->device.c_str());
        printSpeedTable("write speeds", speeds.write);
        printSpeedTable("read speeds", speeds.read);
    }
    return kExitOk;
}

// DRIVE and --json, as info and speeds take them.
Command addDriveQuery(CLI::App& velmora, const char* name, const char* description, const char* jsonHelp,
                      int (*run)(const std::string&, bool)) {
    struct Options {
        std::string first;
        bool second = false, aspi = false;
    };
    auto o = std::make_shared<Options>();
    CLI::App* app = velmora.add_subcommand(name, description);
    app->add_option("DRIVE", o->first,
                    "a letter (E, E:), a device path (/dev/sr0) or sim:DISC (a simulated recorder holding the "
                    "disc DISC, made with velmora sim new)")
        ->required();
    app->add_flag("--json", o->second, jsonHelp);
    app->add_flag("--aspi", o->aspi, "go through the ASPI library (libwnaspi32.so)");
    return {app, [o, run, name] {
                if (o->aspi && !chooseAspi(name)) return int(kExitDrive);
                return run(o->first, o->second);
            }};
}

}  // namespace

Command addInfo(CLI::App& velmora) {
    return addDriveQuery(velmora, "info",
                         "Shows what the drive is (name, interface, mechanism), what it reads and writes, its "
                         "speeds and timers, and the disc in it: kind, state, sessions and tracks, space used, "
                         "capacity and the maker of the blank. Reading the drive sends MODE SELECT probes of the "
                         "write modes; the drive keeps the last one it accepts until the next burn.",
                         "print the result as JSON", runInfo);
}

Command addSpeeds(CLI::App& velmora) {
    return addDriveQuery(velmora, "speeds",
                         "Lists the write and read speeds the drive offers for the disc in it, in kB/s and as "
                         "multiples of the CD rate (1x = 176.4 kB/s).",
                         "print the lists as JSON", runSpeeds);
}

}  // namespace velmora::cli
