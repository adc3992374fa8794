// Images as independent readers see them: xorriso, isoinfo and bsdtar must
// list every file and directory with its size and extract every file intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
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
using test::RunResult;

// Negative, so it can't be mistaken for a file size, not even that of an empty file.
constexpr int64_t kDirectory = -1;
using Listing = std::map<std::string, int64_t>;  // path below the root -> size, or kDirectory

// The local tree behind the image: edge sizes, a root of several sectors,
// path tables of several sectors, deep nesting and awkward names.
class ReaderTest : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share one source tree and three images. They only read
    // these and extract into folders of their own, which keeps them independent of the order they
    // run in.
    static void SetUpTestSuite() {
        scratch_ = new ScratchDir;
        const ScratchDir& s = *scratch_;
        // The sizes lie around the 2048-byte sector: nothing, one byte, one short of full, exactly
        // full and one byte into a second sector.
        for (size_t n : {0, 1, 2047, 2048, 2049}) s.file("src/size " + std::to_string(n) + ".bin", n);
        s.file("src/lower case name.mp3", 3000);
        s.file("src/several.dots.in.the.name.mp3", 10);
        s.file("src/" + std::string(196, 'x') + ".mp3", 200);  // a 200-byte name
        // A directory record takes 33 bytes plus the name, and these names have at least 34
        // characters. 70 records of 67 bytes or more come to over 4600 bytes, so the root needs
        // several sectors.
        for (int i = 0; i < 70; ++i) s.file("src/root file " + std::to_string(i) + " with a longer name.dat", 100 + i);
        s.file("src/Level1/Level2/Level3/Level4/Level5/Level6/deep file.txt", 5000);
        s.file("src/Level1/Level2/middle.txt", 7);
        // A path table record takes 8 bytes plus the name, here at least 18 characters, so 160
        // directories need more than 4096 bytes. Every third directory holds one file, which is
        // empty for i = 0; the others stay empty and must still appear in the listings.
        for (int i = 0; i < 160; ++i) {
            const std::string dir = "src/Many/directory number " + std::to_string(i);
            if (i % 3 == 0) s.file(dir + "/in " + std::to_string(i) + ".txt", size_t(i) * 37);
            else s.folder(dir);
        }
        clsISO9660Writer iso;
        // With a fixed time the images don't depend on when the test runs.
        iso.setTimeSource(test::fixedTime);
        iso.setVolumeID("readers");
        // Only the top level is walked here, as AddDir brings in a folder with all that lies below
        // it. The iterator's order is unspecified, which does no harm because the listings are
        // compared as sorted maps.
        for (const auto& e : fs::directory_iterator(s / "src")) {
            if (e.is_directory()) {
                ASSERT_TRUE(iso.AddDir(e.path().string(), "\\"));
            } else {
                ASSERT_TRUE(iso.AddFile(e.path().string(), "\\"));
            }
        }
        image_ = new std::string(s / "tree.iso");
        ASSERT_TRUE(iso.CreateISO(*image_, false));
        // The same tree with Joliet names, and with player-safe primary names too.
        iso.setJoliet(true);
        // The same writer builds again, so options add up: tree-joliet.iso has Joliet alone,
        // tree-safe.iso has Joliet and player-safe names.
        ASSERT_TRUE(iso.CreateISO(s / "tree-joliet.iso", false));
        iso.setPlayerSafe(true);
        ASSERT_TRUE(iso.CreateISO(s / "tree-safe.iso", false));
    }
    // If the setup stopped early, image_ may still be null, which delete accepts.
    static void TearDownTestSuite() {
        delete scratch_;
        delete image_;
    }

    // Read from the local tree rather than from the constants in the setup, so new files there are
    // expected without a change here. The keys are relative paths without a leading slash, the
    // form the listing parsers must produce.
    static Listing expected() {
        Listing listing;
        const fs::path src = *scratch_ / "src";
        for (const auto& e : fs::recursive_directory_iterator(src))
            listing[fs::relative(e.path(), src).string()] = e.is_directory() ? kDirectory : int64_t(e.file_size());
        return listing;
    }
    // Comparing whole listings finds extra entries as well as lost ones; the contents are compared
    // file by file afterwards.
    static void expectSameFiles(const fs::path& extracted) {
        const Listing want = expected();
        Listing got;
        for (const auto& e : fs::recursive_directory_iterator(extracted))
            got[fs::relative(e.path(), extracted).string()] = e.is_directory() ? kDirectory : int64_t(e.file_size());
        EXPECT_EQ(got, want);
        for (const auto& [path, size] : want) {
            if (size == kDirectory) continue;
            // EXPECT_TRUE on the comparison, not EXPECT_EQ, so that a mismatch prints the path
            // instead of the bytes of both files.
            EXPECT_TRUE(readAll((extracted / path).string()) == readAll(*scratch_ / ("src/" + path))) << path;
        }
    }
    // A missing tool fails the test rather than skipping it, so a run without the readers can't
    // pass unnoticed.
    static void requireTool(const char* tool) {
        ASSERT_TRUE(test::haveTool(tool)) << tool << " is needed to read the images; scripts/setup.sh installs it";
    }

    // Static because SetUpTestSuite has no fixture object to store into, and pointers so that they
    // are made and deleted with the suite rather than at program start and exit.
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

