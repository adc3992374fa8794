// Burns that succeed, on simulated recorders: every disc is then read by
// independent ISO readers from the disc's data file, every file with its size
// and its bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/bytes.h"
#include "mmc/device_control.h"
#include "sim/command_log.h"
#include "tests/iso/support.h"
#include "tests/support/opcodes.h"
#include "tests/writer/burn_fixture.h"
#include "tests/support/drive_of.h"

using velmora::testing::driveOf;

namespace fs = std::filesystem;
namespace sim = velmora::sim;
namespace writer = velmora::writer;
using velmora::testing::BurnTest;
using velmora::testing::expectSessionHolds;
using velmora::testing::kWriterDrive;

namespace {

using namespace velmora::testing::opcodes;

// The write parameters page the writer sent: the last MODE SELECT before the first WRITE.
std::vector<uint8_t> pageSent(const sim::CommandLog& log) {
    std::vector<uint8_t> page;
    for (const sim::LoggedCommand& c : log.entries()) {
        if (c.opcode() == kOpWrite10) break;
        if (c.opcode() == kOpModeSelect10 && c.good() && c.data.size() > 8) page.assign(c.data.begin() + 8, c.data.end());
    }
    return page;
}

int32_t blocksWritten(const std::vector<sim::LoggedCommand>& writes) {
    int32_t blocks = 0;
    for (const sim::LoggedCommand& w : writes) blocks += w.cdbBytes[7] << 8 | w.cdbBytes[8];
    return blocks;
}

class Burns : public BurnTest {
protected:
    // A few files of the sizes that matter: under a block, empty, exactly a block, several chunks.
    void addTypicalFiles() {
        localFile("track01.mp3", 5000);
        localFile("empty.wma", 0);
        localFile("block.mp3", 2048);
        localFile("long.mp3", 9 * 1024 * 1024 + 77);
    }
};

}  // namespace

TEST_F(Burns, BlankCdrHoldsEveryFileAndTheDiscStaysAppendable) {
    insert();
    addTypicalFiles();
    ASSERT_EQ(writer::kResultSuccess, burn());

    const std::vector<std::string> e = events();
    ASSERT_GE(e.size(), 6u);
    EXPECT_EQ((std::vector<std::string>{"CheckForFiles", "ISOProgress", "StartWriting", "WriteProgress 0"}),
              std::vector<std::string>(e.begin(), e.begin() + 4));
    EXPECT_EQ((std::vector<std::string>{"WriteProgress 100", "ClosingSession", "Finished"}),
              std::vector<std::string>(e.end() - 3, e.end()));
    const std::vector<int16_t> p = progress();
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));

    // Track at once, Mode 1 data, underrun protection, room for another session, no test write.
    const std::vector<uint8_t> page = pageSent(drive_->log());
    ASSERT_GE(page.size(), 16u);
    EXPECT_EQ(0x41, page[2]);
    EXPECT_EQ(0xC4, page[3]);
    EXPECT_EQ(0x08, page[4]);
    EXPECT_EQ(0, page[8]);
    EXPECT_EQ(150, page[14] << 8 | page[15]);

    const sim::DiscState& s = drive_->disc();
    ASSERT_EQ(1, s.closedSessions());
    EXPECT_FALSE(s.finalized);
    EXPECT_EQ(3, s.sessions[0].multiSession);
    EXPECT_EQ(0, s.tracks[0].start);
    EXPECT_FALSE(drive_->locked());
    EXPECT_TRUE(s.trayOpen);  // ejected, as by default
    EXPECT_TRUE(tempEntries().empty());  // the header file and its folder are gone
    EXPECT_TRUE(writer_->ChangedFiles().empty());
    release();
    expectSessionHolds(disc_, 0, files_);
}

