// velmora burn adding sessions to one disc: each new session lists the files of
// the earlier ones where they are recorded, whoever wrote them (velmora, xorriso,
// genisoimage with cdrskin). The last session is read by xorriso through the
// SG_IO shim and by libarchive, as the readers of a disc see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sim/disc.h"
#include "tests/support/disc_reader.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

std::string shellWord(const std::string& s) { return "'" + s + "'"; }

class Sessions : public ::testing::Test {
protected:
    ShellResult velmora(const std::string& args) { return runShell(std::string(VELMORA_CLI) + " " + args); }
    // A command run with the disc at /dev/sr0.
    ShellResult onDrive(const std::string& command) {
        return runShell(std::string(VELMORA_CLI) + " sim run " + shellWord(disc_) + " -- " + command);
    }
    void SetUp() override {
        disc_ = dir_.file("disc");
        sim::createDisc(disc_, {});
    }
    // A local file of `bytes` bytes of its own; remembered as what `discPath` should hold.
    std::string file(const std::string& discPath, size_t bytes) {
        std::mt19937 random(unsigned(bytes + discPath.size() + expected_.size()));
        std::string content(bytes, '\0');
        for (char& c : content) c = char(random());
        const fs::path local = dir_.path() / "local" / std::to_string(expected_.size()) / fs::path(discPath).filename();
        fs::create_directories(local.parent_path());
        std::ofstream(local, std::ios::binary) << content;
        expected_[discPath] = content;
        return local.string();
    }
    // The start of the disc's last session, as velmora sim show lists its tracks.
    int64_t lastSessionStart() {
        const ShellResult show = velmora("sim show " + shellWord(disc_));
        const size_t at = show.output.rfind("start ");
        return at == std::string::npos ? -1 : std::stoll(show.output.substr(at + 6));
    }
    // A copy of the disc whose volume descriptors (blocks 16 on) are the last session's, so that
    // libarchive, which reads the descriptors at block 16, reads the last session with every
    // address as recorded. The blocks it replaces are the first session's descriptors.
    std::string lastSessionView() {
        const std::string view = dir_.file("view.iso");
        std::ifstream in(disc_, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        const size_t from = size_t(lastSessionStart() + 16) * 2048;
        for (size_t at = 0; from + at + 2048 <= bytes.size(); at += 2048) {
            std::copy_n(bytes.begin() + std::ptrdiff_t(from + at), 2048, bytes.begin() + std::ptrdiff_t(16 * 2048 + at));
            if (uint8_t(bytes[from + at]) == 255) break;  // the terminator
        }
        std::ofstream(view, std::ios::binary) << bytes;
        return view;
    }
    // Every file the last session lists, read by libarchive and by xorriso, is the one expected.
    void lastSessionHoldsExactlyTheExpectedFiles() {
        std::string problem;
        const std::optional<ReadTree> read = readSession(lastSessionView(), 0, NameSet::Joliet, problem);
        ASSERT_TRUE(read) << problem;
        EXPECT_EQ(expected_, read->files);
        const std::string out = dir_.file("extracted");
        fs::remove_all(out);
        const ShellResult x = onDrive("xorriso -osirrox on -indev /dev/sr0 -extract / " + shellWord(out));
        ASSERT_EQ(0, x.status) << x.output;
        std::map<std::string, std::string> extracted;
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            extracted[fs::relative(entry.path(), out).string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        EXPECT_EQ(expected_, extracted);
    }

    TempDir dir_{"sessions-cli"};
    std::string disc_;
    std::map<std::string, std::string> expected_;  // disc path -> content
};

// Three burns: every file of all three is in view, the second and third take only the room
// of their own files and directories, and a file burnt again under its name replaces the
// earlier one in the listing.
TEST_F(Sessions, ThreeBurnsAreAllVisibleAndANewFileReplacesItsNamesake) {
    std::vector<int64_t> starts;
    for (int round = 1; round <= 3; ++round) {
        std::string files;
        for (int i = 1; i <= 3; ++i)
            files += " " + shellWord(file("round" + std::to_string(round) + "-" + std::to_string(i) + ".mp3", 400000 + i));
        if (round == 3) files += " " + shellWord(file("round1-2.mp3", 1000));
        const ShellResult r = velmora("burn -d sim:" + shellWord(disc_) + " --joliet --no-eject" + files);
        ASSERT_EQ(0, r.status) << r.output;
        if (round > 1) {
            const int kept = 3 * (round - 1) - (round == 3 ? 1 : 0);
            EXPECT_TRUE(r.has("keeping " + std::to_string(kept) + " files of earlier sessions")) << r.output;
        }
        if (round == 3) {
            EXPECT_TRUE(r.has("replaced by a new file or folder: \\round1-2.mp3")) << r.output;
        }
        starts.push_back(lastSessionStart());
    }
    lastSessionHoldsExactlyTheExpectedFiles();
    // A session of three new 400 kB files (196 blocks each) and one directory per name set:
    // no earlier file's data is written again (the third carries a fourth file of one block).
    const ShellResult show = velmora("sim show " + shellWord(disc_));
    for (int track = 2; track <= 3; ++track) {
        const size_t at = show.output.find("track " + std::to_string(track) + ": ");
        ASSERT_NE(std::string::npos, at) << show.output;
        const size_t size = show.output.find("size ", at);
        const int64_t blocks = std::stoll(show.output.substr(size + 5));
        EXPECT_LE(blocks, 3 * 196 + 1 + 30 + 2) << "track " << track << "\n" << show.output;
    }
}

// velmora, then xorriso (Rock Ridge names), then velmora: the last session shows all three
// sets; genisoimage -C/-M's session (burnt by cdrskin) after a velmora session, and velmora
// after it, likewise.
// The burns record their names as they are (--plain-names): genisoimage -M reads an earlier
// session's primary names (it finds no Rock Ridge in ours), so level-2 primary names would
// become the names its session lists.
TEST_F(Sessions, SessionsOfPeersAreImportedAndImportOurs) {
    ShellResult r = velmora("burn -d sim:" + shellWord(disc_) + " --plain-names --joliet --no-eject " + shellWord(file("ours 1.mp3", 30000)));
    ASSERT_EQ(0, r.status) << r.output;
    const std::string peer = dir_.file("peer");
    fs::create_directories(peer + "/Folder of Peer");
    fs::copy_file(file("from xorriso/Folder of Peer/Mixed Case.ogg", 20000), peer + "/Folder of Peer/Mixed Case.ogg");
    r = onDrive("xorriso -dev /dev/sr0 -map " + shellWord(peer) + " '/from xorriso' -commit");
    ASSERT_EQ(0, r.status) << r.output;
    r = velmora("burn -d sim:" + shellWord(disc_) + " --plain-names --joliet --no-eject " + shellWord(file("ours 2.mp3", 30000)));
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("keeping 2 files of earlier sessions")) << r.output;
    EXPECT_TRUE(r.has("Rock Ridge names")) << r.output;
    lastSessionHoldsExactlyTheExpectedFiles();

    // genisoimage builds the next session from the last one (-C its start and the next
    // writable address, -M the disc's data file), cdrskin burns it; then velmora again.
    const ShellResult show = velmora("sim show " + shellWord(disc_));
    const size_t nwa = show.output.find("next writable address: ");
    ASSERT_NE(std::string::npos, nwa);
    const std::string next = std::to_string(std::stoll(show.output.substr(nwa + 23)));
    const std::string genPeer = dir_.file("genpeer");
    fs::create_directories(genPeer);
    fs::copy_file(file("by genisoimage.txt", 5000), genPeer + "/by genisoimage.txt");
    const std::string image = dir_.file("gen.iso");
    r = runShell("genisoimage -quiet -J -R -C " + std::to_string(lastSessionStart()) + "," + next + " -M " +
                 shellWord(disc_) + " -o " + shellWord(image) + " " + shellWord(genPeer));
    ASSERT_EQ(0, r.status) << r.output;
    r = onDrive("cdrskin dev=/dev/sr0 -tao -multi " + shellWord(image));
    ASSERT_EQ(0, r.status) << r.output;
    r = velmora("burn -d sim:" + shellWord(disc_) + " --plain-names --joliet --no-eject " + shellWord(file("ours 3.mp3", 30000)));
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("keeping 4 files of earlier sessions (the session at block " + next + ", Joliet names)"))
        << r.output;
    lastSessionHoldsExactlyTheExpectedFiles();
}