// Returns nothing when the line has fewer words, or when no space follows the last one wanted.
// With count 2, "a  b c d" gives the words a and b and the rest "c d": runs of spaces between
// words are skipped, but only one is dropped before the rest, so a name's own leading spaces
// survive. The count must be at least 1.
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

// Readers list the root and the self and parent records in different ways, while the expected
// listings have none of them. The slash in the two endings keeps ordinary names that end in dots
// from matching.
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
        // Messages that a tool prints among the listing are dropped here, as are entries that are
        // neither a directory nor a regular file. The first word is never empty once columns()
        // succeeds, so its first character can be read.
        if (!c || (c->words[0][0] != 'd' && c->words[0][0] != '-')) continue;
        std::string path = c->rest;
        // xorriso puts its paths in single quotes. A line without both quotes is not a listing
        // line.
        if (quotedPaths) {
            if (path.size() < 2 || path.front() != '\'' || path.back() != '\'') continue;
            path = path.substr(1, path.size() - 2);
        }
        // Has to come before the slash is removed; it also rejects an empty path, so path[0] is
        // valid on the next line.
        if (isSelfOrParent(path)) continue;
        // xorriso shows "/Level1" where bsdtar shows "Level1"; both become the key that expected()
        // uses.
        if (path[0] == '/') path.erase(0, 1);
        // Word 4 is the size. For directories it is ignored, since what a reader shows there is
        // not the size of any local file.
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
    // xorriso does not write to the local disk unless -osirrox is switched on, so the extraction
    // needs it.
    r = run("xorriso -osirrox on -indev " + shellQuoted(*image_) + " -extract / " + shellQuoted(out));
    ASSERT_EQ(r.status, 0) << r.output;
    expectSameFiles(out);
}

