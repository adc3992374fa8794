// velmora eject and velmora load, run as a person runs them, on simulated recorders.
#include <gtest/gtest.h>

#include "tests/support/shell.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/disc.h"

namespace sim = velmora::sim;
namespace fs = std::filesystem;

namespace {

using CliRun = velmora::testing::ShellResult;

// Runs velmora with VELMORA_DRIVES set to the given text, such as E=sim:PATH, which gives a
// simulated disc the letter E. An empty text assigns no letters, so those calls name the disc by
// its path.
CliRun run(const std::string& environment, const std::string& arguments) {
    return velmora::testing::runShell("VELMORA_DRIVES='" + environment + "' " + VELMORA_CLI + " " + arguments);
}

class TrayCommands : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velmora-tray-cli-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing, so a cleanup that
        // fails doesn't fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string disc(const std::string& name, const std::vector<sim::FaultRule>& faults = {}) {
        const std::string path = (dir_ / name).string();
        sim::DiscSpec spec;
        spec.faults = faults;
        sim::createDisc(path, spec);
        return path;
    }
    fs::path dir_;
};

}  // namespace

TEST_F(TrayCommands, EjectOpensAndLoadCloses) {
    const std::string blank = disc("blank");
    CliRun r = run("", "eject sim:" + blank);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("tray opened")) << r.output;
    // The command ran in another process, so its effect is read from the saved state. The load
    // below relies on the tray being left open here.
    EXPECT_TRUE(sim::loadDiscState(blank).trayOpen);

    r = run("E=sim:" + blank, "load E:");
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ("drive E (sim:" + blank + "): tray closed\n", r.output);
    EXPECT_FALSE(sim::loadDiscState(blank).trayOpen);
}

TEST_F(TrayCommands, FailuresNameTheDriveAndTheReason) {
    // The disc refuses operation 1B, which both eject and load depend on, so one disc serves the
    // first two cases.
    const std::string stuck = disc("stuck", {sim::FaultRule::parse("refuse:op=1B")});
    struct Case {
        std::string environment, arguments;
        int status;
        std::string message;
    };
    // Status 3 stands for a drive that is absent or refuses, and 2 for a command line that is
    // wrong in itself.
    const std::vector<Case> cases = {
        {"", "eject sim:" + stuck, 3, "did not open its tray: 5/20/00"},
        {"", "load sim:" + stuck, 3, "did not close its tray: 5/20/00"},
        {"", "eject Q", 3, "there is no CD/DVD drive Q:"},
        {"", "eject " + (dir_ / "sr9").string(), 3, "cannot open " + (dir_ / "sr9").string()},
        {"", "eject", 2, "DRIVE is required"},
        {"", "load E F", 2, "not expected: F"},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.environment, c.arguments);
        EXPECT_EQ(c.status, r.status) << c.arguments << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find(c.message)) << c.arguments << "\n" << r.output;
    }
}