// A last session that is not ISO 9660 (a raw data track) is refused with the reason, and
// --no-import burns a fresh tree onto the disc.
TEST_F(Sessions, ALastSessionThatIsNotIso9660IsRefusedAndNoImportBurns) {
    const std::string raw = dir_.file("raw.bin");
    {
        std::ofstream out(raw, std::ios::binary);
        out << std::string(300 * 2048, 'x');
    }
    ShellResult r = onDrive("cdrskin dev=/dev/sr0 -tao -multi -data " + shellWord(raw));
    ASSERT_EQ(0, r.status) << r.output;
    const std::string song = file("song.mp3", 5000);
    r = velmora("burn -d sim:" + shellWord(disc_) + " --joliet --no-eject " + shellWord(song));
    EXPECT_EQ(3, r.status) << r.output;
    EXPECT_TRUE(r.has("is not an ISO 9660 session: block 16 holds no volume descriptor")) << r.output;
    EXPECT_TRUE(r.has("--no-import")) << r.output;
    EXPECT_TRUE(velmora("sim show " + shellWord(disc_)).has("sessions:    1 closed")) << "nothing was written";
    r = velmora("burn -d sim:" + shellWord(disc_) + " --joliet --no-eject --no-import " + shellWord(song));
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_FALSE(r.has("keeping")) << r.output;
    lastSessionHoldsExactlyTheExpectedFiles();
}

