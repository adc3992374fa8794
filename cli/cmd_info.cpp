// velmora info and velmora speeds: what a drive is and can do, and what disc it
// holds, as the control's drive report tells it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/drive_arg.h"
#include "cli/json.h"
#include "control/drive_report.h"
#include "cli/simulated.h"

namespace velmora::cli {

namespace {

constexpr double kCDSpeed1x = 176.4;   // kB/s
constexpr double kMB = 1e6;            // as the disc makers count

// --- Text for people. ---

std::string driveName(const control::DriveFacts& d) {
    const std::string name = driveDisplayName(d.vendor, d.product, d.revision);
    return name.empty() ? "(no name)" : name;
}

// Rounds to the nearest multiple, since drives report whole kB/s: 8467 / 176.4 is 47.999 and
// becomes "48x", where cutting off the fraction would give "47x".
std::string times(int32_t kBps) { return std::to_string(std::lround(kBps / kCDSpeed1x)) + "x"; }

// Shows one decimal below 100 MB and none from there on: 12345678 bytes give "12.3 MB", 734003200
// give "734 MB". The choice is made before rounding, so 99960000 bytes appear as "100.0 MB".
std::string megabytes(double bytes) {
    char text[32];
    const double mb = bytes / kMB;
    std::snprintf(text, sizeof text, mb < 100 ? "%.1f MB" : "%.0f MB", mb);
    return text;
}

// m:ss
std::string minutesSeconds(int64_t seconds) {
    // Minutes are not carried into hours, as usual for disc times: 4445 seconds give "74:05".
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(seconds / 60), (long long)(seconds % 60));
    return text;
}

// Speeds as people read a list: fastest first, each once.
std::vector<int16_t> distinctDescending(std::vector<int16_t> speeds) {
    // The sort has to come first, because unique() removes only neighbours that are equal. {706,
    // 0, 2822, 706} becomes {2822, 706}. The list is taken by value, so the caller's order is
    // untouched.
    std::sort(speeds.begin(), speeds.end(), [](int16_t a, int16_t b) { return a > b; });
    speeds.erase(std::unique(speeds.begin(), speeds.end()), speeds.end());
    // A zero is no speed. A list of nothing but zeros ends up empty, and the callers then print
    // "none reported".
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

// An empty list gives the text in none, so the caller can say what emptiness means for its row:
// "nothing" for writes, "none accepted" for write modes.
std::string joined(const std::vector<std::string>& names, const char* none = "nothing reported") {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out.empty() ? none : out;
}

// Labels are padded to 13 characters; a longer one would push its value out of the column.
void row(const char* label, const std::string& value) { std::printf("  %-13s %s\n", label, value.c_str()); }

// --- The drive report as text and JSON. ---

void printDriveText(const control::DriveReport& r) {
    const control::DriveFacts& d = r.facts;
    std::printf("drive %s:  %s\n", r.drive.letter.c_str(), r.drive.device.c_str());
    row("name", driveName(d));
    row("interface", d.interfaceName + ", host adapter " + std::to_string(d.hostAdapter) + ", target " +
                         std::to_string(d.target));
    // Without the capabilities page only the name, the interface and whether the tray is closed
    // are shown. Every row below this block relies on the page having been read.
    if (!d.capabilitiesReported) {
        // The library's fallbacks (a caddy, 0 KB of buffer) are no facts about this drive.
        row("mechanism", std::string(d.trayClosed ? "closed" : "open"));
        row("capabilities", "not reported (the drive refuses its capabilities page)");
        return;
    }
    row("mechanism", d.loading + (d.trayClosed ? ", closed" : ", open") + (d.locked ? ", locked" : "") +
                         (d.lockable ? "" : ", cannot lock"));
    row("reads", joined(d.reads));
    row("writes", joined(d.writes, "nothing"));
    row("write modes", joined(d.writeModes, "none accepted"));
    row("buffer", std::to_string(d.bufferKB) + " KB");
    row("read speed", times(d.readSpeedMax) + " max, " + times(d.readSpeedCurrent) + " now");
    row("write speed", times(d.writeSpeedMax) + " max, " + times(d.writeSpeedCurrent) + " now");
    // Keeps two cases apart: "not reported" when the drive gave no list at all, "none reported"
    // when the list holds no speed other than 0.
    row("write speeds", d.writeSpeeds ? speedLine(*d.writeSpeeds) : "not reported");
    row("read speeds", speedLine(d.readSpeeds));
}

void printDiscText(const control::DiscReport& disc, const std::string& argument) {
    std::printf("disc\n");
    // Three stages, each returning early: not ready, ready but unreadable, and readable. facts may
    // be dereferenced only after the second test.
    if (!disc.ready) {
        // An open tray is tested first, as it is the one state the user can mend at once; only
        // with the tray closed does it matter whether a disc is present.
        row("state", disc.trayOpen ? "tray open: put a disc in and close it (velmora load " + argument + ")"
                     : disc.present ? "not ready" : "no disc");
        return;
    }
    if (!disc.facts) {
        row("state", "cannot be read: " + disc.problem);
        return;
    }
    const control::DiscFacts& m = *disc.facts;
    row("kind", m.kind);
    row("state", m.state + ", last session " + m.lastSession);
    if (m.needsBlank) row("blank", "needed: a blank of this CD-RW did not finish (velmora blank " + argument + ")");
    // Sessions on the disc that are not closed. With 3 on the disc and 2 closed, the row reads "2
    // closed, 1 left open" followed by the number of tracks.
    const int openSessions = m.sessionsOnDisc - m.closedSessions;
    row("sessions", m.blank ? "blank"
                            : std::to_string(m.closedSessions) + " closed" +
                                  (openSessions > 0 ? ", " + std::to_string(openSessions) + " left open" : "") + ", " +
                                  std::to_string(m.tracksOnDisc) + (m.tracksOnDisc == 1 ? " track" : " tracks"));
    if (!m.leftOpen.empty()) row("left open", m.leftOpen + " (velmora close-session closes it)");
    // A negative size means the figure is not known and the row is dropped, while 0 is a real
    // answer and is shown. The playing time is added for CDs only.
    if (m.usedBytes >= 0)
        row("used", megabytes(m.usedBytes) + (m.cd ? " (" + minutesSeconds(m.usedSeconds) + ")" : ""));
    if (m.freeBytes >= 0) row("free", megabytes(m.freeBytes) + " (" + minutesSeconds(m.freeSeconds) + ")");
    // Unlike the two sizes above, a capacity of 0 also drops the row.
    if (m.capacityBytes > 0)
        row("capacity", megabytes(m.capacityBytes) + " (" + std::to_string(m.capacityMinutes) + " min)");
    // The ATIP is recorded in the groove of blank CD-R and CD-RW media, so other discs have no
    // such rows.
    if (m.recordableCD) {
        row("maker", m.makerKnown ? m.maker : "unknown maker");
        row("ATIP", "lead-in " + m.leadIn + ", last lead-out " + m.leadOut);
    }
}

// Keeps the speeds in the order given, with repeats and zeros; only the text output sorts and
// thins them.
Json speedList(const std::vector<int16_t>& speeds) { return Json(std::vector<int>(speeds.begin(), speeds.end())); }

// Writes the full set of keys even when the capabilities page could not be read. The mechanism,
// buffer and similar values may then be mere fallbacks, so a reader of the JSON should look at
// capabilitiesReported first.
Json driveJson(const control::DriveReport& r) {
    const control::DriveFacts& d = r.facts;
    Json o;
    o["letter"] = r.drive.letter;
    o["device"] = byteText(r.drive.device);
    o["vendor"] = byteText(d.vendor);
    o["product"] = byteText(d.product);
    o["revision"] = byteText(d.revision);
    o["interface"] = d.interfaceName;
    o["hostAdapter"] = d.hostAdapter;
    o["target"] = d.target;
    o["loading"] = d.loading;
    o["trayClosed"] = d.trayClosed;
    o["locked"] = d.locked;
    o["lockable"] = d.lockable;
    o["discPresent"] = d.discPresent;
    o["reads"] = d.reads;
    o["writes"] = d.writes;
    o["writeModes"] = d.writeModes;
    o["readCapabilities"] = d.readCapabilities;
    o["writeCapabilities"] = d.writeCapabilities;
    o["analogAudio"] = d.analogAudio;
    o["accurateAudioStream"] = d.accurateAudioStream;
    o["bufferKB"] = d.bufferKB;
    o["readSpeedMax"] = d.readSpeedMax;
    o["readSpeedCurrent"] = d.readSpeedCurrent;
    o["writeSpeedMax"] = d.writeSpeedMax;
    o["writeSpeedCurrent"] = d.writeSpeedCurrent;
    // Null stands for a list the drive did not report, which an empty array would not tell apart
    // from a list without entries.
    o["writeSpeeds"] = d.writeSpeeds ? speedList(*d.writeSpeeds) : Json(nullptr);
    o["readSpeeds"] = speedList(d.readSpeeds);
    o["idleTimer100ms"] = d.idleTimer100ms;
    o["standbyTimer100ms"] = d.standbyTimer100ms;
    o["spinDownMs"] = d.spinDownMs;
    o["capabilitiesReported"] = d.capabilitiesReported;
    return o;
}

// The object has one of three shapes: with ready false only trayOpen and present follow, with an
// unreadable disc only problem follows, and otherwise the full facts do. Readers must test ready
// and problem before using other keys.
Json discJson(const control::DiscReport& disc) {
    Json o;
    o["ready"] = disc.ready;
    if (!disc.ready) {
        o["trayOpen"] = disc.trayOpen;
        o["present"] = disc.present;
        return o;
    }
    if (!disc.facts) {
        o["problem"] = byteText(disc.problem);
        return o;
    }
    const control::DiscFacts& m = *disc.facts;
    o["kind"] = m.kind;
    o["mediaType"] = m.mediaType;
    o["state"] = m.state;
    o["lastSession"] = m.lastSession;
    o["leftOpen"] = m.leftOpen.empty() ? Json(nullptr) : Json(m.leftOpen);
    o["sessions"] = m.sessionsOnDisc;
    o["tracks"] = m.tracksOnDisc;
    o["erasable"] = m.erasable;
    o["needsBlank"] = m.needsBlank;
    // Rounded to whole bytes. An unknown size is given as -1 here, whereas the free space below
    // uses null; scripts have to handle both.
    o["usedBytes"] = m.usedBytes < 0 ? int64_t(-1) : int64_t(std::llround(m.usedBytes));
    o["freeBytes"] = m.freeBytes >= 0 ? Json(m.freeBytes) : Json(nullptr);
    o["freeSeconds"] = m.freeSeconds >= 0 ? Json(m.freeSeconds) : Json(nullptr);
    o["capacityBytes"] = m.capacityBytes;
    o["maker"] = byteText(m.maker);
    o["leadIn"] = m.leadIn;
    o["leadOut"] = m.leadOut;
    return o;
}

// A simulated disc being written: the report says its answers are from the disc as last saved.
bool beingWritten(const control::NamedDrive& drive) { return simulatedDiscBeingWritten(drive.device); }

int runInfo(const std::string& argument, bool json) {
    const control::DriveReport report = control::reportDrive(namedDrive(argument));
    // Tested before anything is printed, so a refused drive leaves stdout empty and the JSON is
    // never half written.
    if (refused(report.drive, "info")) return kExitDrive;
    if (json) {
        Json shown;
        shown["drive"] = driveJson(report);
        shown["disc"] = discJson(report.disc);
        // Added here and not in discJson(), because the answer depends on the drive's device,
        // which the disc report does not carry.
        shown["disc"]["beingWritten"] = beingWritten(report.drive);
        std::fputs(jsonText(shown).c_str(), stdout);
    } else {
        printDriveText(report);
        printDiscText(report.disc, argument);
        if (beingWritten(report.drive)) row("note", "a recorder is writing a track on this disc; shown as last saved");
    }
    return kExitOk;
}

int runSpeeds(const std::string& argument, bool json) {
    const control::SpeedsReport speeds = control::reportSpeeds(namedDrive(argument));
    if (refused(speeds.drive, "speeds")) return kExitDrive;
    // Without the write list the command fails instead of printing half an answer; the code below
    // can therefore dereference it unchecked.
    if (!speeds.write) {
        std::fprintf(stderr, "velmora speeds: drive %s: the drive does not report its speeds "
                             "(its capabilities page cannot be read)\n", speeds.drive.letter.c_str());
        return kExitDrive;
    }
    if (json) {
        Json shown;
        shown["letter"] = speeds.drive.letter;
        shown["write"] = speedList(*speeds.write);
        shown["read"] = speedList(speeds.read);
        std::fputs(jsonText(shown).c_str(), stdout);
    } else {
        std::printf("drive %s:  %s\n", speeds.drive.letter.c_str(), speeds.drive.device.c_str());
        printSpeedTable("write speeds", *speeds.write);
        printSpeedTable("read speeds", speeds.read);
    }
    return kExitOk;
}

// DRIVE and --json, as info and speeds take them.
Command addDriveQuery(CLI::App& velmora, const char* name, const char* description, const char* jsonHelp,
                      int (*run)(const std::string&, bool)) {
    // first and second are the two arguments handed on to run. aspi is not passed along: the
    // lambda below deals with it before run is called.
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
    app->add_flag("--aspi", o->aspi, "go through the ASPI library (libwnaspi32.so, wnaspi32.dll)");
    // Captures name as a bare pointer, so it must stay valid until the command runs; the callers
    // pass string literals.
    return {app, [o, run, name] {
                // The ASPI library has to be chosen before run looks at the drive. If that fails,
                // run is not called at all.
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