// A drive without underrun protection refuses a page that asks for it: it is not asked
// (a drive with it is, see above), and the burn succeeds.
TEST_F(Burns, UnderrunProtectionIsNotAskedOfADriveWithoutIt) {
    insert({}, "no-underrun-protection");
    localFile("track01.mp3", 70000);
    ASSERT_EQ(writer::kResultSuccess, burn());
    const std::vector<uint8_t> page = pageSent(drive_->log());
    ASSERT_GE(page.size(), 3u);
    EXPECT_EQ(0x01, page[2]);   // track at once, no BUFE
    EXPECT_EQ(1, drive_->disc().closedSessions());
    release();
    expectSessionHolds(disc_, 0, files_);
}

TEST_F(Burns, CdrwClosedForGood) {
    sim::DiscSpec rw;
    rw.kind = sim::MediumKind::CdRw;
    insert(rw);
    localFile("a.mp3", 300000);
    localFile("b.mp3", 4 * 1024 * 1024);
    writer_->NextSessionAllowed(false);
    writer_->EjectAfterWrite(false);
    ASSERT_EQ(writer::kResultSuccess, burn());
    EXPECT_EQ(0x04, pageSent(drive_->log())[3]);
    EXPECT_TRUE(drive_->disc().finalized);
    EXPECT_FALSE(drive_->disc().trayOpen);
    EXPECT_EQ(0u, count(kOpStartStopUnit));
    release();
    expectSessionHolds(disc_, 0, files_);
}

TEST_F(Burns, SecondSessionIsReadAtItsOwnStart) {
    insert();
    localFile("first.mp3", 700000);
    writer_->EjectAfterWrite(false);
    ASSERT_EQ(writer::kResultSuccess, burn());
    const std::vector<velmora::testing::DiscFile> first = files_;
    const sim::TrackRecord firstTrack = drive_->disc().tracks.at(0);

    // A second burn of other files on the same disc, in a drive opened afresh.
    reopen();
    image_->ClearDirsFiles();
    files_.clear();
    localFile("second.mp3", 123456);
    localFile("third.wma", 0);
    ASSERT_EQ(writer::kResultSuccess, burn());
    const sim::DiscState s = drive_->disc();
    ASSERT_EQ(2, s.closedSessions());
    ASSERT_EQ(2u, s.tracks.size());
    // After the first session's track: its lead-out (6750 blocks), the second
    // lead-in (4500) and the new track's pre-gap (150).
    const int32_t start = firstTrack.start + firstTrack.size + 6750 + 4500 + 150;
    EXPECT_EQ(start, s.tracks[1].start);
    const sim::LoggedCommand firstWrite = commands(kOpWrite10).front();
    EXPECT_EQ(uint32_t(start), velmora::bytes::getBe32(&firstWrite.cdbBytes[2]));
    release();
    expectSessionHolds(disc_, 0, first);
    expectSessionHolds(disc_, start, files_);
}

TEST_F(Burns, TestModeRecordsNothing) {
    insert();
    addTypicalFiles();
    writer_->TestMode(true);
    ASSERT_EQ(writer::kResultSuccess, burn());
    const std::vector<std::string> e = events();
    EXPECT_EQ(std::find(e.begin(), e.end(), "ClosingSession"), e.end());
    EXPECT_EQ((std::vector<std::string>{"WriteProgress 100", "Finished"}), std::vector<std::string>(e.end() - 2, e.end()));
    EXPECT_EQ(0x51, pageSent(drive_->log())[2]);  // the test write bit
    EXPECT_EQ(1u, count(kOpSynchronizeCache));
    EXPECT_EQ(0u, count(kOpCloseTrackSession));
    EXPECT_GT(count(kOpWrite10), 0u);
    EXPECT_TRUE(drive_->disc().blank());
    release();
    EXPECT_EQ(0u, fs::file_size(disc_));
}