// A folder burns as velmora image builds it: its nested folders, its hidden entries left out
// and listed with the same words; the session reads back as the image does.
TEST_F(Sessions, AFolderTreeBurnsAsTheImageBuildsIt) {
    const fs::path tree = dir_.path() / "Album";
    fs::create_directories(tree / "CD 1" / "Bonus");
    fs::create_directories(tree / ".cache");
    std::ofstream(tree / "cover.jpg") << "cover";
    std::ofstream(tree / "CD 1" / "01 Song.mp3") << "song one";
    std::ofstream(tree / "CD 1" / "Bonus" / "Demo.mp3") << "demo";
    std::ofstream(tree / ".hidden.mp3") << "hidden";
    std::ofstream(tree / ".cache" / "x") << "x";
    const ShellResult image = velmora("image --joliet -o " + shellWord(dir_.file("album.iso")) + " " + shellWord(tree.string()));
    ASSERT_EQ(0, image.status) << image.output;
    const ShellResult r = velmora("burn -d sim:" + shellWord(disc_) + " --joliet --no-eject " + shellWord(tree.string()));
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("burnt 3 files")) << r.output;
    for (const char* hidden : {"/.hidden.mp3: ", "/.cache: "}) {
        const std::string line = "left out " + (tree.string() + hidden);
        EXPECT_TRUE(image.has("velmora image: " + line)) << image.output;
        EXPECT_TRUE(r.has("velmora burn: " + line)) << r.output;
    }
    expected_ = {{"Album/cover.jpg", "cover"}, {"Album/CD 1/01 Song.mp3", "song one"}, {"Album/CD 1/Bonus/Demo.mp3", "demo"}};
    lastSessionHoldsExactlyTheExpectedFiles();
    EXPECT_EQ(runShell("bsdtar -tf " + shellWord(dir_.file("album.iso")) + " | sort").output,
              runShell("bsdtar -tf " + shellWord(disc_) + " | sort").output);
}

