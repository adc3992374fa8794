// velmora sim: make, show and run simulated CD recorders.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/json.h"
#include "cli/wording.h"
#include "common/failure.h"
#include "sim/disc.h"
#include "sim/disc_lock.h"
#include "sim/faults.h"

namespace velmora::cli {

namespace {

namespace fs = std::filesystem;
using sim::DiscState;
using sim::MediumKind;

// Provides the sim command with three subcommands: new turns its options into a DiscSpec for
// sim::createDisc, show loads a disc's saved state and prints it, and run starts another program
// with the SG_IO shim preloaded. addSim binds the command line to option structs, and its callback
// passes the parsed ones to simNew, simShow or simRun. simRun checks its input first, then hands
// the settings to the shim through environment variables, forks, and returns the child's exit
// status. Option values refused here are thrown as UsageError, while a missing disc gives a
// message and kExitDrive.
uint8_t dvdBook(const std::string& name) {
    if (name == "rom") return 0;
    if (name == "r") return 2;
    if (name == "rw") return 3;
    if (name == "+rw") return 9;
    if (name == "+r") return 10;
    throw UsageError("unknown DVD book type '" + name + "' (rom, r, rw, +r, +rw)");
}

// An empty string means the option was not given; simNew then leaves the matching DiscSpec field
// at its default.
struct NewOptions {
    std::string disc, minutes, leadIn, rom, dvdBook;
    bool cdrw = false, dvd = false, noDisc = false, trayOpen = false, force = false;
    std::vector<std::string> faults;
};

int simNew(const NewOptions& a) {
    const std::string& path = a.disc;
    sim::DiscSpec spec;
    // Counts the chosen media by adding bools. --rom counts only without --dvd, because together
    // they mean a DVD holding IMAGE: --dvd --rom x gives 1 and passes, --cdrw --rom x gives 2 and
    // is refused. At 0 the kind stays at DiscSpec's default.
    int kinds = a.cdrw + a.dvd + a.noDisc + (!a.rom.empty() && !a.dvd);
    if (kinds > 1) throw UsageError("--cdrw, --rom, --dvd and --no-disc exclude each other");
    if (a.cdrw) spec.kind = MediumKind::CdRw;
    if (!a.rom.empty()) spec.kind = MediumKind::CdRom, spec.contentImage = a.rom;
    // Must come after the --rom line: it replaces CdRom with Dvd but leaves contentImage set,
    // which is how the DVD gets its content.
    if (a.dvd) spec.kind = MediumKind::Dvd;
    if (a.noDisc) spec.kind = MediumKind::None;
    if (!a.minutes.empty()) {
        // The text is compared, not the number, so atoi below sees only these three spellings; 080
        // or 80x is refused here.
        if (a.minutes != "74" && a.minutes != "80" && a.minutes != "90")
            throw UsageError("--minutes must be 74, 80 or 90");
        spec.minutes = std::atoi(a.minutes.c_str());
    }
    if (!a.leadIn.empty()) {
        spec.leadIn = sim::parseMsf(a.leadIn);
        if (!spec.leadIn) throw UsageError("--lead-in must be MM:SS:FF, for example 97:26:66");
    }
    if (!a.dvdBook.empty()) spec.dvdBookType = dvdBook(a.dvdBook);
    spec.trayOpen = a.trayOpen;
    for (const std::string& rule : a.faults) spec.faults.push_back(sim::FaultRule::parse(rule));
    // Either file of the pair blocks the command, so a leftover state file is not replaced
    // unasked. The option checks also stand before createDisc, so a usage error leaves an existing
    // disc as it was.
    if (!a.force && (fs::exists(path) || fs::exists(sim::stateFilePath(path))))
        throw UsageError("disc " + path + " exists; use --force to replace it");
    sim::createDisc(path, spec);
    std::printf("made %s: %s\n", path.c_str(), sim::mediumKindName(spec.kind));
    return kExitOk;
}

// The order of the tests decides the word, as several can hold at once: a track being written wins
// over finished tracks in the open session. Only a disc with no open work gets as far as the
// sessions list, where an empty list gives blank and one entry gives appendable.
const char* stateName(const DiscState& s) {
    if (!s.present()) return "no disc";
    if (!s.recordable()) return "pressed";
    if (s.finalized) return "finalized";
    if (s.openTrack) return "track being written";
    if (s.tracksInOpenSession() > 0) return "session open";
    return s.sessions.empty() ? "blank" : "appendable";
}

void showText(const std::string& path, const DiscState& s) {
    std::printf("disc:        %s\nkind:        %s\ntray:        %s\nstate:       %s\n", path.c_str(),
                sim::mediumKindName(s.kind), s.trayOpen ? "open" : "closed", stateName(s));
    if (s.recordable())
        std::printf("ATIP:        lead-in %s, last lead-out %s (%s)\n",
                    sim::formatMsf(sim::lbaToMsf(s.atipLeadIn)).c_str(),
                    sim::formatMsf(sim::lbaToMsf(s.atipLastLeadOut)).c_str(),
                    counted(s.atipLastLeadOut, "block", "blocks").c_str());
    std::printf("sessions:    %d closed\n", s.closedSessions());
    for (size_t i = 0; i < s.sessions.size(); ++i)
        std::printf("  session %zu: tracks %d-%d, lead-out %d, next session %s\n", i + 1, s.sessions[i].firstTrack,
                    s.sessions[i].lastTrack, int(s.sessions[i].leadOut),
                    s.sessions[i].multiSession == 3 ? "allowed" : "not allowed");
    for (size_t i = 0; i < s.tracks.size(); ++i)
        std::printf("  track %zu: session %d, start %d, size %d\n", i + 1, s.tracks[i].session,
                    int(s.tracks[i].start), int(s.tracks[i].size));
    if (s.openTrack)
        std::printf("  track %d: being written, start %d, %s so far\n", s.nextTrackNumber(),
                    int(s.openTrack->start), counted(s.openTrack->recorded, "block", "blocks").c_str());
    if (s.writable())
        std::printf("next writable address: %d\nfree blocks: %d\n", int(s.nextWritableAddress()), int(s.freeBlocks()));
    if (sim::discBeingWritten(path))
        std::printf("note:        a recorder is writing a track on this disc; shown as last saved\n");
}

// The disc at `path`; a missing one is said in words (exit 3 for the caller), as a drive without a disc.
std::optional<DiscState> loadedDisc(const std::string& path, const char* command) {
    // Only kFileNotFound becomes a message and an empty result. The bare throw passes any other
    // failure on unchanged, so a different problem is not presented as a missing disc.
    try {
        return sim::loadDiscState(path);
    } catch (const Failure& f) {
        if (f.number() != kFileNotFound) throw;
        std::fprintf(stderr, "velmora sim %s: there is no simulated disc %s (%s); make one with velmora sim new %s\n",
                     command, path.c_str(), f.description().c_str(), path.c_str());
        return std::nullopt;
    }
}

int simShow(const std::string& path, bool json) {
    const std::optional<DiscState> loaded = loadedDisc(path, "show");
    if (!loaded) return kExitDrive;
    const DiscState& s = *loaded;
    if (!json) {
        showText(path, s);
        return kExitOk;
    }
    Json shown;
    shown["disc"] = byteText(path);
    shown["kind"] = sim::mediumKindName(s.kind);
    shown["tray"] = s.trayOpen ? "open" : "closed";
    shown["state"] = stateName(s);
    shown["sessions"] = s.closedSessions();
    shown["tracks"] = int(s.tracks.size());
    // -1 marks a disc that cannot be written, since 0 is itself a valid block address. showText
    // leaves the line out instead.
    shown["nextWritableAddress"] = s.writable() ? int(s.nextWritableAddress()) : -1;
    shown["freeBlocks"] = int(s.freeBlocks());
    shown["beingWritten"] = sim::discBeingWritten(path);
    std::fputs(jsonText(shown).c_str(), stdout);
    return kExitOk;
}

std::string findShim() {
    // A non-empty VELMORA_SIM_SHIM wins over the search and is returned as given.
    if (const char* env = std::getenv("VELMORA_SIM_SHIM"); env && *env) return env;
    std::error_code ec;
    // Starts from the running program's own path, so the search does not depend on the current
    // directory. For /opt/b/cli/velmora the first candidate is in /opt/b/cli/../sim, which
    // canonical shortens to /opt/b/sim. If the link cannot be read, ec skips the search and the
    // error below follows.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const char* name = "libvelmora_sgio_shim.so";
    if (!ec)
        for (const char* rel : {"../sim", "../lib/velmora", "../lib", "."}) {
            fs::path candidate = exe.parent_path() / rel / name;
            if (fs::exists(candidate)) return fs::canonical(candidate).string();
        }
    raise(kFileNotFound, "velmora sim run",
          std::string("cannot find the SG_IO shim ") + name + " next to " + exe.string() + "; set VELMORA_SIM_SHIM");
}

// Replaces any old value and changes this process's own environment, which the forked child
// inherits and execvp passes on.
void setEnv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

struct RunOptions {
    std::string disc, device = "/dev/sr0", speedFactor = "0", log;
    std::vector<std::string> faults, options, command;
    std::vector<std::string> moreDiscs;   // one recorder each, at the device paths after --device
};

int simRun(const RunOptions& a) {
    if (a.command.empty()) throw UsageError("sim run needs a command after --");
    std::string discs;
    for (const std::string& given : [&] {
             std::vector<std::string> all{a.disc};
             all.insert(all.end(), a.moreDiscs.begin(), a.moreDiscs.end());
             return all;
         }()) {
        const std::string disc = fs::absolute(given).string();
        if (disc.find(';') != std::string::npos)
            throw UsageError("a disc's path cannot hold ';' (it separates the discs): " + disc);
        if (!loadedDisc(disc, "run")) return kExitDrive;  // a clear error now rather than inside the command
        discs += (discs.empty() ? "" : ";") + disc;
    }
    std::string faults;
    for (const std::string& rule : a.faults) {
        sim::FaultRule::parse(rule);
        faults += (faults.empty() ? "" : ";") + rule;
    }
    const std::string& factor = a.speedFactor;
    char* end = nullptr;
    double f = std::strtod(factor.c_str(), &end);
    if (*end || f < 0) throw UsageError("--speed-factor must be a number of 0 or more");
    std::string options;
    for (const std::string& o : a.options) options += (options.empty() ? "" : ",") + o;

    std::string preload = findShim();
    if (const char* old = std::getenv("LD_PRELOAD"); old && *old) preload += std::string(":") + old;
    setEnv("LD_PRELOAD", preload);
    setEnv("VELMORA_SIM_DISC", discs);
    setEnv("VELMORA_SIM_DEVICE", a.device);
    setEnv("VELMORA_SIM_SPEED_FACTOR", factor);
    setEnv("VELMORA_SIM_FAULTS", faults);
    setEnv("VELMORA_SIM_OPTIONS", options);
    if (!a.log.empty()) setEnv("VELMORA_SIM_LOG", fs::absolute(a.log).string());
    // A sanitized COMMAND would refuse to start with the shim ahead of its runtime.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setEnv("ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0");

    std::vector<char*> argv;
    for (const std::string& w : a.command) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    // As system() does: Ctrl-C is the command's to handle (a burn closes its disc), so
    // the waiting parent ignores it and reports how the command ended.
    struct sigaction ignore {}, oldInt {}, oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    pid_t child = ::fork();
    if (child < 0) raise(kPathFileAccess, "velmora sim run", std::string("cannot start a process: ") + strerror(errno));
    if (child == 0) {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "velmora sim run: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace


Command addSim(CLI::App& velmora) {
    CLI::App* app = velmora.add_subcommand("sim", "make, show and run simulated CD recorders");
    app->require_subcommand(1);

    auto n = std::make_shared<NewOptions>();
    CLI::App* make = app->add_subcommand(
        "new", "Makes a simulated disc: the data file DISC and its state DISC.json; by default a blank "
               "80-minute CD-R, ATIP lead-in 97:26:66 (97:24:01 with --minutes 74).");
    make->add_option("DISC", n->disc, "the disc's data file")->required();
    make->add_flag("--cdrw", n->cdrw, "a blank CD-RW (lead-in 97:15:35 unless --lead-in)");
    make->add_option("--minutes", n->minutes, "nominal size 74, 80 or 90 minutes (ATIP last possible lead-out)")
        ->type_name("N");
    make->add_option("--lead-in", n->leadIn, "ATIP start of lead-in, which names the blank's maker (minute 90 or later)")
        ->type_name("MM:SS:FF");
    make->add_option("--rom", n->rom, "a pressed CD-ROM whose content is IMAGE (with --dvd: a DVD holding IMAGE)")
        ->type_name("IMAGE");
    make->add_flag("--dvd", n->dvd, "a DVD (the recorder reads DVDs but writes only CD)");
    make->add_option("--dvd-book", n->dvdBook, "DVD book type: rom, r (default), rw, +r, +rw")->type_name("B");
    make->add_flag("--no-disc", n->noDisc, "an empty drive");
    make->add_flag("--tray-open", n->trayOpen, "the tray starts open");
    repeatable(make->add_option("--fault", n->faults, "a fault rule stored with the disc (see velmora sim run --help)")
        ->type_name("RULE"));
    make->add_flag("--force", n->force, "replace existing disc files");

    auto shown = std::make_shared<std::pair<std::string, bool>>();
    CLI::App* show = app->add_subcommand("show", "Shows a simulated disc: kind, state, sessions, tracks, next "
                                                 "writable address and free blocks.");
    show->add_option("DISC", shown->first, "the disc's data file")->required();
    show->add_flag("--json", shown->second, "print the same as one JSON object, for scripts");

    auto r = std::make_shared<RunOptions>();
    CLI::App* run = app->add_subcommand(
        "run", "Runs COMMAND with the SG_IO shim preloaded, so that the device path answers as a CD recorder "
               "holding DISC: velmora sim run DISC [OPTIONS] -- COMMAND [ARGS...]. Exit status is COMMAND's.");
    run->add_option("DISC", r->disc, "the disc's data file")->required();
    run->add_option("COMMAND", r->command, "the command to run, after --")->take_all();
    run->add_option("--device", r->device, "device path to answer for (default /dev/sr0)")->type_name("PATH");
    repeatable(run->add_option("--disc", r->moreDiscs,
                               "another disc, in a recorder of its own at the next device path (/dev/sr1, "
                               "/dev/sg1, ...), repeatable")
                   ->type_name("DISC"));
    run->add_option("--speed-factor", r->speedFactor, "0 unpaced (default), 1 real write speed, F times real speed")
        ->type_name("F");
    run->add_option("--log", r->log, "append every command block and its answer to FILE")->type_name("FILE");
    repeatable(run->add_option("--option", r->options,
                    "block-descriptor, stall-when-full, no-underrun-protection, page-length-32, "
                    "power-on-attention, buffer=BYTES, ready-ms=MS")
        ->type_name("OPT"));
    repeatable(run->add_option("--fault", r->faults, "a fault rule, repeatable (below)")->type_name("RULE"));
    run->footer(
        "Fault rules:\n"
        "  write-error:block=N   medium-removed:block=N   power-loss:block=N\n"
        "  busy:count=K (2/04/08)   in-progress:count=K (2/04/07)\n"
        "  not-ready:count=K (2/04/01)   busy-0c:count=K (2/0C/00)\n"
        "  sense:value=K/AA/QQ[,op=XX]   refuse:op=XX   refuse-page:page=XX\n"
        "  close-track-fails   close-session-fails   sync-keeps-track-open\n"
        "  keys: count=K|always, skip=M, op=XX, sense=K/AA/QQ\n\n"
        "The shim is found next to this program (../sim/ in a build tree, ../lib/velmora/ installed)\n"
        "or named by VELMORA_SIM_SHIM.");

    return {app, [=] {
                if (make->parsed()) return simNew(*n);
                if (show->parsed()) return simShow(shown->first, shown->second);
                return simRun(*r);
            }};
}

}  // namespace velmora::cli