// A whole image is deleted after the burn unless the host asks to keep it, and then it is kept
// where the host said, for the owner only. Nothing is left in TMPDIR either way.
TEST_F(Burns, WholeImageIsSentAndKeptOwnerOnly) {
    insert();
    addTypicalFiles();
    writer_->OnTheFly(false);
    writer_->EjectAfterWrite(false);
    ASSERT_EQ(writer::kResultSuccess, burn());
    EXPECT_EQ("", writer_->ImagePath()) << "not asked to keep it";
    EXPECT_TRUE(tempEntries().empty());

    reopen();
    velmora::mmc::LoadMedium(*driveOf(kWriterDrive));
    const std::string kept = (dir_ / "kept.iso").string();
    writer_->KeepImageAt(kept);
    ASSERT_EQ(writer::kResultSuccess, burn());
    EXPECT_EQ(kept, writer_->ImagePath());
    EXPECT_TRUE(tempEntries().empty());
    struct stat st {};
    ASSERT_EQ(0, ::lstat(kept.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    const int64_t imageBlocks = int64_t(fs::file_size(kept)) / 2048;
    EXPECT_EQ(imageBlocks, blocksWritten(commands(kOpWrite10)));

    // A third burn replaces the image it kept: an ordinary file.
    reopen();
    velmora::mmc::LoadMedium(*driveOf(kWriterDrive));
    localFile("later.mp3", 4096);
    ASSERT_EQ(writer::kResultSuccess, burn());
    EXPECT_EQ(kept, writer_->ImagePath());
    EXPECT_GT(int64_t(fs::file_size(kept)) / 2048, imageBlocks);
    release();
}

TEST_F(Burns, ALinkInTheImagesPlaceIsNeitherFollowedNorReplaced) {
    insert();
    localFile("a.mp3", 5000);
    const std::string victim = (dir_ / "victim").string();
    velmora::iso::test::writeAll(victim, "keep me");
    const std::string asked = (dir_ / "kept.iso").string();
    fs::create_symlink(victim, asked);
    writer_->OnTheFly(false);
    writer_->KeepImageAt(asked);
    ASSERT_EQ(writer::kResultSuccess, burn());
    EXPECT_EQ("keep me", velmora::iso::test::readAll(victim));
    EXPECT_TRUE(fs::is_symlink(asked));
    // The image stays in the burn's private folder, and the writer says where.
    EXPECT_NE(asked, writer_->ImagePath());
    EXPECT_TRUE(fs::is_regular_file(writer_->ImagePath()));
    EXPECT_EQ(fs::perms::owner_all,
              fs::status(fs::path(writer_->ImagePath()).parent_path()).permissions() & fs::perms::all);
}

TEST_F(Burns, OnTheFlyHeaderFileIsPrivateWhileItExists) {
    insert();
    localFile("a.mp3", 5000);
    std::string header;
    fs::perms folder{}, file{};
    writer_->events.StartWriting = [&] {
        for (const auto& entry : fs::recursive_directory_iterator(tempDir_))
            if (entry.path().filename() == "temp.iso") header = entry.path().string();
        ASSERT_FALSE(header.empty());
        folder = fs::symlink_status(fs::path(header).parent_path()).permissions() & fs::perms::all;
        file = fs::symlink_status(header).permissions() & fs::perms::all;
    };
    ASSERT_EQ(writer::kResultSuccess, burn());
    EXPECT_EQ(fs::perms::owner_all, folder);
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, file);
    // The folder says which process made it, so that a later burn can tell whether it was left behind.
    const std::string ours = "velmora-burn-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(fs::path(header).parent_path().filename().string().starts_with(ours)) << header;
    EXPECT_FALSE(fs::exists(header));
    EXPECT_TRUE(tempEntries().empty());
}

// A burn that was killed leaves its work folder; the next burn removes the folders
// of processes that have ended, and nothing else: not a running process's, not
// another program's, not what a link in one points to.
TEST_F(Burns, WorkFoldersOfEndedProcessesAreRemovedByTheNextBurn) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(child, ::waitpid(child, nullptr, 0));  // reaped: no process has this id now
    const std::string ended = "velmora-burn-" + std::to_string(child) + "-Ab12Cd";
    const std::string running = "velmora-burn-" + std::to_string(::getpid()) + "-Ab12Cd";
    const fs::path outside = dir_ / "outside";
    fs::create_directories(outside / "folder");
    velmora::iso::test::writeAll((outside / "victim").string(), "keep me");
    velmora::iso::test::writeAll((outside / "folder/inside").string(), "keep me too");
    const std::string unnumbered = "velmora-burn-Ab12Cd", otherProgram = "velmora-sim-" + std::to_string(child) + "-Ab12Cd";
    for (const std::string& name : {ended, running, unnumbered, otherProgram}) {
        fs::create_directory(tempDir_ + name);
        velmora::iso::test::writeAll(tempDir_ + name + "/temp.iso", std::string(4096, 'x'));
    }
    fs::create_symlink(outside / "victim", tempDir_ + ended + "/link");
    const std::string linkedFolder = "velmora-burn-" + std::to_string(child) + "-Linked";
    fs::create_directory_symlink(outside / "folder", tempDir_ + linkedFolder);

    insert();
    localFile("a.mp3", 5000);
    ASSERT_EQ(writer::kResultSuccess, burn());
    EXPECT_FALSE(fs::exists(fs::symlink_status(tempDir_ + ended))) << "the folder of the ended process";
    for (const std::string& kept : {running, unnumbered, otherProgram})
        EXPECT_TRUE(fs::is_regular_file(tempDir_ + kept + "/temp.iso")) << kept;
    EXPECT_TRUE(fs::is_symlink(tempDir_ + linkedFolder)) << "a link is not a folder of ours";
    EXPECT_EQ("keep me", velmora::iso::test::readAll((outside / "victim").string()));
    EXPECT_EQ("keep me too", velmora::iso::test::readAll((outside / "folder/inside").string()));
}