// 100,000 small files named on standard input burn in one session, and all of them read back.
TEST_F(Sessions, AHundredThousandFilesFromStandardInput) {
    const fs::path many = dir_.path() / "many";
    fs::create_directories(many);
    std::string list;
    for (int i = 0; i < 100000; ++i) {
        const std::string name = "s" + std::to_string(100000 + i) + ".txt";
        std::ofstream(many / name) << i;
        list += (many / name).string() + '\0';
    }
    std::ofstream(dir_.file("list")) << list;
    const ShellResult r = runShell(std::string(VELMORA_CLI) + " burn -d sim:" + shellWord(disc_) +
                                   " --no-eject -0 --files-from - < " + shellWord(dir_.file("list")));
    ASSERT_EQ(0, r.status) << r.output.substr(0, 2000);
    EXPECT_TRUE(r.has("burnt 100000 files")) << r.output.substr(0, 2000);
    std::string problem;
    const std::optional<ReadTree> read = readSession(disc_, 0, NameSet::Joliet, problem);
    ASSERT_TRUE(read) << problem;
    ASSERT_EQ(100000u, read->files.size());
    EXPECT_EQ("0", read->files.at("s100000.txt"));
    EXPECT_EQ("99999", read->files.at("s199999.txt"));
}

// An image burns as the session when it is built for the disc's next writable address:
// genisoimage's onto a blank disc, one of velmora image --for DRIVE onto the appendable disc
// (verified), and one built for another block is refused, saying how to build one.
TEST_F(Sessions, AnImageBurnsWhereItWasBuiltFor) {
    const std::string peer = dir_.file("peer");
    fs::create_directories(peer);
    fs::copy_file(file("first.mp3", 60000), peer + "/first.mp3");
    const std::string gen = dir_.file("gen.iso");
    ASSERT_EQ(0, runShell("genisoimage -quiet -J -R -o " + shellWord(gen) + " " + shellWord(peer)).status);
    ShellResult r = velmora("burn -d sim:" + shellWord(disc_) + " --no-eject --image " + shellWord(gen));
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("burnt the image " + gen)) << r.output;
    lastSessionHoldsExactlyTheExpectedFiles();

    const std::string song = file("second.mp3", 30000);
    const std::string elsewhere = dir_.file("elsewhere.iso");
    ASSERT_EQ(0, velmora("image -q -o " + shellWord(elsewhere) + " --start 5000 " + shellWord(song)).status);
    struct Case {
        std::string image;
        std::string says;
    };
    const std::string text = dir_.file("text.iso");
    std::ofstream(text) << std::string(40 * 2048, 't');
    for (const Case& c : std::vector<Case>{
             {elsewhere, "was built for a session at block 5000, but the next session of the CD-R in drive D starts at "
                         "block "},
             {text, "holds no ISO 9660 volume descriptor set at block 16"},
         }) {
        r = velmora("burn -d sim:" + shellWord(disc_) + " --no-eject --image " + shellWord(c.image));
        EXPECT_EQ(1, r.status) << r.output;
        EXPECT_TRUE(r.has(c.says)) << r.output;
    }
    EXPECT_TRUE(velmora("sim show " + shellWord(disc_)).has("sessions:    1 closed")) << "nothing was written";

    const std::string forDisc = dir_.file("for-disc.iso");
    r = velmora("image -q --joliet -o " + shellWord(forDisc) + " --for sim:" + shellWord(disc_) + " " + shellWord(song));
    ASSERT_EQ(0, r.status) << r.output;
    r = velmora("burn -d sim:" + shellWord(disc_) + " --no-eject --verify --image " + shellWord(forDisc));
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(r.has("verified: ")) << r.output;
    expected_.erase("first.mp3");  // the image holds its own file alone
    lastSessionHoldsExactlyTheExpectedFiles();
}

}  // namespace
}  // namespace velmora::testing