// Joliet's path tables and extents of several sectors: the same listing, the
// one name longer than 64 characters cut with its extension kept.
TEST_F(ReaderTest, XorrisoListsTheJolietTreeOfSeveralSectors) {
    requireTool("xorriso");
    const std::string longName = std::string(196, 'x') + ".mp3";
    // Descriptors start at sector 16 with the primary one, so the Joliet descriptor is expected
    // right behind it.
    const std::string svd = test::sector(*scratch_ / "tree-joliet.iso", 17);
    // The literal is split because C, D and the digits are hexadecimal digits and would otherwise
    // be taken into the \x02 escape.
    ASSERT_EQ(svd.substr(0, 6), "\x02" "CD001");
    EXPECT_GT(test::le32(svd, 132), 2048u) << "Joliet's path table size";
    // The root directory's record starts at byte 156 of the descriptor and holds its data length
    // at offset 10.
    EXPECT_GT(test::le32(svd, 156 + 10), 2048u) << "Joliet's root data length";
    Listing want = expected();
    // 60 characters and ".mp3" make exactly 64. The entry moves to the cut name with its size, and
    // the full name must go or the listing would seem to lack a file.
    want[std::string(60, 'x') + ".mp3"] = want.at(longName);
    want.erase(longName);
    // Player-safe names concern the primary tree only, so both images must show the same Joliet
    // listing.
    for (const char* name : {"tree-joliet.iso", "tree-safe.iso"}) {
        SCOPED_TRACE(name);
        const std::string image = *scratch_ / name;
        auto r = run("xorriso -indev " + shellQuoted(image) + " -find / -exec lsdl");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(parseLongListing(r.output, true), want);
        const std::string out = *scratch_ / (std::string("x-") + name);
        r = run("xorriso -osirrox on -indev " + shellQuoted(image) + " -extract / " + shellQuoted(out));
        ASSERT_EQ(r.status, 0) << r.output;
        // The comparison goes by local names, so the one cut name gets its full form back first.
        fs::rename(out + "/" + std::string(60, 'x') + ".mp3", out + "/" + longName);
        expectSameFiles(out);
    }
    // The primary tree of the player-safe image: as many entries, each a level-2 name.
    auto r = run("isoinfo -f -i " + shellQuoted(*scratch_ / "tree-safe.iso"));
    // Without -J isoinfo reads the primary tree, and -f prints one full path per line, directories
    // included.
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream in(r.output);
    size_t entries = 0;
    for (std::string line; std::getline(in, line); ++entries) {
        // Only the last component is checked, as the slashes and parent directories are not part
        // of this record's name.
        const std::string name = line.substr(line.rfind('/') + 1);
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.;"), std::string::npos) << line;
        // 31 characters for name and extension, plus ";1" for the version.
        EXPECT_LE(name.size(), 33u) << line;
    }
    // The names were changed, so they can't be compared with the local ones; equal counts show
    // that no entry was dropped or added on the way.
    EXPECT_EQ(entries, expected().size());
}

TEST_F(ReaderTest, BsdtarListsAndExtracts) {
    requireTool("bsdtar");
    auto r = run("bsdtar -tvf " + shellQuoted(*image_));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(parseLongListing(r.output, false), expected());
    const std::string out = *scratch_ / "bsdtar";
    // bsdtar changes into the folder given with -C and does not create it.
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
            // What remains is the directory's path without its leading slash: empty for the root,
            // otherwise ending in a slash, so that dir + id below is a complete key.
            dir = line.substr(heading.size());
            continue;
        }
        auto c = columns(line, 5);
        const size_t name = line.find("]  ");
        if (!c || name == std::string::npos || line.back() != ' ') continue;
        // Skips the three characters of "]  " and leaves out the final space: the name runs from
        // name + 3 up to size - 1, which is size - name - 4 characters.
        std::string id = line.substr(name + 3, line.size() - name - 4);
        if (id == "." || id == "..") continue;
        // Files carry a version and directories do not, while the local names have none.
        if (id.ends_with(";1")) id.resize(id.size() - 2);
        listing[dir + id] = c->words[0][0] == 'd' ? kDirectory : std::stoll(c->words[4]);
    }
    const Listing want = expected();
    EXPECT_EQ(listing, want);
    const fs::path out = *scratch_ / "isoinfo";
    for (const auto& [path, size] : want) {
        // Creates the entry itself as a folder together with its missing parents. For a file that
        // last folder is removed again, which leaves the parents in place for the shell to write
        // into.
        fs::create_directories(out / path);
        if (size == kDirectory) continue;
        fs::remove(out / path);
        // isoinfo finds a file only by its full identifier, so the version that was stripped for
        // the listing is put back. It writes the content to standard output, hence the
        // redirection.
        r = run("isoinfo -i " + shellQuoted(*image_) + " -x " + shellQuoted("/" + path + ";1") + " > " + shellQuoted((out / path).string()));
        ASSERT_EQ(r.status, 0) << path << ": " << r.output;
    }
    expectSameFiles(out);
}

