// Two burns at once on one event loop: how long a drive waits between two of
// its commands, up to its last WRITE(10), while the other drive burns, against the other
// burn's whole length alone. Each round burns a file of MB_A onto E and one of
// MB_B onto F, started together, first with the burn jobs on threads of their
// own, then with a host that takes no tasks from other threads (each burn
// inside its tick, as a host that cannot take them runs it); and
// burns the MB_B file onto F alone. The recorders are unpaced: their commands
// cost what the machine costs.
//
// usage: concurrent_burns FOLDER MB_A MB_B ROUNDS
// prints, per round and as medians: F alone (ms), and for each host the longest
// pause of E and of F between two of its commands up to its last WRITE(10) (ms),
// and E's pause / F alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/cvelmora.h"
#include "control/event_loop.h"
#include "sim/disc.h"
#include "sim/drive.h"
#include "sim_bridge/simulated_drives.h"
#include "tests/support/arrivals.h"
#include "transport/cdrom.h"

using namespace velmora;
using testing::Arrival;
using testing::Arrivals;
using testing::NotedRecorder;

namespace {

constexpr uint8_t kWrite10 = 0x2A;

// The event loop's host, but one that takes no tasks from other threads.
class SingleThreadHost : public control::EventLoopHost {
public:
    using EventLoopHost::EventLoopHost;
    bool takesTasksFromOtherThreads() const override { return false; }
};

// The longest a drive waited for its next command between its first and its last WRITE(10),
// or, before its first WRITE(10), since its burn began.
double longestPause(const std::vector<Arrival>& commands) {
    double longest = 0;
    const auto lastWrite =
        std::find_if(commands.rbegin(), commands.rend(), [](const Arrival& c) { return c.opcode == kWrite10; });
    for (auto it = commands.begin(); it != commands.end() && std::next(it) != lastWrite.base(); ++it)
        longest = std::max(longest, std::next(it)->ms - it->ms);
    return longest;
}

double span(const std::vector<Arrival>& commands) { return commands.empty() ? 0 : commands.back().ms - commands.front().ms; }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

class Bench {
public:
    Bench(std::filesystem::path folder, size_t bytesA, size_t bytesB) : folder_(std::move(folder)) {
        fileA_ = makeFile("a.mp3", bytesA);
        fileB_ = makeFile("b.mp3", bytesB);
    }

    // Burns onto the letters in `burns` (letter -> file) at once on one loop; what each drive received.
    std::map<char, std::vector<Arrival>> burn(const std::map<char, std::string>& burns, bool jobThreads) {
        Arrivals arrivals;
        for (const auto& [letter, file] : burns) {
            const std::string disc = (folder_ / (std::string(1, letter) + ".disc")).string();
            std::filesystem::remove(disc);
            std::filesystem::remove(disc + ".json");
            sim::createDisc(disc, sim::DiscSpec{});
            sim_bridge::attachRecorder(transport::sharedCDROM(), letter,
                                       std::make_shared<NotedRecorder>(sim::openDrive(disc, {}), letter, arrivals));
        }
        // One loop; a host of its own for each control (a host has one timer).
        control::EventLoop loop;
        std::vector<std::unique_ptr<control::EventLoopHost>> hosts;
        std::vector<std::unique_ptr<control::cVelmora>> controls;
        for (const auto& [letter, file] : burns) {
            hosts.push_back(jobThreads ? std::make_unique<control::EventLoopHost>(loop)
                                       : std::make_unique<SingleThreadHost>(loop));
            controls.push_back(std::make_unique<control::cVelmora>(*hosts.back()));
            control::cVelmora& c = *controls.back();
            c.Init();
            c.FileAdd(file);
            c.EjectAfterWrite(false);
        }
        size_t i = 0;
        for (const auto& [letter, file] : burns) controls[i++]->Burn(std::string(1, letter), 65535);
        loop.runUntil([&] {
            return std::all_of(controls.begin(), controls.end(),
                               [](const auto& c) { return c->burnState() == control::BurnState::Idle; });
        });
        for (const auto& c : controls)
            if (!c->lastBurnReport().succeeded()) std::fprintf(stderr, "a burn failed: %s\n", c->lastBurnReport().problem.c_str());
        controls.clear();
        std::map<char, std::vector<Arrival>> received;
        for (const auto& [letter, file] : burns) {
            transport::sharedCDROM().detach(letter);
            received[letter] = arrivals.of(letter);
        }
        return received;
    }

    const std::string& fileA() const { return fileA_; }
    const std::string& fileB() const { return fileB_; }

private:
    std::string makeFile(const std::string& name, size_t bytes) {
        const std::string path = (folder_ / name).string();
        std::ofstream out(path, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 + 7);
        for (size_t left = bytes; left > 0;) {
            const size_t n = std::min(left, block.size());
            out.write(block.data(), std::streamsize(n));
            left -= n;
        }
        return path;
    }

    std::filesystem::path folder_;
    std::string fileA_, fileB_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: concurrent_burns FOLDER MB_A MB_B ROUNDS\n");
        return 2;
    }
    sim_bridge::useSimulatedDrives();
    Bench bench(argv[1], size_t(std::atof(argv[2]) * 1e6), size_t(std::atof(argv[3]) * 1e6));
    const int rounds = std::atoi(argv[4]);
    std::vector<double> alone, threadedE, threadedF, singleE, singleF;
    std::printf("round  F alone  | job threads: E pause  F pause  E/alone | in the tick: E pause  F pause  E/alone\n");
    for (int r = 0; r < rounds; ++r) {
        const double fAlone = span(bench.burn({{'F', bench.fileB()}}, true)['F']);
        auto t = bench.burn({{'E', bench.fileA()}, {'F', bench.fileB()}}, true);
        auto s = bench.burn({{'E', bench.fileA()}, {'F', bench.fileB()}}, false);
        alone.push_back(fAlone);
        threadedE.push_back(longestPause(t['E']));
        threadedF.push_back(longestPause(t['F']));
        singleE.push_back(longestPause(s['E']));
        singleF.push_back(longestPause(s['F']));
        std::printf("%5d  %7.1f  | %20.1f  %7.1f  %7.2f | %20.1f  %7.1f  %7.2f\n", r + 1, fAlone, threadedE.back(),
                    threadedF.back(), threadedE.back() / fAlone, singleE.back(), singleF.back(),
                    singleE.back() / fAlone);
    }
    const double a = median(alone);
    std::printf("median %7.1f  | %20.1f  %7.1f  %7.2f | %20.1f  %7.1f  %7.2f\n", a, median(threadedE),
                median(threadedF), median(threadedE) / a, median(singleE), median(singleF), median(singleE) / a);
    return 0;
}