TEST_F(Burns, CancelInTheMiddleClosesAndEjects) {
    insert();
    localFile("a.mp3", 10 * 1024 * 1024);
    localFile("b.mp3", 10 * 1024 * 1024);
    writer_->EjectAfterWrite(false);
    writer_->bCancel = true;  // set before writing starts: no effect
    int progressEvents = 0;
    writer_->events.WriteProgress = [&](int16_t percent) {
        if (++progressEvents == 200) writer_->bCancel = true;
        log_.push_back("WriteProgress " + std::to_string(percent));
    };
    ASSERT_EQ(writer::kResultSuccess, burn());
    // The 200th 20-block write lies in the second 4 MiB chunk of the stream (the
    // first holds the header and the start of a.mp3): that chunk is finished, then
    // nothing more is sent.
    EXPECT_EQ(2 * 2048, blocksWritten(commands(kOpWrite10)));
    // The progress stops where the sending did, and the writer names what the session holds whole.
    const std::vector<std::string> e = events();
    EXPECT_EQ((std::vector<std::string>{"WriteProgress 40", "ClosingSession", "Finished"}),
              std::vector<std::string>(e.end() - 3, e.end()));
    EXPECT_TRUE(writer_->Stopped());
    EXPECT_TRUE(writer_->SentFiles().empty());
    EXPECT_EQ(2u, writer_->UnsentFiles().size()) << "a.mp3 was cut, b.mp3 not sent";
    EXPECT_EQ(1, drive_->disc().closedSessions());
    EXPECT_TRUE(drive_->disc().trayOpen);  // ejected although EjectAfterWrite is off
    EXPECT_FALSE(drive_->locked());
}

// The first block at which two tracks differ, or -1 when they are the same bytes.
int64_t firstDifferentBlock(const std::string& a, const std::string& b) {
    const auto [at, other] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (at == a.end() && other == b.end()) return -1;
    return int64_t(at - a.begin()) / 2048;
}