TEST_F(ReaderTest, ImageDescribesItselfAsOneVolumeWithTheTerminator) {
    requireTool("isoinfo");
    auto r = run("isoinfo -d -i " + shellQuoted(*image_));
    ASSERT_EQ(r.status, 0) << r.output;
    // The setup gave "readers" in lower case; the image must hold it in capitals.
    EXPECT_NE(r.output.find("Volume id: READERS"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Logical block size is: 2048"), std::string::npos);
    // The tree is meant to stretch the root and the path tables over several sectors.
    const std::string pvd = test::sector(*image_, 16);
    EXPECT_GT(test::le32(pvd, 132), 2048u) << "path table size";
    EXPECT_GT(test::le32(pvd, 156 + 10), 2048u) << "root data length";
    const auto sectors = fs::file_size(*image_) / 2048;
    // The volume size is counted in blocks of 2048 bytes and must cover the whole image file, with
    // nothing behind it.
    EXPECT_NE(r.output.find("Volume size is: " + std::to_string(sectors)), std::string::npos) << r.output;
}

// --- Joliet, player-safe names and an image placed past block 0 ----------------

const std::string kTitle =
    "A Very Long Title of a Song That Goes On and On, Recorded Live at a Hall With a Name Even Longer Than This One, "
    "Part 1";
// 75 characters, so a cut at 60 falls inside the shared part and removes the words that tell the
// two takes apart. The text is plain ASCII, so substr counts characters and bytes alike.
const std::string kShared = "Some Song With a Really Long Title That Two Takes Share Up To Here and Then";

// Names that a byte-string reader, a code-page reader or a cut at 64 bytes
// would show wrong: accents, Greek, CJK, characters beyond 16 bits, long
// titles that clash once cut, names that clash once in level-2 form.
class NamesReaderTest : public ::testing::Test {
protected:
    // The block at which the second session starts; the image built for it must hold locations
    // counted from block 0 of the disc.
    static constexpr int32_t kStart = 1000;
    static void SetUpTestSuite() {
        scratch_ = new ScratchDir;
        const ScratchDir& s = *scratch_;
        // local path below src -> path a Joliet reader shows
        joliet_ = new std::map<std::string, std::string>{
            {"Beyonc\u00e9 \u2013 Halo.mp3", "Beyonc\u00e9 \u2013 Halo.mp3"},
            {"\u6771\u4eac\u4e8b\u5909 - \u7fa4\u9752\u65e5\u548c.mp3", "\u6771\u4eac\u4e8b\u5909 - \u7fa4\u9752\u65e5\u548c.mp3"},
            {"\U0001F3B5 Song \U0001F3B6.mp3", "\U0001F3B5 Song \U0001F3B6.mp3"},
            {"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.mp3", "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.mp3"},
            {"\u00c7a va/D\u00e9j\u00e0 vu.mp3", "\u00c7a va/D\u00e9j\u00e0 vu.mp3"},
            {"\u65e5\u672c\u8a9e/\u66f2.mp3", "\u65e5\u672c\u8a9e/\u66f2.mp3"},
            {kTitle + ".mp3", kTitle.substr(0, 60) + ".mp3"},
            {kShared + " (first take).mp3", kShared.substr(0, 60) + ".mp3"},
            {kShared + " (second take).mp3", kShared.substr(0, 58) + "~2.mp3"},
            {"Track 01.mp3", "Track 01.mp3"},
            // Two names that only the level-2 form makes one (the builder refuses names that differ in
            // letter case alone, as readers that ignore it would see one).
            {"Track_01.mp3", "Track_01.mp3"},
            {"a/b/c/deep.mp3", "a/b/c/deep.mp3"},
        };
        // n counts the files in map order and the sizes run 1000, 1997, 2994, 3991, 1988 and so
        // on. They differ for all twelve files, so two names that were swapped show up in the
        // listing already.
        size_t n = 0;
        for (const auto& [local, shown] : *joliet_) s.file("src/" + local, 1000 + 997 * n++ % 3000);
        auto build = [&](const std::string& name, bool playerSafe, int32_t start) {
            clsISO9660Writer iso;
            iso.setTimeSource(test::fixedTime);
            iso.setJoliet(true);
            iso.setPlayerSafe(playerSafe);
            iso.setImageStart(start);
            std::vector<fs::path> entries;
            for (const auto& e : fs::directory_iterator(s / "src")) entries.push_back(e.path());
            // Names that clash are numbered in the order they are added, and a directory iterator
            // promises no order. Sorting by bytes puts "(first take)" before "(second take)" and
            // "Track 01" before "Track_01", as the expected names assume.
            std::sort(entries.begin(), entries.end());
            for (const fs::path& e : entries) {
                if (fs::is_directory(e)) ASSERT_TRUE(iso.AddDir(e.string(), "\\"));
                else ASSERT_TRUE(iso.AddFile(e.string(), "\\"));
            }
            ASSERT_TRUE(iso.CreateISO(s / name, false));
        };
        build("joliet.iso", false, 0);
        build("safe.iso", true, 0);
        // The velmora command with no name options, on the same entries in the same order.
        std::string command = std::string(VELMORA_CLI) + " image -o " + shellQuoted(s / "default.iso");
        std::vector<fs::path> entries;
        for (const auto& e : fs::directory_iterator(s / "src")) entries.push_back(e.path());
        // The command has to receive its arguments in the order build() uses, or its numbered
        // names would differ from those in safe.iso.
        std::sort(entries.begin(), entries.end());
        for (const fs::path& e : entries) command += " " + shellQuoted(e.string());
        // The output is kept because a later test checks which cut names the command reported.
        cliOutput_ = new RunResult(run(command));
        ASSERT_EQ(cliOutput_->status, 0) << cliOutput_->output;
        build("start.iso", false, kStart);
        // A disc with a first session of its own at block 0 and that image as the second one.
        clsISO9660Writer first;
        ASSERT_TRUE(first.CreateISO(s / "first.iso", false));
        std::string disc = readAll(s / "first.iso");
        // Pads the first session with zeros to 1000 * 2048 = 2048000 bytes, so that the image
        // appended next begins exactly at block kStart. The first image must be smaller than that,
        // as resize would cut a longer one.
        disc.resize(size_t(kStart) * 2048, '\0');
        test::writeAll(s / "disc.bin", disc + readAll(s / "start.iso"));
    }
    static void TearDownTestSuite() {
        delete scratch_;
        delete joliet_;
        delete cliOutput_;
    }
    static std::string image(const char* name) { return *scratch_ / name; }

    // What a Joliet reader must list: every path with its size, folders as kDirectory.
    static Listing expected() {
        // Sizes come from the local files but are stored under the names a reader shows, since cut
        // names differ from the local ones.
        Listing listing;
        for (const auto& [local, shown] : *joliet_) {
            listing[shown] = int64_t(fs::file_size(*scratch_ / ("src/" + local)));
            // Folders follow from the file paths: "a/b/c/deep.mp3" adds a/b/c, a/b and a, and the
            // loop ends when no parent is left. Folders shared by several files are just set
            // again.
            for (fs::path dir = fs::path(shown).parent_path(); !dir.empty(); dir = dir.parent_path())
                listing[dir.string()] = kDirectory;
        }
        return listing;
    }
    static void expectExtracted(const fs::path& out) {
        Listing got;
        for (const auto& e : fs::recursive_directory_iterator(out))
            got[fs::relative(e.path(), out).string()] = e.is_directory() ? kDirectory : int64_t(e.file_size());
        EXPECT_EQ(got, expected());
        // Each shown name is matched with its own local file, so two clashing titles that had
        // exchanged their contents would fail here.
        for (const auto& [local, shown] : *joliet_)
            EXPECT_TRUE(readAll((out / shown).string()) == readAll(*scratch_ / ("src/" + local))) << shown;
    }
    static void requireTool(const char* tool) {
        ASSERT_TRUE(test::haveTool(tool)) << tool << " is needed to read the images; scripts/setup.sh installs it";
    }

    static ScratchDir* scratch_;
    static std::map<std::string, std::string>* joliet_;
    static RunResult* cliOutput_;
};

ScratchDir* NamesReaderTest::scratch_ = nullptr;
std::map<std::string, std::string>* NamesReaderTest::joliet_ = nullptr;
RunResult* NamesReaderTest::cliOutput_ = nullptr;

TEST_F(NamesReaderTest, XorrisoShowsEveryJolietName) {
    requireTool("xorriso");
    // default.iso comes from the command without name options, so it also checks that Joliet is on
    // by default there.
    for (const char* name : {"joliet.iso", "safe.iso", "default.iso"}) {
        SCOPED_TRACE(name);
        auto r = run("xorriso -indev " + shellQuoted(image(name)) + " -find / -exec lsdl");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(parseLongListing(r.output, true), expected());
        const std::string out = *scratch_ / (std::string("xorriso-") + name);
        r = run("xorriso -osirrox on -indev " + shellQuoted(image(name)) + " -extract / " + shellQuoted(out));
        ASSERT_EQ(r.status, 0) << r.output;
        expectExtracted(out);
    }
}

TEST_F(NamesReaderTest, BsdtarShowsEveryJolietName) {
    requireTool("bsdtar");
    for (const char* name : {"joliet.iso", "safe.iso", "default.iso"}) {
        SCOPED_TRACE(name);
        auto r = run("bsdtar -tvf " + shellQuoted(image(name)));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(parseLongListing(r.output, false), expected());
        const std::string out = *scratch_ / (std::string("bsdtar-") + name);
        // One folder per image, so files left from one extraction can't hide a loss in the next.
        fs::create_directories(out);
        r = run("bsdtar -xf " + shellQuoted(image(name)) + " -C " + shellQuoted(out));
        ASSERT_EQ(r.status, 0) << r.output;
        expectExtracted(out);
    }
}

TEST_F(NamesReaderTest, SevenZipShowsEveryJolietName) {
    requireTool("7z");
    for (const char* name : {"joliet.iso", "default.iso"}) {
        SCOPED_TRACE(name);
        // With -slt each entry is a block of "Key = value" lines instead of a table row, so names
        // with spaces need no column parsing.
        auto r = run("7z l -slt " + shellQuoted(image(name)));
        ASSERT_EQ(r.status, 0) << r.output;
        Listing listing;
        std::istringstream in(r.output);
        std::string path;
        bool folder = false;
        for (std::string line; std::getline(in, line);) {
            // path and folder hold their values until the Size line stores the entry, which relies
            // on Path and Folder coming before Size in a block.
            if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
            if (line.rfind("Folder = ", 0) == 0) folder = line.substr(9) == "+";
            // The archive has a block of its own whose path is the image file; it is not an entry
            // and is left out. A folder's size is not parsed at all.
            if (line.rfind("Size = ", 0) == 0 && !path.empty() && path != image(name))
                listing[path] = folder ? kDirectory : std::stoll(line.substr(7));
        }
        EXPECT_EQ(listing, expected());
        const std::string out = *scratch_ / (std::string("7z-") + name);
        // 7z takes the output folder joined to -o without a space, and -y answers its questions so
        // that the run can't wait for input.
        r = run("7z x -y -o" + shellQuoted(out) + " " + shellQuoted(image(name)));
        ASSERT_EQ(r.status, 0) << r.output;
        expectExtracted(out);
    }
}

// isoinfo writes Joliet names in a code page: Latin-1 here, "_" for what it cannot hold.
TEST_F(NamesReaderTest, IsoinfoShowsJolietNamesInItsCodePage) {
    requireTool("isoinfo");
    auto latin1 = [](const std::string& utf8) {
        std::string out;
        for (size_t i = 0; i < utf8.size();) {
            const auto b = uint8_t(utf8[i]);
            // The lead byte tells how many bytes the character takes. The names must be complete
            // UTF-8, since the following bytes are read without a check.
            const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for two,
            // three or four bytes. For "é", C3 A9, this leaves 3, and the loop below makes 3 << 6
            // | 0x29 = 0xE9, its Latin-1 code.
            uint32_t c = length == 1 ? b : b & (0x3F >> (length - 1));
            for (size_t k = 1; k < length; ++k) c = c << 6 | (uint8_t(utf8[i + k]) & 0x3F);
            // Joliet stores 16-bit units, so a character beyond 0xFFFF takes two of them and
            // isoinfo shows two underscores for it.
            out += c <= 0xFF ? std::string(1, char(c)) : std::string(c > 0xFFFF ? 2 : 1, '_');
            i += length;
        }
        return out;
    };
    std::set<std::string> want;
    for (const auto& [path, size] : expected()) want.insert("/" + latin1(path));
    for (const char* name : {"joliet.iso", "default.iso"}) {
        SCOPED_TRACE(name);
        auto r = run("isoinfo -J -f -i " + shellQuoted(image(name)));
        ASSERT_EQ(r.status, 0) << r.output;
        // Sets, because isoinfo's order of entries is not what this test is about. Directories
        // appear without a version, so the suffix is removed only where there is one.
        std::set<std::string> got;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);)
            got.insert(line.ends_with(";1") ? line.substr(0, line.size() - 2) : line);
        EXPECT_EQ(got, want);
    }
}

