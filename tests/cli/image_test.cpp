// velmora image as a user runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cmath>
#include <ctime>
#include <filesystem>

#include "tests/iso/support.h"

namespace velmora::iso {
namespace {

namespace fs = std::filesystem;
using test::shellQuoted;
using test::readAll;
using test::run;
using test::RunResult;
using test::ScratchDir;

// Runs the image command in a shell and judges it by exit code, by its printed words and by what
// lands on disk. The fixture lays out a small tree of inputs in a scratch folder, and each test
// gets its own. A test then builds an image from that tree or from a saved project, and reads the
// result through isoinfo, bsdtar or its raw sectors. Tests of refusals expect exit code 1 with a
// message naming the cause, and code 2 for bad usage. Arguments reach the shell as they stand, so
// callers quote paths themselves.
RunResult velmora(const std::string& arguments) { return run(shellQuoted(VELMORA_CLI) + " image " + arguments); }

class CliImageTest : public ::testing::Test {
protected:
    // The sizes are chosen for their sector counts at 2048 bytes each: 4000 and 2500 take two
    // sectors, 12 takes one, and 0 is the empty file. HeaderOnlyAndProjects adds these up, so a
    // change here changes its expected image size.
    void SetUp() override {
        scratch.file("in/01 First.mp3", 4000);
        scratch.file("in/02 second.wma", 0);
        scratch.file("in/Album/cover.txt", 12);
        scratch.file("in/Album/Disc 2/track.mp3", 2500);
    }
    // Two files and one folder, quoted because the names hold spaces. The slash after Album does
    // not change its place: the folder itself still appears in the image as /Album, with its
    // contents below it.
    std::string inputs() const {
        return shellQuoted(scratch / "in/01 First.mp3") + " " + shellQuoted(scratch / "in/02 second.wma") + " " +
               shellQuoted(scratch / "in/Album/");
    }
    ScratchDir scratch;
};

// The names must survive unchanged in the primary tree, while the volume and publisher identifiers
// are still adapted: 'my disc' loses its space and becomes MYDISC, and me becomes ME.
TEST_F(CliImageTest, BuildsAnImageThatAReaderLists) {
    ASSERT_TRUE(test::haveTool("isoinfo")) << "isoinfo is needed; scripts/setup.sh installs it";
    const std::string out = scratch / "out.iso";
    // The names as they are, alone (the default adds level-2 primary names and Joliet).
    auto r = velmora("--plain-names -o " + shellQuoted(out) + " --volume-id 'my disc' --publisher me " + inputs());
    ASSERT_EQ(r.status, 0) << r.output;
    r = run("isoinfo -d -i " + shellQuoted(out));
    EXPECT_NE(r.output.find("Volume id: MYDISC"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Publisher id: ME"), std::string::npos) << r.output;
    r = run("isoinfo -f -i " + shellQuoted(out));
    // The whole listing is compared, not searched, so an extra, missing or reordered entry fails
    // as well.
    EXPECT_EQ(r.output,
              "/Album\n/01 First.mp3;1\n/02 second.wma;1\n/Album/Disc 2\n/Album/cover.txt;1\n/Album/Disc 2/track.mp3;1\n");
    // A listing proves only the directory records. Extracting the deepest file also proves that
    // its recorded position and length lead to the right bytes.
    r = run("isoinfo -i " + shellQuoted(out) + " -x '/Album/Disc 2/track.mp3;1'");
    EXPECT_EQ(r.output, readAll(scratch / "in/Album/Disc 2/track.mp3"));
}

// The first run saves the list of files as a project and the second builds from that project
// alone, so equal layouts show that nothing was lost on the way.
TEST_F(CliImageTest, HeaderOnlyAndProjects) {
    const std::string full = scratch / "full.iso", header = scratch / "header.iso", project = scratch / "p.vpr";
    auto r = velmora("--plain-names -o " + shellQuoted(full) + " --save-project " + shellQuoted(project) + " " + inputs());
    ASSERT_EQ(r.status, 0) << r.output;
    r = velmora("--plain-names --header-only -o " + shellQuoted(header) + " --load-project " + shellQuoted(project));
    ASSERT_EQ(r.status, 0) << r.output;
    // 16 + 2 descriptors + 2 path tables + 3 directories
    EXPECT_EQ(fs::file_size(header), 23u * 2048);
    // The dates differ from build to build; the layout does not.
    const std::string a = readAll(full), b = readAll(header);
    // Sectors 18 and 19 hold the path tables, which record where each directory lies but carry no
    // dates. The descriptors and directory records do carry dates, so comparing those could fail
    // between two runs.
    EXPECT_EQ(a.substr(18 * 2048, 2 * 2048), b.substr(18 * 2048, 2 * 2048));
    // The data follows the 23 header sectors in the order of the inputs: 4000 bytes take 2, the
    // empty file is counted as 1, 12 bytes take 1 and 2500 take 2, which makes 29 sectors.
    EXPECT_EQ(fs::file_size(full), (23u + 2 + 1 + 1 + 2) * 2048);
}

TEST_F(CliImageTest, AFailedBuildLeavesNoImageAndNamesTheCause) {
    // 226 letters and the 4 of .mp3 give 230 bytes, which the file system accepts. A directory
    // record keeps its length in one byte and has 33 bytes before the name, so 33 + 230 = 263 is
    // past the limit of 255.
    const std::string longName = std::string(226, 'L') + ".mp3";
    scratch.file("in/" + longName, 10);
    const std::string out = scratch / "out.iso";
    // A name too long for a directory record, recorded as it is.
    auto r = velmora("--plain-names -o " + shellQuoted(out) + " " + shellQuoted(scratch / "in/01 First.mp3") + " " + shellQuoted(scratch / "in/" + longName));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("230 bytes"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(longName), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out));
}

// An output path may name something that must not be replaced by an image. Each case checks for
// its own message and that the thing is still there with its type unchanged.
TEST_F(CliImageTest, WhatStandsInTheOutputsPlaceWithoutBeingAnImageIsLeftAlone) {
    const std::string folder = scratch.folder("out.iso"), input = scratch / "in/01 First.mp3";
    const std::string kept = scratch.file("kept.txt", 5);
    // Creating device nodes needs privilege, so for an ordinary user the test fails here, before
    // the command has run.
    ASSERT_EQ(::mknod((scratch / "fakedev").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod((scratch / "sr0").c_str(), S_IFBLK | 0660, ::makedev(11, 0)), 0);
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    fs::create_symlink(kept, scratch / "link.iso");
    const std::string before = readAll(input);
    // The scratch operator joins its text to the folder and yields a string, so a message can be
    // written straight after the file name inside one literal. The last case names only the
    // folder, so the clash must be found among the files inside it.
    const struct {
        std::string out, arguments, message;
    } cases[] = {
        {folder, shellQuoted(input), folder + " is a folder"},
        {scratch / "fakedev", shellQuoted(input), scratch / "fakedev is a device, not a file"},
        {scratch / "sr0", shellQuoted(input), "use velmora burn to write to a drive"},
        {scratch / "fifo", shellQuoted(input), scratch / "fifo is a pipe (FIFO)"},
        {scratch / "link.iso", shellQuoted(input), scratch / "link.iso is a symbolic link"},
        {input, shellQuoted(input), "the output " + input + " is one of the files to put into the image"},
        {input, shellQuoted(scratch / "in"), "the output " + input + " is one of the files to put into the image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        // The status is taken without following links. For link.iso this sees the link itself, so
        // a link replaced by a regular file would show as a changed type.
        const auto type = fs::symlink_status(c.out).type();
        auto r = velmora("-o " + shellQuoted(c.out) + " " + c.arguments);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(fs::symlink_status(c.out).type(), type);
    }
    // The type alone cannot show that a regular file was overwritten, so the contents of the input
    // and of the link's target are compared too.
    EXPECT_EQ(readAll(input), before);
    EXPECT_EQ(readAll(kept), test::patternBytes("kept.txt", 5));
    // --save-project is held to the same rule, and does not wait on a pipe.
    auto r = velmora("-o " + shellQuoted(scratch / "x.iso") + " --save-project " + shellQuoted(scratch / "fifo") + " " +
                     shellQuoted(input));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(scratch / "fifo is a pipe (FIFO)"), std::string::npos) << r.output;
    // A project path that is refused must fail the whole run, leaving no image behind although the
    // image path was acceptable.
    EXPECT_FALSE(fs::exists(scratch / "x.iso"));
}

// Folders can collide in two ways: x/Album and x/album differ only in letter case, while a/Music
// and b/Music have one name under different parents. The first pair needs a scratch folder on a
// case-sensitive file system.
TEST_F(CliImageTest, FilesThatWouldTakeOnePlaceFailTheBuild) {
    scratch.file("x/Album/01.mp3", 1);
    scratch.file("x/album/01.mp3", 2);
    scratch.file("a/Music/intro.mp3", 3);
    scratch.file("b/Music/intro.mp3", 4);
    const std::string out = scratch / "out.iso";
    const struct {
        std::string first, second;
    } cases[] = {{scratch / "x/Album", scratch / "x/album"}, {scratch / "a/Music", scratch / "b/Music"}};
    for (const auto& c : cases) {
        auto r = velmora("-o " + shellQuoted(out) + " " + shellQuoted(c.first) + " " + shellQuoted(c.second));
        EXPECT_EQ(r.status, 1) << r.output;
        // The slash after the folder makes the check ask for a path below it, so naming the folder
        // alone is not enough. Both sides of the clash must be named.
        EXPECT_NE(r.output.find(c.first + "/"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.second + "/"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("would both be"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(out));
    }
}

// Entries passed over inside a folder do not fail the build, unlike a hidden file given directly
// as an input, but they must be reported.
TEST_F(CliImageTest, WhatFoldersLeaveOutIsSaid) {
    scratch.file("in/Album/.hidden.mp3", 1);
    ASSERT_EQ(::mkfifo((scratch / "in/Album/pipe").c_str(), 0600), 0);
    const std::string out = scratch / "out.iso";
    auto r = velmora("-o " + shellQuoted(out) + " " + inputs());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("left out " + scratch / "in/Album/.hidden.mp3: hidden"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("left out " + scratch / "in/Album/pipe: a pipe (FIFO), not a file"), std::string::npos)
        << r.output;
    // This run writes over the image of the first, which is allowed. The quiet form gives only the
    // number, here 2 for the hidden file and the pipe, and no names.
    r = velmora("--quiet -o " + shellQuoted(out) + " " + inputs());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("left out 2 entries"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(".hidden.mp3"), std::string::npos) << r.output;
}

TEST_F(CliImageTest, DatesAreLocalTimeWithTheirOffset) {
    const std::string out = scratch / "out.iso";
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        // TZ is set for the command alone; the test process keeps its own zone and so compares in
        // UTC.
        auto r = run(std::string("TZ=") + zone + " " + shellQuoted(VELMORA_CLI) + " image -o " + shellQuoted(out) +
                     " " + inputs());
        ASSERT_EQ(r.status, 0) << r.output;
        // The creation date's digits are local time; less its offset they must be now in Greenwich time.
        const std::string date = test::sector(out, 16).substr(813, 17);
        std::tm t{};
        ASSERT_NE(::strptime(date.substr(0, 14).c_str(), "%Y%m%d%H%M%S", &t), nullptr);
        // Byte 16 of the date is a signed count of quarter hours east of Greenwich. Kolkata stores
        // 22, and 22 * 15 = 330 minutes; New York stores -20 or -16. The cast to int8_t keeps the
        // sign where plain char is unsigned.
        const auto offsetMinutes = int(int8_t(date[16])) * 15;
        // timegm reads the local digits as if they were UTC, so the offset is taken off again:
        // 17:30 in Kolkata less 330 minutes is 12:00 UTC. An offset with the wrong sign would miss
        // by hours, far beyond the 120 seconds allowed for the run.
        const std::time_t utc = ::timegm(&t) - offsetMinutes * 60;
        EXPECT_LE(std::abs(std::difftime(std::time(nullptr), utc)), 120.0) << date;
        // New York changes with daylight saving time, so its expected value is simply what was
        // found, and the check after the next accepts -300 or -240.
        const int expected = std::string(zone) == "UTC" ? 0 : std::string(zone) == "Asia/Kolkata" ? 330 : offsetMinutes;
        EXPECT_EQ(offsetMinutes, expected);
        EXPECT_TRUE(offsetMinutes == -300 || offsetMinutes == -240 || std::string(zone) != "America/New_York");
    }
}

TEST_F(CliImageTest, AProjectStreamIsReadOnlyAsFarAsItsCounts) {
    const std::string out = scratch / "out.iso";
    // A whole empty project, then zeros without end.
    const std::string stream =
        "{ printf 'ISO9660\\001\\0\\0\\0\\002\\0\\0\\0\\0\\134\\0\\0\\0\\0\\0\\0\\0\\0'; cat /dev/zero; } | ";
    // The input never ends, so a build that read to the end of the file before checking it would
    // hang here instead of failing. Once the command exits, the broken pipe ends cat.
    auto r = run(stream + shellQuoted(VELMORA_CLI) + " image -o " + shellQuoted(out) + " --load-project /dev/stdin");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("holds more than its counts say"), std::string::npos) << r.output;
    // This file never ends either, so it has to be rejected from its beginning.
    r = velmora("-o " + shellQuoted(out) + " --load-project /dev/zero");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("/dev/zero is not a project file"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out));
}

// Joliet is not asked for in the first run, yet player-safe names bring it along. The primary tree
// holds the simplified names and the Joliet tree is there beside it.
TEST_F(CliImageTest, JolietAndPlayerSafeNames) {
    ASSERT_TRUE(test::haveTool("isoinfo")) << "isoinfo is needed; scripts/setup.sh installs it";
    scratch.file("in/Album/Beyonc\u00e9 \u2013 D\u00e9j\u00e0 Vu.mp3", 10);
    const std::string out = scratch / "out.iso", project = scratch / "p.vpr";
    auto r = velmora("--player-safe --save-project " + shellQuoted(project) + " -o " + shellQuoted(out) + " " + inputs());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("player-safe names, Joliet names"), std::string::npos) << r.output;
    r = run("isoinfo -f -i " + shellQuoted(out));
    // Letters become capitals without their accents, and a run of spaces and dashes becomes one
    // underscore: the three characters between the first two words of the song shrink to a single
    // one.
    EXPECT_EQ(r.output, "/ALBUM\n/01_FIRST.MP3;1\n/02_SECOND.WMA;1\n/ALBUM/DISC_2\n/ALBUM/BEYONCE_DEJA_VU.MP3;1\n"
                        "/ALBUM/COVER.TXT;1\n/ALBUM/DISC_2/TRACK.MP3;1\n");
    r = run("isoinfo -d -i " + shellQuoted(out));
    EXPECT_NE(r.output.find("Joliet with UCS level 3 found"), std::string::npos) << r.output;
    // The project keeps the settings: loaded, it builds the same names.
    r = velmora("-o " + shellQuoted(scratch / "again.iso") + " --load-project " + shellQuoted(project));
    ASSERT_EQ(r.status, 0) << r.output;
    // No naming option was given on the second run, so equal listings can only come from settings
    // stored in the project.
    EXPECT_EQ(run("isoinfo -f -i " + shellQuoted(scratch / "again.iso")).output,
              run("isoinfo -f -i " + shellQuoted(out)).output);
    r = velmora("--joliet -o " + shellQuoted(out) + " " + inputs());
    ASSERT_EQ(r.status, 0) << r.output;
    r = run("bsdtar -tf " + shellQuoted(out));
    EXPECT_NE(r.output.find("Album/Beyonc\u00e9 \u2013 D\u00e9j\u00e0 Vu.mp3"), std::string::npos) << r.output;
}

TEST_F(CliImageTest, AFileThatReadsShortLeavesNoImage) {
    // sysfs files claim a length of 4096 bytes and give a few: the build lays
    // out 4096, finds fewer and must fail, naming the file.
    const std::string shortFile = "/sys/kernel/uevent_seqnum";
    if (!fs::exists(shortFile)) GTEST_SKIP() << shortFile << " is not there to read";
    const std::string out = scratch / "out.iso";
    auto r = velmora("-o " + shellQuoted(out) + " " + shellQuoted(scratch / "in/01 First.mp3") + " " + shortFile);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(shortFile), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out));
    // Counting the entries of the scratch folder also catches a partial or temporary file left
    // under another name beside the output.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1) << "only in/";
}

