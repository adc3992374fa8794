// The fault soak: many burns onto simulated recorders, each with one injected
// fault, each checked against what the component promises (bench/soak/trial.h).
// Bounded in burns and in time; prints every broken promise and a summary.
//
//   burn_soak [--burns N] [--seconds S] [--seed X] [--work DIR] [--small-fs DIR] [--verbose]
//
// --small-fs names a folder on a small file system of the soak's own (a private
// tmpfs; bench/burn_soak.sh mounts one where the machine allows): the full-disk
// faults fill it. Exit status 0 when every promise held, 1 otherwise, 2 on bad usage.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/soak/process.h"
#include "bench/soak/trial.h"

namespace {

using namespace velmora::soak;

int usage(const char* why) {
    std::fprintf(stderr, "burn_soak: %s\nusage: burn_soak [--burns N] [--seconds S] [--seed X] [--work DIR] "
                         "[--small-fs DIR] [--verbose]\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long burns = 200;
    double seconds = 60;
    uint64_t seed = 13;
    SoakSettings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            settings.verbose = true;
            continue;
        }
        if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
        const char* value = argv[++i];
        if (arg == "--burns") burns = std::strtol(value, nullptr, 10);
        else if (arg == "--seconds") seconds = std::strtod(value, nullptr);
        else if (arg == "--seed") seed = std::strtoull(value, nullptr, 10);
        else if (arg == "--work") settings.work = value;
        else if (arg == "--small-fs") settings.smallFs = value;
        else return usage(("unknown option " + arg).c_str());
    }
    if (burns <= 0 || seconds <= 0) return usage("--burns and --seconds must be positive");
    bool ownWork = false;
    if (settings.work.empty()) {
        settings.work = (std::filesystem::temp_directory_path() / ("velmora-soak-" + std::to_string(::getpid()))).string();
        ownWork = true;
    }
    std::filesystem::create_directories(settings.work);

    startWatchdog();
    const ProcessCounts atStart = countProcess();
    const auto started = std::chrono::steady_clock::now();
    std::map<FaultKind, int> tried, failed;
    int burnt = 0, followUps = 0, failures = 0;
    long first = 0;
    if (const char* only = std::getenv("VELMORA_SOAK_ONLY")) {  // one burn of a run again
        first = std::strtol(only, nullptr, 10);
        burns = first + 1;
    }
    for (long i = first; i < burns; ++i) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= seconds) break;
        auto kind = FaultKind(i % long(FaultKind::kCount));
        if (needsSmallFs(kind) && settings.smallFs.empty()) kind = FaultKind::None;
        const TrialOutcome t = runTrial(settings, kind, seed * 1000003 + uint64_t(i), int(i));
        ++burnt;
        ++tried[kind];
        followUps += t.followUpBurn ? 1 : 0;
        if (settings.verbose) std::printf("burn %ld: %s: result %d\n", i, t.description.c_str(), int(t.result));
        if (t.problems.empty()) continue;
        ++failures;
        ++failed[kind];
        std::printf("FAILED burn %ld (seed %llu): %s: result %d\n", i,
                    (unsigned long long)(seed * 1000003 + uint64_t(i)), t.description.c_str(), int(t.result));
        for (const std::string& p : t.problems) std::printf("    %s\n", p.c_str());
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (ownWork) std::filesystem::remove_all(settings.work);
    const ProcessCounts atEnd = countProcess();
    if (atEnd != atStart) {
        std::printf("FAILED: the soak ends with %s, began with %s\n", atEnd.describe().c_str(), atStart.describe().c_str());
        ++failures;
    }

    std::printf("%d burns with injected faults in %.1f s, %d of them followed by a burn onto the same disc; %d failed\n",
                burnt, elapsed, followUps, failures);
    for (const auto& [kind, n] : tried)
        std::printf("  %-20s %4d tried, %d failed\n", kindName(kind), n, failed[kind]);
    if (settings.smallFs.empty())
        std::printf("  full-disk and full-temp-folder faults not tried: no small file system given (--small-fs)\n");
    return failures == 0 ? 0 : 1;
}