// The primary records of a player-safe image: level-2 names in the user's
// order, clashing names numbered in that order.
TEST_F(NamesReaderTest, PlayerSafePrimaryNames) {
    requireTool("isoinfo");
    // The velmora command's default records the same primary names.
    EXPECT_EQ(run("isoinfo -f -i " + shellQuoted(image("default.iso"))).output,
              run("isoinfo -f -i " + shellQuoted(image("safe.iso"))).output);
    auto r = run("isoinfo -f -i " + shellQuoted(image("safe.iso")));
    ASSERT_EQ(r.status, 0) << r.output;
    // Compared as one text because the order matters too: entries follow the order they were added
    // in, not that of the new names, so SONG comes last in the root. A run of characters without a
    // level-2 form becomes one underscore, which makes the Greek and the first CJK title clash as
    // "_" and "__2". The number takes room from the name: 25 characters and "_2" fill the same 27
    // as the uncounted title.
    const std::string want =
        "/A\n/CA_VA\n/_\n"
        "/A_VERY_LONG_TITLE_OF_A_SONG.MP3;1\n/BEYONCE_HALO.MP3;1\n"
        "/SOME_SONG_WITH_A_REALLY_LON.MP3;1\n/SOME_SONG_WITH_A_REALLY_L_2.MP3;1\n"
        "/TRACK_01.MP3;1\n/TRACK_01_2.MP3;1\n/_.MP3;1\n/__2.MP3;1\n/SONG.MP3;1\n"
        "/A/B\n/CA_VA/DEJA_VU.MP3;1\n/_/_.MP3;1\n/A/B/C\n/A/B/C/DEEP.MP3;1\n";
    EXPECT_EQ(r.output, want);
    // The numbers follow the user's order: the second of each pair is the second file.
    const struct {
        const char* primary;
        std::string local;
    } pairs[] = {{"/TRACK_01.MP3;1", "Track 01.mp3"},
                 {"/TRACK_01_2.MP3;1", "Track_01.mp3"},
                 {"/SOME_SONG_WITH_A_REALLY_L_2.MP3;1", kShared + " (second take).mp3"}};
    for (const auto& p : pairs) {
        // Read by primary name, without -J, so the numbered record itself must lead to the right
        // content.
        r = run("isoinfo -i " + shellQuoted(image("safe.iso")) + " -x " + shellQuoted(p.primary));
        EXPECT_TRUE(r.output == readAll(*scratch_ / ("src/" + p.local))) << p.primary;
    }
}

