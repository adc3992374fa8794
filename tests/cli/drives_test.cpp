// velmora drives, run as a person runs it.
#include <gtest/gtest.h>

#include "tests/support/shell.h"

#include <cstdio>
#include <string>

#include "tests/support/sim_discs.h"

namespace {

using CliRun = velmora::testing::ShellResult;

// Runs velmora drives in a shell and looks for expected pieces of its listing, its JSON and its
// error messages. VELMORA_DRIVES is emptied for each run, so a value in the caller's environment
// cannot add drives to those a test names with -d.
CliRun run(const std::string& arguments) {
    return velmora::testing::runShell("VELMORA_DRIVES= " + std::string(VELMORA_CLI) + " drives " + arguments);
}

TEST(DrivesCommand, ListsNamedDrivesAndSaysWhyOneCannotBeUsed) {
    velmora::testing::SimDiscs discs;
    const std::string disc = discs.make("a.disc");
    CliRun r = run("-d sim:" + disc + " -d /nonexistent/velmora-sr7");
    // A drive that cannot be opened is an entry in the listing with its reason and a hint, not a
    // failure of the command, so the status stays 0.
    EXPECT_EQ(r.status, 0) << r.output;
    // Letters from D up (or after the machine's own drives), in letter order.
    EXPECT_NE(r.output.find(":  sim:" + disc), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("VELMORA SIM CD-RW DRIVE 1.00  writes CD-R"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("cannot open /nonexistent/velmora-sr7: No such file or directory"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("to use it: check that the drive is connected"), std::string::npos) << r.output;
}

TEST(DrivesCommand, JsonAndUsageErrors) {
    velmora::testing::SimDiscs discs;
    CliRun r = run("--json -d sim:" + discs.make("b.disc"));
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* field : {"\"vendor\": \"VELMORA\"", "\"product\": \"SIM CD-RW DRIVE\"", "\"revision\": \"1.00\"",
                              "\"writesCDR\": true"})
        EXPECT_NE(r.output.find(field), std::string::npos) << field << "\n" << r.output;
    CliRun bad = run("-d nonsense");
    // Text that does not name a drive at all is an error of usage, unlike the missing device path
    // in the test above.
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.output.find("'nonsense' is not a drive"), std::string::npos) << bad.output;
}

}  // namespace
