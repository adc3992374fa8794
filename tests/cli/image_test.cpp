// velmora image as a user runs it.
#include <gtest/gtest.h>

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

RunResult velmora(const std::string& arguments) { return run(shellQuoted(VELMORA_CLI) + " image " + arguments); }

class CliImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch.file("in/01 First.mp3", 4000);
        scratch.file("in/02 second.wma", 0);
        scratch.file("in/Album/cover.txt", 12);
        scratch.file("in/Album/Disc 2/track.mp3", 2500);
    }
    std::string inputs() const {
        return shellQuoted(scratch / "in/01 First.mp3") + " " + shellQuoted(scratch / "in/02 second.wma") + " " +
               shellQuoted(scratch / "in/Album/");
    }
    ScratchDir scratch;
};

TEST_F(CliImageTest, BuildsAnImageThatAReaderLists) {
    ASSERT_TRUE(test::haveTool("isoinfo")) << "isoinfo is needed; scripts/setup.sh installs it";
    const std::string out = scratch / "out.iso";
    auto r = velmora("-o " + shellQuoted(out) + " --volume-id 'my disc' --publisher me " + inputs());
    ASSERT_EQ(r.status, 0) << r.output;
    r = run("isoinfo -d -i " + shellQuoted(out));
    EXPECT_NE(r.output.find("Volume id: MYDISC"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Publisher id: ME"), std::string::npos) << r.output;
    r = run("isoinfo -f -i " + shellQuoted(out));
    EXPECT_EQ(r.output,
              "/Album\n/01 First.mp3;1\n/02 second.wma;1\n/Album/Disc 2\n/Album/cover.txt;1\n/Album/Disc 2/track.mp3;1\n");
    r = run("isoinfo -i " + shellQuoted(out) + " -x '/Album/Disc 2/track.mp3;1'");
    EXPECT_EQ(r.output, readAll(scratch / "in/Album/Disc 2/track.mp3"));
}

TEST_F(CliImageTest, HeaderOnlyAndProjects) {
    const std::string full = scratch / "full.iso", header = scratch / "header.iso", project = scratch / "p.vpr";
    auto r = velmora("-o " + shellQuoted(full) + " --save-project " + shellQuoted(project) + " " + inputs());
    ASSERT_EQ(r.status, 0) << r.output;
    r = velmora("--header-only -o " + shellQuoted(header) + " --load-project " + shellQuoted(project));
    ASSERT_EQ(r.status, 0) << r.output;
    // 16 + 2 descriptors + 2 path tables + 3 directories
    EXPECT_EQ(fs::file_size(header), 23u * 2048);
    // The dates differ from build to build; the layout does not.
    const std::string a = readAll(full), b = readAll(header);
    EXPECT_EQ(a.substr(18 * 2048, 2 * 2048), b.substr(18 * 2048, 2 * 2048));
    EXPECT_EQ(fs::file_size(full), (23u + 2 + 1 + 1 + 2) * 2048);
}

TEST_F(CliImageTest, AFailedBuildRemovesItsOutputAndNamesTheCause) {
    const std::string longName = std::string(226, 'L') + ".mp3";
    scratch.file("in/" + longName, 10);
    const std::string out = scratch / "out.iso";
    auto r = velmora("-o " + shellQuoted(out) + " " + shellQuoted(scratch / "in/01 First.mp3") + " " + shellQuoted(scratch / "in/" + longName));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("230 bytes"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(longName), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(CliImageTest, WhatStandsInTheOutputsPlaceWithoutBeingAnImageIsLeftAlone) {
    const std::string folder = scratch.folder("out.iso"), input = scratch / "in/01 First.mp3";
    const std::string before = readAll(input);
    const struct {
        std::string out, arguments;
    } cases[] = {
        {folder, shellQuoted(input)},
        {input, shellQuoted(input)},
        {input, shellQuoted(scratch / "in")},
    };
    for (const auto& c : cases) {
        auto r = velmora("-o " + shellQuoted(c.out) + " " + c.arguments);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.out), std::string::npos) << r.output;
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(readAll(input), before);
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
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1) << "only in/";
}

TEST_F(CliImageTest, InputsThatCannotBeAddedAreNamed) {
    const std::string out = scratch / "out.iso";
    scratch.file("other/01 First.mp3", 1);
    scratch.file("in/.hidden", 1);
    const struct {
        std::string argument;
        std::string message;
    } cases[] = {
        {scratch / "in/missing.mp3", "no such file or folder: " + scratch / "in/missing.mp3"},
        {scratch / "in/.hidden", "hidden"},
        {shellQuoted(scratch / "in/01 First.mp3") + " " + shellQuoted(scratch / "other/01 First.mp3"),
         "already holds a file named \"01 First.mp3\""},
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
    EXPECT_EQ(velmora(shellQuoted(scratch / "in/01 First.mp3")).status, 2);  // no -o
    EXPECT_EQ(velmora("-o x.iso").status, 2);                          // nothing to put in it
    EXPECT_EQ(velmora("-o x.iso --bogus a").status, 2);
}

}  // namespace
}  // namespace velmora::iso