// On the fly or from a whole image, the same files give the same track, and it
// is the image CreateISO writes for a track at the same block: the empty file's
// block included (one space, then zeros), and the files read back as they are.
TEST_F(Burns, OnTheFlyAndWholeImageTracksAreTheImageOfTheSameFiles) {
    struct Case {
        const char* name;
        bool secondSession;  // after a first session of other files, so the track starts past block 0
        bool joliet;
    };
    // A first session of its own, burnt as any other.
    auto burnFirstSession = [this] {
        auto first = std::make_shared<velmora::iso::clsISO9660Writer>();
        first->setTimeSource(velmora::iso::test::fixedTime);
        ASSERT_TRUE(first->AddFile(localFile("first.mp3", 300000, false), "\\"));
        writer_->ISOClass(first);
        writer_->OnTheFly(true);
        ASSERT_EQ(writer::kResultSuccess, burn());
        writer_->ISOClass(image_);
    };
    writer_->EjectAfterWrite(false);
    for (const Case& c : {Case{"blank CD-R", false, false}, Case{"second session with Joliet", true, true}}) {
        SCOPED_TRACE(c.name);
        image_->ClearDirsFiles();
        files_.clear();
        image_->setJoliet(c.joliet);
        localFile("empty.wma", 0);
        localFile("block.mp3", 2048);
        localFile("block_and_a_byte.mp3", 2049);
        localFile("long.mp3", 4 * 1024 * 1024 + 3000);  // two chunks
        localFile("track01.mp3", 5000);

        std::vector<std::string> tracks;
        std::vector<int32_t> starts;
        for (bool onTheFly : {true, false}) {
            SCOPED_TRACE(onTheFly ? "on the fly" : "whole image");
            insert();
            if (c.secondSession) burnFirstSession();
            writer_->OnTheFly(onTheFly);
            ASSERT_EQ(writer::kResultSuccess, burn());
            const int32_t start = writer_->StartLBA();
            EXPECT_EQ(start, drive_->disc().tracks.back().start);
            EXPECT_EQ(writer_->TotalSectors(), drive_->disc().tracks.back().size - 2);  // less the two run-out blocks
            starts.push_back(start);
            release();
            tracks.push_back(velmora::iso::test::readAll(disc_).substr(size_t(start) * 2048,
                                                                       size_t(writer_->TotalSectors()) * 2048));
            EXPECT_EQ(size_t(writer_->TotalSectors()) * 2048, tracks.back().size());
            expectSessionHolds(disc_, start, files_);
        }
        ASSERT_EQ(starts[0], starts[1]);
        EXPECT_EQ(c.secondSession, starts[0] > 0);
        EXPECT_EQ(-1, firstDifferentBlock(tracks[0], tracks[1])) << "on the fly against whole image";

        const std::string imagePath = (dir_ / "same-start.iso").string();
        image_->setImageStart(starts[0]);
        ASSERT_TRUE(image_->CreateISO(imagePath, false));
        image_->setImageStart(0);
        EXPECT_EQ(-1, firstDifferentBlock(tracks[0], velmora::iso::test::readAll(imagePath))) << "track against image";

        const size_t empty = size_t(std::stoi(image_->GetFileDetailByPath("\\empty.wma", 5))) * 2048;
        EXPECT_TRUE(tracks[0].substr(empty, 2048) == " " + std::string(2047, '\0'));
    }
}

// The whole event sequence of a small burn, progress folded: each stage's event once, in order.
TEST_F(Burns, EventsOfASmallBurnInOrder) {
    insert();
    localFile("a.mp3", 5000);
    localFile("b.mp3", 100000);
    ASSERT_EQ(writer::kResultSuccess, burn());
    std::vector<std::string> folded;
    for (const std::string& e : events()) {
        const std::string name = e.substr(0, e.find(' '));
        if (e != "WriteProgress 100" && !folded.empty() && folded.back() == name) continue;
        folded.push_back(e == "WriteProgress 100" ? e : name);
    }
    EXPECT_EQ((std::vector<std::string>{"CheckForFiles", "ISOProgress", "StartWriting", "WriteProgress",
                                        "WriteProgress 100", "ClosingSession", "Finished"}),
              folded);
    // Progress: the share of the burn already sent when each 20-block write started.
    const std::vector<int16_t> p = progress();
    EXPECT_EQ(0, p.front());
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_LT(p[p.size() - 2], 100);
}