TEST_F(CliImageTest, InputsThatCannotBeAddedAreNamed) {
    const std::string out = scratch / "out.iso";
    scratch.file("other/01 First.mp3", 1);
    scratch.file("in/.hidden", 1);
    scratch.file("case/a.txt", 1);
    scratch.file("case/A.TXT", 2);
    // An argument starting with a quote is already quoted and may hold two paths; the others are
    // single bare paths that the loop quotes.
    const struct {
        std::string argument;
        std::string message;
    } cases[] = {
        {scratch / "in/missing.mp3", "no such file or folder: " + scratch / "in/missing.mp3"},
        {scratch / "in/.hidden", "hidden"},
        {shellQuoted(scratch / "in/01 First.mp3") + " " + shellQuoted(scratch / "other/01 First.mp3"),
          "already holds a file named \"01 First.mp3\" (" + scratch / "in/01 First.mp3" + ")"},
        {shellQuoted(scratch / "case/a.txt") + " " + shellQuoted(scratch / "case/A.TXT"),
         scratch / "case/a.txt" + " and " + scratch / "case/A.TXT" + " would both be \\a.txt in the image"},
    };
    for (const auto& c : cases) {
        auto r = velmora("-o " + shellQuoted(out) + " " + (c.argument[0] == '\'' ? c.argument : shellQuoted(c.argument)));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(CliImageTest, UsageAndHelp) {
    auto r = velmora("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Usage: velmora image [OPTIONS]"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("-o,--output OUT.iso REQUIRED"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("--header-only"), std::string::npos);
    // Usage errors give 2, apart from the 1 of a build that fails, so scripts can tell a wrong
    // command line from bad input.
    EXPECT_EQ(velmora(shellQuoted(scratch / "in/01 First.mp3")).status, 2);  // no -o
    EXPECT_EQ(velmora("-o x.iso").status, 2);                          // nothing to put in it
    EXPECT_EQ(velmora("-o x.iso --bogus a").status, 2);
}

}  // namespace
}  // namespace velmora::iso
