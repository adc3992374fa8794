/*
 * Exercises the parsing of drive arguments and the table that maps drive letters to sources, which
 * are either device paths or simulated discs. Text becomes entries, entries can be printed and
 * read back, and a letter is opened to get a device on which commands run. Refused input is
 * expected as a Failure, while a drive that cannot be opened is reported in the returned result.
 * Simulated discs need useSimulatedDrives on the table before they are opened; storing and
 * printing their entries does without it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/failure.h"
#include "tests/support/sim_discs.h"
#include "sim_bridge/simulated_drives.h"
#include "transport/platform/device_table.h"

namespace {

using velmora::Failure;
namespace platform = velmora::transport::platform;
using platform::DeviceTable;
using platform::DriveSource;

TEST(DriveArgument, TakesLettersDevicePathsAndSimulatedDiscs) {
    struct Case {
        std::string text;
        char letter;
        std::optional<DriveSource> source;
    };
    const Case cases[] = {
        {"e", 'E', {}},
        {"E:", 'E', {}},
        {"e:\\", 'E', {}},
        {"E:/", 'E', {}},
        {"/dev/sr0", 0, DriveSource::device("/dev/sr0")},
        {"./my-sr", 0, DriveSource::device("./my-sr")},
        {"sim:/tmp/a.disc", 0, velmora::sim_bridge::discSource("/tmp/a.disc")},
        {"sim:a.disc", 0, velmora::sim_bridge::discSource("a.disc")},
    };
    // An argument yields one of two things: a letter in upper case with no source, or a source
    // with letter 0. A relative path such as ./my-sr counts as a device because of its slash or
    // dot, not because it exists.
    for (const Case& c : cases) {
        platform::DriveArgument arg = platform::parseDriveArgument(c.text);
        EXPECT_EQ(arg.letter, c.letter) << c.text;
        EXPECT_EQ(arg.source, c.source) << c.text;
    }
    // Each text must be refused whole: "E:x" is not cut down to E. The message has to quote the
    // refused text, so the user can tell which argument was meant.
    for (const std::string bad : {"", "sim:", "EE", "1", "E:x", "drive"}) {
        try {
            platform::parseDriveArgument(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), 5);
            EXPECT_NE(f.description().find("'" + bad + "'"), std::string::npos) << f.description();
        }
    }
}

TEST(DeviceTable, EntriesTextPlacesDrivesAndRoundTrips) {
    DeviceTable table;
    // One text covers the separators and the placement. Blanks around an entry are dropped, the
    // empty entry in ";;" is skipped, and a lower-case t is stored as T. The two entries without a
    // letter get D and E, in the order in which they stand.
    table.addEntries("S=sim:/a.disc; t=/dev/sg3 ;;sim:/b.disc;/dev/sr4");
    ASSERT_EQ(table.entries().size(), 4u);
    EXPECT_EQ(table.find('s')->source, velmora::sim_bridge::discSource("/a.disc"));
    EXPECT_EQ(table.find('T')->source, DriveSource::device("/dev/sg3"));
    EXPECT_EQ(table.find('D')->source, velmora::sim_bridge::discSource("/b.disc"));
    EXPECT_EQ(table.find('E')->source, DriveSource::device("/dev/sr4"));
    // The text is ordered by letter, not by insertion, and gives every entry its letter. Reading
    // it back therefore repeats the same placement.
    EXPECT_EQ(table.toText(), "D=sim:/b.disc;E=/dev/sr4;S=sim:/a.disc;T=/dev/sg3");
    DeviceTable again;
    again.addEntries(table.toText());
    EXPECT_EQ(again.toText(), table.toText());
    // The same source again keeps its letter.
    EXPECT_EQ(table.attachAnywhere(DriveSource::device("/dev/sg3")), 'T');
    // D and E are taken, so a new source gets F, the next free letter, although S and T are in use
    // further on.
    EXPECT_EQ(table.attachAnywhere(DriveSource::device("/dev/sg9")), 'F');
}

TEST(DeviceTable, MalformedEntriesNameTheVariableAndTheEntry) {
    // In turn: two letters, a value that is no source, an empty value, no letter before the sign,
    // a digit as letter, and a bare word. The table is new for each, so no entry can affect the
    // next case.
    for (const std::string bad : {"SS=/dev/sr0", "S=nothing", "S=", "=sim:/a", "7=/dev/sr0", "plain"}) {
        DeviceTable table;
        try {
            table.addEntries(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), 5);
            EXPECT_NE(f.description().find("VELMORA_DRIVES"), std::string::npos) << f.description();
        }
    }
}

TEST(DeviceTable, FullTableRefusesAnotherDrive) {
    DeviceTable table;
    // The paths must differ, since a repeated source keeps its letter and would not fill the
    // table. D to Z hold only 23 drives, so 26 fit only if A, B and C are used too.
    for (int i = 0; i < 26; ++i) table.attachAnywhere(DriveSource::device("/dev/x" + std::to_string(i)));
    EXPECT_TRUE(table.contains('A'));
    EXPECT_THROW(table.attachAnywhere(DriveSource::device("/dev/one-more")), Failure);
}

TEST(DeviceTable, SystemTableTakesTheEnvironmentEntries) {
    ::setenv(platform::kDrivesVariable, "R=sim:/r.disc", 1);
    // The variable is read during this call. It can be unset right after, which keeps it from
    // later tests, and the entry remains in the table.
    DeviceTable table = DeviceTable::fromSystem();
    ::unsetenv(platform::kDrivesVariable);
    ASSERT_TRUE(table.find('R'));
    EXPECT_EQ(table.find('R')->source.text(), "sim:/r.disc");
}

TEST(DeviceTable, OpenFailuresSayWhyAndWhatToDo) {
    velmora::testing::SimDiscs discs;
    DeviceTable table;
    velmora::sim_bridge::useSimulatedDrives(table);
    table.attach('D', DriveSource::device("/nonexistent/sr9"));
    // path() only composes a name, whereas make() also creates the disc. S therefore points to a
    // file that is absent and T to one that exists.
    table.attach('S', velmora::sim_bridge::discSource(discs.path("none.disc")));
    table.attach('T', velmora::sim_bridge::discSource(discs.make("t.disc")));
    platform::OpenResult device = table.open('D');
    EXPECT_FALSE(device.device);
    EXPECT_EQ(device.problem, "cannot open /nonexistent/sr9: No such file or directory");
    EXPECT_FALSE(device.remedy.empty());
    platform::OpenResult disc = table.open('S');
    EXPECT_FALSE(disc.device);
    EXPECT_NE(disc.problem.find(discs.path("none.disc")), std::string::npos) << disc.problem;
    EXPECT_TRUE(table.open('T').device);
    // A letter without an entry also gives a result with no device.
    EXPECT_FALSE(table.open('Q').device);
}

TEST(DeviceTable, SimulatedDriveKeepsItsStateAcrossOpens) {
    velmora::testing::SimDiscs discs;
    DeviceTable table;
    velmora::sim_bridge::useSimulatedDrives(table);
    table.attach('S', velmora::sim_bridge::discSource(discs.make("s.disc")));
    // PREVENT ALLOW MEDIUM REMOVAL with the prevent bit in byte 4. The next command is START STOP
    // UNIT, where 2 in byte 4 means eject.
    const uint8_t preventRemoval[6] = {0x1E, 0, 0, 0, 1, 0};
    const uint8_t eject[6] = {0x1B, 0, 0, 0, 2, 0};
    // The result of open() is a temporary that ends with this statement, so the lock has to live
    // in the simulated drive and not in the opened device.
    ASSERT_TRUE(table.open('S').device->execute(preventRemoval, platform::Direction::None, {}, 5000).good());
    // Still locked after closing and opening again: the eject is refused with 5/53/02.
    platform::Outcome refused = table.open('S').device->execute(eject, platform::Direction::None, {}, 5000);
    // A refusal is still a completed command; the status and sense carry the error. At least 14
    // sense bytes are needed before bytes 12 and 13 mean anything.
    EXPECT_TRUE(refused.completed);
    EXPECT_EQ(refused.status, platform::kStatusCheckCondition);
    ASSERT_GE(refused.senseLength, 14);
    EXPECT_EQ(refused.sense[12], 0x53);
    EXPECT_EQ(refused.sense[13], 0x02);
}

}  // namespace
