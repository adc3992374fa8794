// Images as independent readers see them: xorriso, isoinfo and bsdtar must
// list every file and directory with its size and extract every file intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "iso/iso9660_writer.h"
#include "tests/iso/support.h"

namespace velmora::iso {
namespace {

namespace fs = std::filesystem;
using test::shellQuoted;
using test::readAll;
using test::run;
using test::ScratchDir;

constexpr int64_t kDirectory = -1;
using Listing = std::map<std::string, int64_t>;  // path below the root -> size, or kDirectory

// The local tree behind the image: edge sizes, a root of several sectors,
// path tables of several sectors, deep nesting and awkward names.
class ReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new ScratchDir;
        const ScratchDir& s = *scratch_;
        for (size_t n : {0, 1, 2047, 2048, 2049}) s.file("src/size " + std::to_string(n) + ".bin", n);
        s.file("src/lower case name.mp3", 3000);
        s.file("src/several.dots.in.the.name.mp3", 10);
        s.file("src/" + std::string(196, 'x') + ".mp3", 200);  // a 200-byte name
        for (int i = 0; i < 70; ++i) s.file("src/root file " + std::to_string(i) + " with a longer name.dat", 100 + i);
        s.file("src/Level1/Level2/Level3/Level4/Level5/Level6/deep file.txt", 5000);
        s.file("src/Level1/Level2/middle.txt", 7);
        for (int i = 0; i < 160; ++i) {
            const std::string dir = "src/Many/directory number " + std::to_string(i);
            if (i % 3 == 0) s.file(dir + "/in " + std::to_string(i) + ".txt", size_t(i) * 37);
            else s.folder(dir);
        }
        clsISO9660Writer iso;
        iso.setTimeSource(test::fixedTime);
        iso.setVolumeID("readers");
        for (const auto& e : fs::directory_iterator(s / "src")) {
            if (e.is_directory()) {
                ASSERT_TRUE(iso.AddDir(e.path().string(), "\\"));
            } else {
                ASSERT_TRUE(iso.AddFile(e.path().string(), "\\"));
            }
        }
        image_ = new std::string(s / "tree.iso");
        ASSERT_TRUE(iso.CreateISO(*image_, false));
    }
    static void TearDownTestSuite() {
        delete scratch_;
        delete image_;
    }

    static Listing expected() {
        Listing listing;
        const fs::path src = *scratch_ / "src";
        for (const auto& e : fs::recursive_directory_iterator(src))
            listing[fs::relative(e.path(), src).string()] = e.is_directory() ? kDirectory : int64_t(e.file_size());
        return listing;
    }
    static void expectSameFiles(const fs::path& extracted) {
        const Listing want = expected();
        Listing got;
        for (const auto& e : fs::recursive_directory_iterator(extracted))
            got[fs::relative(e.path(), extracted).string()] = e.is_directory() ? kDirectory : int64_t(e.file_size());
        EXPECT_EQ(got, want);
        for (const auto& [path, size] : want) {
            if (size == kDirectory) continue;
            EXPECT_TRUE(readAll((extracted / path).string()) == readAll(*scratch_ / ("src/" + path))) << path;
        }
    }
    static void requireTool(const char* tool) {
        ASSERT_TRUE(test::haveTool(tool)) << tool << " is needed to read the images; scripts/setup.sh installs it";
    }

    static ScratchDir* scratch_;
    static std::string* image_;
};

ScratchDir* ReaderTest::scratch_ = nullptr;
std::string* ReaderTest::image_ = nullptr;

// A listing line as columns: the first `count` words, then the rest of the
// line after the one space that follows them (names may hold spaces).
struct Columns {
    std::vector<std::string> words;
    std::string rest;
};

std::optional<Columns> columns(const std::string& line, size_t count) {
    Columns c;
    size_t at = 0;
    while (c.words.size() < count) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos) return std::nullopt;
        size_t end = line.find(' ', at);
        if (end == std::string::npos) return std::nullopt;
        c.words.push_back(line.substr(at, end - at));
        at = end;
    }
    c.rest = line.substr(at + 1);
    return c;
}

bool isSelfOrParent(const std::string& path) {
    return path.empty() || path == "." || path == ".." || path == "/" || path.ends_with("/.") ||
           path.ends_with("/..");
}

