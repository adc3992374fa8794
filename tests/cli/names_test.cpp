// The names velmora burn records by default: level-2 primary names for strict readers and
// players, Joliet names as the files are named (cut ones listed), and identifiers shown as
// they are recorded; --plain-names the names as they are, alone.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/disc.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

const std::string kTitle =
    "A Very Long Title of a Song That Goes On and On, Recorded Live at a Hall With a Name Even Longer";

class BurnNames : public ::testing::Test {
protected:
    ShellResult velmora(const std::string& args) { return runShell(std::string(VELMORA_CLI) + " " + args); }
    // Burns the files (named as given) onto a new simulated CD-R; the disc's path.
    std::string burn(const std::vector<std::string>& names, const std::string& options, ShellResult& r) {
        const std::string disc = dir_.file("d" + std::to_string(++discs_) + ".disc");
        sim::createDisc(disc, {});
        std::string args;
        for (const std::string& name : names) {
            std::ofstream(dir_.file(name), std::ios::binary) << name;
            args += " '" + dir_.file(name) + "'";
        }
        r = velmora("burn -d sim:" + disc + " " + options + args);
        return disc;
    }
    static std::set<std::string> lines(const std::string& text) {
        std::set<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.insert(line);
        return out;
    }

    TempDir dir_{"names-cli"};
    int discs_ = 0;
};

TEST_F(BurnNames, ByDefaultPlayersAndReadersGetTheirNames) {
    const std::vector<std::string> names = {"Beyonc\u00e9 \u2013 Halo.mp3", "\u6771\u4eac\u4e8b\u5909.mp3",
                                            "\U0001F3B5 Song.mp3", kTitle + ".mp3", "Track 01.mp3", "Track_01.mp3"};
    ShellResult r;
    const std::string disc = burn(names, "--volume-id 'My Car Mix 2027 \u2013 \u00e9t\u00e9'", r);
    ASSERT_EQ(0, r.status) << r.output;
    // Joliet: every name exactly, but the title cut to 64 characters, which the command listed.
    std::set<std::string> want;
    for (const std::string& name : names) want.insert(name == kTitle + ".mp3" ? kTitle.substr(0, 60) + ".mp3" : name);
    std::set<std::string> listed = lines(runShell("bsdtar -tf '" + disc + "'").output);
    listed.erase(".");  // the root, as bsdtar lists it
    EXPECT_EQ(want, listed);
    EXPECT_TRUE(r.has("the Joliet name of \\" + kTitle + ".mp3 is cut to \"" + kTitle.substr(0, 60) + ".mp3\""))
        << r.output;
    // The volume identifier as it is recorded, told before the burn.
    EXPECT_TRUE(r.has("the volume id \"My Car Mix 2027 \u2013 \u00e9t\u00e9\" is recorded as \"")) << r.output;
    // Primary names: level 2 (d-characters, one dot, at most 31 with the dot), unique.
    const std::regex levelTwo("/[A-Z0-9_]{1,30}\\.[A-Z0-9_]*;1");
    const std::set<std::string> primary = lines(runShell("isoinfo -f -i '" + disc + "'").output);
    EXPECT_EQ(names.size(), primary.size());
    for (const std::string& name : primary) {
        EXPECT_TRUE(std::regex_match(name, levelTwo)) << name;
        EXPECT_LE(name.size() - 3, 31u) << name;
    }
    EXPECT_TRUE(primary.count("/TRACK_01.MP3;1") && primary.count("/TRACK_01_2.MP3;1"));
}

// --joliet-long: names up to 103 characters whole, as Windows, Linux and libarchive read them;
// a longer one is cut there, and listed.
TEST_F(BurnNames, JolietLongKeepsNamesUpTo103Characters) {
    const std::string longer = kTitle + " and a Few Words More.mp3";  // 121 characters
    ShellResult r;
    const std::string disc = burn({kTitle + ".mp3", longer}, "--joliet-long", r);
    ASSERT_EQ(0, r.status) << r.output;
    std::set<std::string> listed = lines(runShell("bsdtar -tf '" + disc + "'").output);
    listed.erase(".");
    EXPECT_EQ((std::set<std::string>{kTitle + ".mp3", longer.substr(0, 99) + ".mp3"}), listed);
    EXPECT_FALSE(r.has("the Joliet name of \\" + kTitle + ".mp3 ")) << r.output;
    EXPECT_TRUE(r.has("the Joliet name of \\" + longer + " is cut to \"" + longer.substr(0, 99) + ".mp3\"")) << r.output;
    const ShellResult xorriso = runShell("xorriso -indev '" + disc + "' -find / -type f 2>/dev/null");
    EXPECT_TRUE(xorriso.has(kTitle + ".mp3")) << xorriso.output;
    EXPECT_EQ(2, velmora("burn --plain-names --joliet-long -d sim:" + disc + " '" + dir_.file(longer) + "'").status);
}

TEST_F(BurnNames, PlainNamesRecordTheNamesAsTheyAreWithoutJoliet) {
    ShellResult r;
    const std::string disc = burn({"Caf\u00e9 01.mp3"}, "--plain-names", r);
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_EQ((std::set<std::string>{"/Caf\u00e9 01.mp3;1"}), lines(runShell("isoinfo -f -i '" + disc + "'").output));
    EXPECT_TRUE(runShell("isoinfo -d -i '" + disc + "'").has("NO Joliet present"));
    EXPECT_EQ(2, velmora("burn --plain-names --player-safe -d sim:" + disc + " '" + dir_.file("Caf\u00e9 01.mp3") + "'").status);
}

}  // namespace
}  // namespace velmora::testing