// The velmora command lists every Joliet name it cut, with what it became, and no other.
TEST_F(NamesReaderTest, TheCommandListsTheCutNames) {
    // Other lines of the command's output are ignored, but one more or one fewer cut name makes
    // the sets differ.
    std::set<std::string> listed;
    std::istringstream in(cliOutput_->output);
    for (std::string line; std::getline(in, line);)
        if (line.find("is cut to") != std::string::npos) listed.insert(line);
    // The "~2" that separates the second take costs two characters, so 58 of the title remain: 58
    // + 2 + 4 = 64.
    const std::set<std::string> want = {
        "velmora image: the Joliet name of \\" + kTitle + ".mp3 is cut to \"" + kTitle.substr(0, 60) + ".mp3\"",
        "velmora image: the Joliet name of \\" + kShared + " (first take).mp3 is cut to \"" + kShared.substr(0, 60) +
            ".mp3\"",
        "velmora image: the Joliet name of \\" + kShared + " (second take).mp3 is cut to \"" + kShared.substr(0, 58) +
            "~2.mp3\"",
    };
    EXPECT_EQ(listed, want) << cliOutput_->output;
}

TEST_F(NamesReaderTest, AnImagePlacedPastBlockZeroReadsAsALaterSession) {
    requireTool("xorriso");
    requireTool("isoinfo");
    // Every location is shifted by the start, the rest is the image of block 0.
    const std::string pvd = test::sector(image("start.iso"), 16), plain = test::sector(image("joliet.iso"), 16);
    // Offset 80 is the volume size, which grows by the start as well because it is counted from
    // block 0. Offset 140 is the location of the path table, and 156 + 2 that of the root
    // directory.
    EXPECT_EQ(test::le32(pvd, 80), test::le32(plain, 80) + kStart);
    EXPECT_EQ(test::le32(pvd, 140), test::le32(plain, 140) + kStart);
    EXPECT_EQ(test::le32(pvd, 156 + 2), test::le32(plain, 156 + 2) + kStart);
    EXPECT_EQ(fs::file_size(image("start.iso")), fs::file_size(image("joliet.iso")));
    // xorriso carries out its commands in order, so the session's start has to be set before
    // -indev opens the disc.
    const std::string session = "xorriso -load sbsector " + std::to_string(kStart) + " -indev " + shellQuoted(image("disc.bin"));
    auto r = run(session + " -find / -exec lsdl");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(parseLongListing(r.output, true), expected());
    const std::string out = *scratch_ / "session";
    r = run(session + " -osirrox on -extract / " + shellQuoted(out));
    ASSERT_EQ(r.status, 0) << r.output;
    expectExtracted(out);
    // The image file alone, read as written for block kStart.
    r = run("xorriso -displacement -" + std::to_string(kStart) + " -indev " + shellQuoted(image("start.iso")) +
            " -find / -exec lsdl");
    // The displacement is negative because the file begins where the disc has block 1000: a
    // location of 1020 in the image is found at block 20 of the file.
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(parseLongListing(r.output, true), expected());
    // isoinfo reads the image file itself as written for block kStart, primary tree and Joliet alike.
    for (const char* joliet : {"", "-J "}) {
        SCOPED_TRACE(joliet);
        const auto shifted = run("isoinfo " + std::string(joliet) + "-N " + std::to_string(kStart) + " -f -i " +
                                 shellQuoted(image("start.iso")));
        const auto at0 = run("isoinfo " + std::string(joliet) + "-f -i " + shellQuoted(image("joliet.iso")));
        EXPECT_EQ(shifted.status, 0) << shifted.output;
        EXPECT_EQ(shifted.output, at0.output);
        // Two empty or failed listings would be equal too, so a known file must be present. It is
        // in lower case in both trees because joliet.iso is built without player-safe names.
        EXPECT_NE(at0.output.find("deep.mp3"), std::string::npos) << at0.output;
    }
}

}  // namespace
}  // namespace velmora::iso