// "ls -l"-like lines: type and mode, links, owner, group, size, three date words, path.
Listing parseLongListing(const std::string& text, bool quotedPaths) {
    Listing listing;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        auto c = columns(line, 8);
        if (!c || (c->words[0][0] != 'd' && c->words[0][0] != '-')) continue;
        std::string path = c->rest;
        if (quotedPaths) {
            if (path.size() < 2 || path.front() != '\'' || path.back() != '\'') continue;
            path = path.substr(1, path.size() - 2);
        }
        if (isSelfOrParent(path)) continue;
        if (path[0] == '/') path.erase(0, 1);
        listing[path] = c->words[0][0] == 'd' ? kDirectory : std::stoll(c->words[4]);
    }
    return listing;
}

TEST_F(ReaderTest, XorrisoListsAndExtracts) {
    requireTool("xorriso");
    auto r = run("xorriso -indev " + shellQuoted(*image_) + " -find / -exec lsdl");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(parseLongListing(r.output, true), expected());
    const std::string out = *scratch_ / "xorriso";
    r = run("xorriso -osirrox on -indev " + shellQuoted(*image_) + " -extract / " + shellQuoted(out));
    ASSERT_EQ(r.status, 0) << r.output;
    expectSameFiles(out);
}

TEST_F(ReaderTest, BsdtarListsAndExtracts) {
    requireTool("bsdtar");
    auto r = run("bsdtar -tvf " + shellQuoted(*image_));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(parseLongListing(r.output, false), expected());
    const std::string out = *scratch_ / "bsdtar";
    fs::create_directories(out);
    r = run("bsdtar -xf " + shellQuoted(*image_) + " -C " + shellQuoted(out));
    ASSERT_EQ(r.status, 0) << r.output;
    expectSameFiles(out);
}

TEST_F(ReaderTest, IsoinfoListsAndExtracts) {
    requireTool("isoinfo");
    auto r = run("isoinfo -l -i " + shellQuoted(*image_));
    ASSERT_EQ(r.status, 0) << r.output;
    // A heading per directory, then its records: mode, owner, group, size, date,
    // "[ extent flags]", two spaces, the identifier with its version, a space.
    Listing listing;
    std::istringstream in(r.output);
    const std::string heading = "Directory listing of /";
    std::string dir;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(heading, 0) == 0) {
            dir = line.substr(heading.size());
            continue;
        }
        auto c = columns(line, 5);
        const size_t name = line.find("]  ");
        if (!c || name == std::string::npos || line.back() != ' ') continue;
        std::string id = line.substr(name + 3, line.size() - name - 4);
        if (id == "." || id == "..") continue;
        if (id.ends_with(";1")) id.resize(id.size() - 2);
        listing[dir + id] = c->words[0][0] == 'd' ? kDirectory : std::stoll(c->words[4]);
    }
    const Listing want = expected();
    EXPECT_EQ(listing, want);
    const fs::path out = *scratch_ / "isoinfo";
    for (const auto& [path, size] : want) {
        fs::create_directories(out / path);
        if (size == kDirectory) continue;
        fs::remove(out / path);
        r = run("isoinfo -i " + shellQuoted(*image_) + " -x " + shellQuoted("/" + path + ";1") + " > " + shellQuoted((out / path).string()));
        ASSERT_EQ(r.status, 0) << path << ": " << r.output;
    }
    expectSameFiles(out);
}

TEST_F(ReaderTest, ImageDescribesItselfAsOneVolumeWithTheTerminator) {
    requireTool("isoinfo");
    auto r = run("isoinfo -d -i " + shellQuoted(*image_));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Volume id: READERS"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Logical block size is: 2048"), std::string::npos);
    // The tree is meant to stretch the root and the path tables over several sectors.
    const std::string pvd = test::sector(*image_, 16);
    EXPECT_GT(test::le32(pvd, 132), 2048u) << "path table size";
    EXPECT_GT(test::le32(pvd, 156 + 10), 2048u) << "root data length";
    const auto sectors = fs::file_size(*image_) / 2048;
    EXPECT_NE(r.output.find("Volume size is: " + std::to_string(sectors)), std::string::npos) << r.output;
}

}  // namespace
}  // namespace velmora::iso
