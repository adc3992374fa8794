// Project files: their bytes, the round trip, and files that must be refused.
#include <gtest/gtest.h>

#include "iso/iso9660_writer.h"
#include "tests/iso/support.h"

namespace velmora::iso {
namespace {

using test::readAll;
using test::ScratchDir;
using test::writeAll;
using Names = std::vector<std::string>;

// Lowest byte first, whatever the host's byte order; each conversion to char keeps only the low 8
// bits. 300 (0x12C) becomes 2C 01 00 00.
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Both byte lengths are taken from the strings themselves, so callers can make only the counts
// disagree with the content. Cases that need a wrong length put the bytes together by hand.
std::string project(uint32_t dirCount, const std::string& dirs, uint32_t fileCount, const std::string& files) {
    return "ISO9660" + le32(dirCount) + le32(uint32_t(dirs.size())) + dirs + le32(fileCount) +
           le32(uint32_t(files.size())) + files;
}

// Fields joined by 0x00 make an entry; entries joined by 0xFF make a list.
std::string joined(const std::vector<std::string>& parts, char separator) {
    std::string out;
    // The separator goes between parts only, so an empty first part still leaves one at the front:
    // {"", "\\"} becomes the two bytes 00 5C.
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(1, separator) : std::string()) + parts[i];
    return out;
}
std::string entry(const std::vector<std::string>& fields) { return joined(fields, '\0'); }
std::string list(const std::vector<std::string>& entries) { return joined(entries, '\xff'); }

// The root has an empty name and lies in "\", and the loader insists on finding it: a project
// whose only directory is A is refused below.
const std::string kRoot = entry({"", "\\"});

// GoogleTest constructs a new fixture for each test, so tests can reuse file names such as "p"
// without meeting each other's files.
class ProjectTest : public ::testing::Test {
protected:
    // Root, \Music\ and \Music\Live\, three files.
    void fill(clsISO9660Writer& iso) {
        // b.mp3 goes in before a.mp3 so that a list that came back sorted would be noticed.
        // "\\music" names the directory made as "Music", which relies on lookups ignoring letter
        // case. The sizes include an empty file and 4097, one byte more than two sectors of 2048.
        ASSERT_TRUE(iso.NewDir("\\", "Music"));
        ASSERT_TRUE(iso.NewDir("\\Music", "Live"));
        ASSERT_TRUE(iso.AddFile(scratch.file("b.mp3", 300), "\\music"));
        ASSERT_TRUE(iso.AddFile(scratch.file("a.mp3", 0), "\\"));
        ASSERT_TRUE(iso.AddFile(scratch.file("x/Track 1.wma", 4097), "\\Music\\Live"));
    }
    std::string path(const std::string& name) const { return scratch / name; }
    ScratchDir scratch;
};

// 25 is the tag (7), two numbers (8), the root entry (2), two more numbers (8) and no file bytes.
TEST_F(ProjectTest, EmptyTreeIs25Bytes) {
    clsISO9660Writer iso;
    ASSERT_TRUE(iso.SaveProject(path("p")));
    EXPECT_EQ(readAll(path("p")), project(1, kRoot, 0, ""));
    EXPECT_EQ(readAll(path("p")).size(), 25u);
}

TEST_F(ProjectTest, TextFormsOfEntries) {
    clsISO9660Writer iso;
    ASSERT_TRUE(iso.NewDir("\\", "MUSIC"));
    ASSERT_TRUE(iso.AddFile(scratch.file("d/a.mp3", 12), "\\MUSIC"));
    ASSERT_TRUE(iso.SaveProject(path("p")));
    const std::string dirs = list({kRoot, entry({"MUSIC", "\\"})});
    // The length is passed because the literal starts with a zero byte, where a plain C string
    // would end. The 10 bytes are 00 5C, FF, five letters, 00 5C.
    EXPECT_EQ(dirs, std::string("\0\\\xff" "MUSIC\0\\", 10));
    EXPECT_EQ(readAll(path("p")), project(2, dirs, 1, entry({"a.mp3", "\\MUSIC\\", scratch / "d/", "12"})));
    // After a build the text forms carry Location (and Number for directories).
    iso.CreateISO(path("out.iso"), true);
    ASSERT_TRUE(iso.SaveProject(path("p")));
    // Root, MUSIC and the 12-byte file take one sector each, hence 20, 21 and 22. Directories gain
    // two fields and files only one.
    EXPECT_EQ(readAll(path("p")), project(2, list({entry({"", "\\", "20", "1"}), entry({"MUSIC", "\\", "21", "2"})}), 1,
                                          entry({"a.mp3", "\\MUSIC\\", scratch / "d/", "12", "22"})));
}

TEST_F(ProjectTest, RoundTripKeepsListsOrderAndSizes) {
    clsISO9660Writer original;
    fill(original);
    original.CreateISO(path("first.iso"), false);  // build-time fields are saved and ignored on loading
    ASSERT_TRUE(original.SaveProject(path("p")));

    clsISO9660Writer loaded;
    // The volume ID is not part of what loading replaces, unlike the directory made next, which
    // must be gone afterwards.
    loaded.setVolumeID("kept");
    ASSERT_TRUE(loaded.NewDir("\\", "Replaced"));
    ASSERT_TRUE(loaded.LoadProject(path("p")));
    ASSERT_TRUE(loaded.SaveProject(path("again")));
    EXPECT_EQ(readAll(path("again")), readAll(path("p")));
    EXPECT_EQ(loaded.VolumeID(), "KEPT");
    EXPECT_EQ(loaded.GetDirs("\\"), Names{"Music"});
    EXPECT_EQ(loaded.GetDirs("\\Music"), Names{"Live"});
    EXPECT_EQ(loaded.GetLocalFiles(), original.GetLocalFiles());
    EXPECT_EQ(loaded.GetFiles("\\music"), Names{"b.mp3"});
    EXPECT_EQ(loaded.GetFileDetailByPath("\\Music\\Live\\Track 1.wma", 4), "4097");
    // Field 5 stays empty after loading, until the loaded tree is built itself; the last line
    // checks that it then matches the original's.
    EXPECT_EQ(loaded.GetFileDetailByPath("\\a.mp3", 5), "");
    EXPECT_EQ(loaded.GetLocalDir("\\Music\\"), "/");
    loaded.CreateISO(path("second.iso"), false);
    // Only the sizes are compared, since no fixed time source is set and the two builds may carry
    // different times.
    EXPECT_EQ(readAll(path("second.iso")).size(), readAll(path("first.iso")).size());
    EXPECT_EQ(loaded.GetFileDetailByPath("\\a.mp3", 5), original.GetFileDetailByPath("\\a.mp3", 5));
}

TEST_F(ProjectTest, SavingReplacesAnExistingFile) {
    // The old content is longer than the 25 new bytes, so a save that overwrote without truncating
    // would leave a tail and fail the size check.
    writeAll(path("p"), std::string(1000, 'x'));
    clsISO9660Writer iso;
    ASSERT_TRUE(iso.SaveProject(path("p")));
    EXPECT_EQ(readAll(path("p")).size(), 25u);
    EXPECT_FALSE(iso.SaveProject(scratch / "no/such/folder/p"));
}

// The settings follow the seven fields, where a loader that knows only those stops.
TEST_F(ProjectTest, SettingsFollowTheFileList) {
    clsISO9660Writer plain;
    fill(plain);
    ASSERT_TRUE(plain.SaveProject(path("plain")));
    clsISO9660Writer joliet;
    fill(joliet);
    joliet.setJoliet(true);
    joliet.setPlayerSafe(true);
    joliet.setJolietLongNames(true);
    ASSERT_TRUE(joliet.SaveProject(path("joliet")));
    // The zero bytes are added as single characters because a literal holding them would be cut at
    // the first one. The block carries a byte length, here 6 + 1 + 10 + 1 + 10 = 28, but no count
    // of names.
    const std::string names = std::string("Joliet") + '\0' + "PlayerSafe" + '\0' + "JolietLong";
    EXPECT_EQ(readAll(path("joliet")), readAll(path("plain")) + "OPTIONS" + le32(uint32_t(names.size())) + names);
    clsISO9660Writer loaded;
    ASSERT_TRUE(loaded.LoadProject(path("joliet")));
    EXPECT_TRUE(loaded.Joliet());
    EXPECT_TRUE(loaded.PlayerSafe());
    EXPECT_TRUE(loaded.JolietLongNames());
    EXPECT_EQ(loaded.GetLocalFiles(), joliet.GetLocalFiles());
    // Settings this version does not know are passed over.
    writeAll(path("later"), readAll(path("plain")) + "OPTIONS" + le32(13) + std::string("Joliet\0Future", 13));
    clsISO9660Writer later;
    ASSERT_TRUE(later.LoadProject(path("later")));
    // The 13 bytes are "Joliet", a zero byte and "Future"; the known name must take effect
    // although an unknown one follows it.
    EXPECT_TRUE(later.Joliet());
    EXPECT_FALSE(later.PlayerSafe());
}

TEST_F(ProjectTest, DamagedOrInconsistentFilesLeaveTheTreeAlone) {
    const std::string dirs = list({kRoot, entry({"A", "\\"})});
    const std::string file = entry({"f", "\\A\\", "/tmp/", "5"});
    // The cases below are mostly variations of this project. Its directories take 6 bytes after a
    // 15-byte header, so cutting at 9 stops inside the first count and cutting at 20 loses the
    // last directory byte.
    const std::string good = project(2, dirs, 1, file);
    // Some cases sit right at a limit: 2147483648 is one more than a signed 32-bit size can hold,
    // and 0xffffffff is -1 when read as signed. "directory twice" adds "a" beside "A", so names
    // that differ only in case count as the same.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"other tag", "ISO9661" + good.substr(7)},
        {"tag only", "ISO9660"},
        {"cut in a count", good.substr(0, 9)},
        {"cut in the directories", good.substr(0, 20)},
        {"cut in the files", good.substr(0, good.size() - 1)},
        {"directory count too high", project(3, dirs, 1, file)},
        {"directory count too low", project(1, dirs, 1, file)},
        {"file count too high", project(2, dirs, 2, file)},
        {"files without a count", project(2, dirs, 0, file)},
        {"huge length", "ISO9660" + le32(1) + le32(0x7fffffff) + kRoot},
        {"negative length", "ISO9660" + le32(1) + le32(0xffffffff) + kRoot},
        {"no root", project(1, entry({"A", "\\"}), 0, "")},
        {"orphan directory", project(2, list({kRoot, entry({"B", "\\A\\"})}), 0, "")},
        {"directory twice", project(3, list({dirs, entry({"a", "\\"})}), 0, "")},
        {"file in no directory", project(2, dirs, 1, entry({"f", "\\B\\", "/tmp/", "5"}))},
        {"file twice", project(2, dirs, 2, list({file, file}))},
        {"size not a number", project(2, dirs, 1, entry({"f", "\\A\\", "/tmp/", "5x"}))},
        {"size too large", project(2, dirs, 1, entry({"f", "\\A\\", "/tmp/", "2147483648"}))},
        {"missing field", project(2, dirs, 1, entry({"f", "\\A\\", "/tmp/"}))},
        {"a byte after the files", good + "x"},
        {"another section after the files", good + "OPTIONX" + le32(6) + "Joliet"},
        {"settings cut short", good + "OPTIONS" + le32(7) + "Joliet"},
        {"a byte after the settings", good + "OPTIONS" + le32(6) + "Joliet" + "x"},
    };
    // The unchanged project must load, otherwise the refusals below could come from a mistake in
    // the shared parts and prove nothing.
    clsISO9660Writer control;
    writeAll(path("good"), good);
    ASSERT_TRUE(control.LoadProject(path("good")));
    ASSERT_EQ(control.GetFiles("\\A\\"), Names{"f"});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clsISO9660Writer iso;
        // A directory that is in none of the cases shows whether a refused load touched the tree,
        // even when the fault comes late in the file.
        ASSERT_TRUE(iso.NewDir("\\", "KEEP"));
        writeAll(path("bad"), c.bytes);
        EXPECT_FALSE(iso.LoadProject(path("bad")));
        EXPECT_EQ(iso.GetDirs("\\"), Names{"KEEP"});
        // A tree without files gives a list holding one empty string, not an empty list.
        EXPECT_EQ(iso.GetLocalFiles(), Names{""});
    }
    clsISO9660Writer iso;
    EXPECT_FALSE(iso.LoadProject(path("missing")));
    // A path that names a folder must be refused just like one that does not exist.
    EXPECT_FALSE(iso.LoadProject(scratch.path()));
}

}  // namespace
}  // namespace velmora::iso
