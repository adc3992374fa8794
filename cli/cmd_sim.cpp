// velmora sim: make, show and run simulated CD recorders.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "common/failure.h"
#include "sim/disc.h"
#include "sim/faults.h"

namespace velmora::cli {

namespace {

namespace fs = std::filesystem;
using sim::DiscState;
using sim::MediumKind;

const char* kUsage =
    "usage: velmora sim new DISC [--cdrw] [--minutes 74|80|90] [--lead-in MM:SS:FF] [--rom IMAGE]\n"
    "                            [--dvd [--rom IMAGE] [--dvd-book rom|r|rw|+r|+rw]] [--no-disc] [--tray-open]\n"
    "                            [--fault RULE]... [--force]\n"
    "       velmora sim show DISC [--json]\n"
    "       velmora sim run DISC [--device /dev/sr0] [--speed-factor F] [--fault RULE]... [--log FILE]\n"
    "                            [--option OPT]... -- COMMAND [ARGS...]\n";

const char* kNewHelp =
    "velmora sim new DISC: make a simulated disc: the data file DISC and its state DISC.json.\n\n"
    "  (default)           a blank 80-minute CD-R, ATIP lead-in 97:26:66\n"
    "  --cdrw              a blank CD-RW (lead-in 97:15:35 unless --lead-in)\n"
    "  --minutes N         nominal size 74, 80 or 90 minutes (ATIP last possible lead-out)\n"
    "  --lead-in MM:SS:FF  ATIP start of lead-in, which names the blank's maker (minute 90 or later)\n"
    "  --rom IMAGE         a pressed CD-ROM whose content is IMAGE (with --dvd: a DVD holding IMAGE)\n"
    "  --dvd               a DVD (the recorder reads DVDs but writes only CD)\n"
    "  --dvd-book B        DVD book type: rom, r (default), rw, +r, +rw\n"
    "  --no-disc           an empty drive\n"
    "  --tray-open         the tray starts open\n"
    "  --fault RULE        a fault rule stored with the disc (see velmora sim run --help)\n"
    "  --force             replace existing disc files\n";

const char* kShowHelp =
    "velmora sim show DISC: kind, state, sessions, tracks, next writable address and free blocks.\n"
    "  --json              print the same as one JSON object, for scripts\n";

const char* kRunHelp =
    "velmora sim run DISC [options] -- COMMAND [ARGS...]: run COMMAND with the SG_IO shim preloaded, so\n"
    "that the device path answers as a CD recorder holding DISC. Exit status is COMMAND's.\n\n"
    "  --device PATH       device path to answer for (default /dev/sr0)\n"
    "  --speed-factor F    0 unpaced (default), 1 real write speed, F times real speed\n"
    "  --log FILE          append every command block and its answer to FILE\n"
    "  --option OPT        block-descriptor, stall-when-full, no-underrun-protection, page-length-32,\n"
    "                      power-on-attention, buffer=BYTES, ready-ms=MS\n"
    "  --fault RULE        a fault rule, repeatable:\n"
    "                        write-error:block=N   medium-removed:block=N   power-loss:block=N\n"
    "                        busy:count=K (2/04/08)   in-progress:count=K (2/04/07)\n"
    "                        not-ready:count=K (2/04/01)   busy-0c:count=K (2/0C/00)\n"
    "                        sense:value=K/AA/QQ[,op=XX]   refuse:op=XX   refuse-page:page=XX\n"
    "                        close-track-fails   close-session-fails\n"
    "                      keys: count=K|always, skip=M, op=XX, sense=K/AA/QQ\n\n"
    "The shim is found next to this program (../sim/ in a build tree, ../lib/velmora/ installed)\n"
    "or named by VELMORA_SIM_SHIM.\n";

bool wantsHelp(const Words& args) {
    for (const std::string& w : args) {
        if (w == "--") return false;
        if (w == "--help" || w == "-h") return true;
    }
    return false;
}

uint8_t dvdBook(const std::string& name) {
    if (name == "rom") return 0;
    if (name == "r") return 2;
    if (name == "rw") return 3;
    if (name == "+rw") return 9;
    if (name == "+r") return 10;
    throw UsageError("unknown DVD book type '" + name + "' (rom, r, rw, +r, +rw)");
}

int simNew(const Words& words) {
    if (wantsHelp(words)) return std::fputs(kNewHelp, stdout), kExitOk;
    Args a(words, {"--minutes", "--lead-in", "--rom", "--dvd-book", "--fault"},
           {"--cdrw", "--dvd", "--no-disc", "--tray-open", "--force"});
    if (a.positional().size() != 1) throw UsageError("sim new takes one DISC path");
    const std::string& path = a.positional()[0];
    sim::DiscSpec spec;
    int kinds = a.flag("--cdrw") + a.flag("--dvd") + a.flag("--no-disc") + (a.value("--rom") && !a.flag("--dvd"));
    if (kinds > 1) throw UsageError("--cdrw, --rom, --dvd and --no-disc exclude each other");
    if (a.flag("--cdrw")) spec.kind = MediumKind::CdRw;
    if (a.value("--rom")) spec.kind = MediumKind::CdRom, spec.contentImage = *a.value("--rom");
    if (a.flag("--dvd")) spec.kind = MediumKind::Dvd;
    if (a.flag("--no-disc")) spec.kind = MediumKind::None;
    if (auto m = a.value("--minutes")) {
        if (*m != "74" && *m != "80" && *m != "90") throw UsageError("--minutes must be 74, 80 or 90");
        spec.minutes = std::atoi(m->c_str());
    }
    if (auto l = a.value("--lead-in")) {
        spec.leadIn = sim::parseMsf(*l);
        if (!spec.leadIn) throw UsageError("--lead-in must be MM:SS:FF, for example 97:26:66");
    }
    if (auto b = a.value("--dvd-book")) spec.dvdBookType = dvdBook(*b);
    spec.trayOpen = a.flag("--tray-open");
    for (const std::string& rule : a.values("--fault")) spec.faults.push_back(sim::FaultRule::parse(rule));
    if (!a.flag("--force") && (fs::exists(path) || fs::exists(sim::stateFilePath(path))))
        throw UsageError("disc " + path + " exists; use --force to replace it");
    sim::createDisc(path, spec);
    std::printf("made %s: %s\n", path.c_str(), sim::mediumKindName(spec.kind));
    return kExitOk;
}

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
        std::printf("ATIP:        lead-in %s, last lead-out %s (%d blocks)\n",
                    sim::formatMsf(sim::lbaToMsf(s.atipLeadIn)).c_str(),
                    sim::formatMsf(sim::lbaToMsf(s.atipLastLeadOut)).c_str(), int(s.atipLastLeadOut));
    std::printf("sessions:    %d closed\n", s.closedSessions());
    for (size_t i = 0; i < s.sessions.size(); ++i)
        std::printf("  session %zu: tracks %d-%d, lead-out %d, next session %s\n", i + 1, s.sessions[i].firstTrack,
                    s.sessions[i].lastTrack, int(s.sessions[i].leadOut),
                    s.sessions[i].multiSession == 3 ? "allowed" : "not allowed");
    for (size_t i = 0; i < s.tracks.size(); ++i)
        std::printf("  track %zu: session %d, start %d, size %d\n", i + 1, s.tracks[i].session,
                    int(s.tracks[i].start), int(s.tracks[i].size));
    if (s.openTrack)
        std::printf("  track %d: being written, start %d, %d blocks so far\n", s.nextTrackNumber(),
                    int(s.openTrack->start), int(s.openTrack->recorded));
    if (s.writable())
        std::printf("next writable address: %d\nfree blocks: %d\n", int(s.nextWritableAddress()), int(s.freeBlocks()));
}

int simShow(const Words& words) {
    if (wantsHelp(words)) return std::fputs(kShowHelp, stdout), kExitOk;
    Args a(words, {}, {"--json"});
    if (a.positional().size() != 1) throw UsageError("sim show takes one DISC path");
    const std::string& path = a.positional()[0];
    DiscState s = sim::loadDiscState(path);
    if (!a.flag("--json")) {
        showText(path, s);
        return kExitOk;
    }
    std::printf("{\"disc\": %s, \"kind\": \"%s\", \"tray\": \"%s\", \"state\": \"%s\", \"sessions\": %d, "
                "\"tracks\": %d, \"next_writable_address\": %d, \"free_blocks\": %d}\n",
                jsonText(path).c_str(), sim::mediumKindName(s.kind), s.trayOpen ? "open" : "closed", stateName(s),
                s.closedSessions(), int(s.tracks.size()), s.writable() ? int(s.nextWritableAddress()) : -1,
                int(s.freeBlocks()));
    return kExitOk;
}

std::string findShim() {
    if (const char* env = std::getenv("VELMORA_SIM_SHIM"); env && *env) return env;
    std::error_code ec;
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

void setEnv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

int simRun(const Words& words) {
    if (wantsHelp(words)) return std::fputs(kRunHelp, stdout), kExitOk;
    Args a(words, {"--device", "--speed-factor", "--fault", "--log", "--option"}, {});
    if (a.positional().size() != 1) throw UsageError("sim run takes one DISC path");
    if (a.rest().empty()) throw UsageError("sim run needs a command after --");
    std::string disc = fs::absolute(a.positional()[0]).string();
    sim::loadDiscState(disc);  // a clear error now rather than inside the command
    std::string faults;
    for (const std::string& rule : a.values("--fault")) {
        sim::FaultRule::parse(rule);
        faults += (faults.empty() ? "" : ";") + rule;
    }
    std::string factor = a.value("--speed-factor").value_or("0");
    char* end = nullptr;
    double f = std::strtod(factor.c_str(), &end);
    if (*end || f < 0) throw UsageError("--speed-factor must be a number of 0 or more");
    std::string options;
    for (const std::string& o : a.values("--option")) options += (options.empty() ? "" : ",") + o;

    std::string preload = findShim();
    if (const char* old = std::getenv("LD_PRELOAD"); old && *old) preload += std::string(":") + old;
    setEnv("LD_PRELOAD", preload);
    setEnv("VELMORA_SIM_DISC", disc);
    setEnv("VELMORA_SIM_DEVICE", a.value("--device").value_or("/dev/sr0"));
    setEnv("VELMORA_SIM_SPEED_FACTOR", factor);
    setEnv("VELMORA_SIM_FAULTS", faults);
    setEnv("VELMORA_SIM_OPTIONS", options);
    if (auto log = a.value("--log")) setEnv("VELMORA_SIM_LOG", fs::absolute(*log).string());
    // A sanitized COMMAND would refuse to start with the shim ahead of its runtime.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setEnv("ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0");

    std::vector<char*> argv;
    for (const std::string& w : a.rest()) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child < 0) raise(kPathFileAccess, "velmora sim run", std::string("cannot start a process: ") + strerror(errno));
    if (child == 0) {
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "velmora sim run: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace

int cmdSim(const Words& args) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? kExitUsage : kExitOk;
    }
    Words rest(args.begin() + 1, args.end());
    if (args[0] == "new") return simNew(rest);
    if (args[0] == "show") return simShow(rest);
    if (args[0] == "run") return simRun(rest);
    throw UsageError("unknown sim command '" + args[0] + "' (new, show, run)");
}

}  // namespace velmora::cli
