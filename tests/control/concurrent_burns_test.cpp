// Burns that run side by side, each onto a simulated recorder of its own: two
// controls on one event loop, and one control (with its own loop) per thread.
// Each disc must read back as its files, and a burn must not run inside the
// other's wait: the first drive goes on receiving WRITE(10) while the second
// one burns. The drives' commands are put in one order as they arrive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <algorithm>
#include <random>
#include <thread>

#include "control/cvelmora.h"
#include "control/event_loop.h"
#include "sim/disc.h"
#include "sim/drive.h"
#include "sim_bridge/simulated_drives.h"
#include "tests/support/arrivals.h"
#include "tests/support/disc_reader.h"
#include "tests/support/temp_dir.h"
#include "transport/cdrom.h"

namespace velmora::testing {
namespace {

constexpr uint8_t kWrite10 = 0x2A;
constexpr int32_t kSpeed = 65535;

// A sink that runs `onFirstProgress` once, at the first BurnProgress.
struct ProgressSink : control::EventSink {
    std::function<void()> onFirstProgress;
    std::vector<int32_t> errors;
    void BurnProgress(int16_t) override {
        if (onFirstProgress) std::exchange(onFirstProgress, nullptr)();
    }
    void Error(int32_t number, const std::string&) override { errors.push_back(number); }
};

class ConcurrentBurns : public ::testing::Test {
protected:
    void SetUp() override {
        for (char letter : {'E', 'F'}) {
            const std::string disc = (dir_.path() / (std::string(1, letter) + ".disc")).string();
            sim::createDisc(disc, sim::DiscSpec{});
            discs_[letter] = disc;
            // Both burn in real time (three times the selected speed, about 2 MB/s), each WRITE(10)
            // waiting for room in a small buffer: a burn lasts as long as its data, however fast
            // the machine, and a burn run inside the other's wait shows as a pause of the other.
            sim::RecorderOptions options;
            options.speedFactor = 3;
            options.bufferBytes = 512 * 1024;
            options.stallWhenFull = true;
            auto recorder = std::make_shared<NotedRecorder>(sim::openDrive(disc, options), letter, arrivals_);
            sim_bridge::attachRecorder(transport::sharedCDROM(), letter, recorder);
        }
    }
    void TearDown() override {
        for (char letter : {'E', 'F'}) transport::sharedCDROM().detach(letter);
    }

    // A file of random bytes.
    std::string file(const std::string& name, size_t bytes) {
        const std::string path = (dir_.path() / name).string();
        std::string content(bytes, '\0');
        std::mt19937 random{uint32_t(bytes)};
        for (char& c : content) c = char(random());
        std::ofstream(path, std::ios::binary) << content;
        contents_[name] = content;
        return path;
    }
    // A control ready to burn `name` (made by file()) onto the drive at `letter`.
    static void prepare(control::cVelmora& control, const std::string& path) {
        ASSERT_EQ(0, control.Init());
        ASSERT_TRUE(control.FileAdd(path));
        control.EjectAfterWrite(false);
    }
    // The disc at `letter` holds exactly `name` with its content.
    void expectOnDisc(char letter, const std::string& name) {
        std::string problem;
        const std::optional<ReadTree> tree = readSession(discs_[letter], 0, NameSet::Primary, problem);
        ASSERT_TRUE(tree) << problem;
        ASSERT_EQ(1u, tree->files.size());
        EXPECT_TRUE(tree->contents.front() == contents_[name]) << "drive " << letter << " read back differs";
    }
    // Whether `letter` received WRITE(10) between the first and the last WRITE(10) of `other`.
    bool wroteWhileTheOtherWrote(char letter, char other) {
        const std::vector<Arrival> c = arrivals_.all();
        auto isWrite = [](char drive) {
            return [drive](const Arrival& e) { return e.drive == drive && e.opcode == kWrite10; };
        };
        const auto first = std::find_if(c.begin(), c.end(), isWrite(other));
        const auto last = std::find_if(c.rbegin(), c.rend(), isWrite(other));
        if (first == c.end()) return false;
        return std::any_of(first, last.base(), isWrite(letter));
    }

    TempDir dir_{"concurrent"};
    Arrivals arrivals_;
    std::map<char, std::string> discs_;
    std::map<std::string, std::string> contents_;
};

// The second burn starts while the first one writes; both go on, neither inside the other.
TEST_F(ConcurrentBurns, TwoControlsOnOneLoop) {
    // The loop's own clock is real, so that the second control's timer comes due while the
    // first burn keeps the loop busy with its events; the controls' waits stay virtual.
    FakeClock clock;
    control::EventLoop loop(realClock());
    control::EventLoopHost host(loop);
    control::cVelmora first(host, clock), second(host, clock);
    ProgressSink firstSink, secondSink;
    first.setEventSink(&firstSink);
    second.setEventSink(&secondSink);
    prepare(first, file("long.mp3", 3'000'000));
    prepare(second, file("short.mp3", 1'000'000));
    firstSink.onFirstProgress = [&] { second.Burn("F", kSpeed); };
    first.Burn("E", kSpeed);
    ASSERT_TRUE(loop.runUntil([&] {
        return first.burnState() == control::BurnState::Idle && second.burnState() == control::BurnState::Idle &&
               !firstSink.onFirstProgress;
    }));
    EXPECT_TRUE(first.lastBurnReport().succeeded()) << first.lastBurnReport().problem;
    EXPECT_TRUE(second.lastBurnReport().succeeded()) << second.lastBurnReport().problem;
    EXPECT_TRUE(firstSink.errors.empty() && secondSink.errors.empty());
    expectOnDisc('E', "long.mp3");
    expectOnDisc('F', "short.mp3");
    EXPECT_TRUE(wroteWhileTheOtherWrote('E', 'F')) << "the second burn ran inside the first one's wait";
}

// One control per thread, each on its own loop: the burns share nothing but the transport.
TEST_F(ConcurrentBurns, OneControlPerThread) {
    const std::map<char, std::string> files = {{'E', file("one.mp3", 2'000'000)}, {'F', file("two.mp3", 2'000'000)}};
    std::map<char, control::BurnReport> reports;
    std::mutex reportsMutex;
    std::vector<std::thread> threads;
    for (const auto& [letter, path] : files) {
        threads.emplace_back([&, letter = letter, path = path] {
            FakeClock clock;
            control::EventLoop loop(clock);
            control::EventLoopHost host(loop);
            control::cVelmora control(host, clock);
            prepare(control, path);
            control.Burn(std::string(1, letter), kSpeed);
            loop.runUntil([&] { return control.burnState() == control::BurnState::Idle; });
            std::lock_guard lock(reportsMutex);
            reports[letter] = control.lastBurnReport();
        });
    }
    for (std::thread& t : threads) t.join();
    for (const auto& [letter, report] : reports) EXPECT_TRUE(report.succeeded()) << letter << ": " << report.problem;
    expectOnDisc('E', "one.mp3");
    expectOnDisc('F', "two.mp3");
}

}  // namespace
}  // namespace velmora::testing
