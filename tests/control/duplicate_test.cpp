// One file list onto several simulated recorders at once: the discs read back by
// independent readers, each file read once for all drives, the shared ring within
// its bound, a drive that fails alone, the checks before anything is written, and a
// cancel that stops every drive. The shared reader on its own: a reader that falls
// behind the ring reads for itself and holds nobody up.
#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <fstream>
#include <iterator>
#include <numeric>

#include "burn/duplicate.h"
#include "burn/plan.h"
#include "burn/shared_reads.h"
#include "iso/iso9660_writer.h"
#include "sim/disc.h"
#include "sim/faults.h"
#include "sim_bridge/simulated_drives.h"
#include "tests/control/machine.h"
#include "tests/support/disc_reader.h"
#include "tests/support/drive_of.h"
#include "tests/support/shell.h"
#include "transport/cdrom.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using burn::DuplicateJob;
using burn::SharedReads;
using Result = DuplicateJob::Result;

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `bytes` bytes of a pattern that differs from file to file and from block to block.
std::string pattern(size_t bytes, int seed) {
    std::string s(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) s[i] = char((i * 131 + i / 2048 + size_t(seed) * 7) & 0xFF);
    return s;
}

ShellResult shell(const std::string& command) { return runShell(command); }
std::string velmora(const std::string& args) { return std::string(VELMORA_CLI) + " " + args; }

class Duplicate : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        for (const auto& [name, bytes] : std::vector<std::pair<std::string, size_t>>{
                 {"a.mp3", 3 * 1024 * 1024 + 5}, {"b.wma", 1200 * 1024 + 7}, {"c.txt", 700}}) {
            const fs::path path = dir_->path() / "files" / name;
            fs::create_directories(path.parent_path());
            contents_[name] = pattern(bytes, int(contents_.size()));
            std::ofstream(path, std::ios::binary) << contents_[name];
            files_.push_back(path.string());
        }
    }

    // The disc file of the recorder attached n-th (from 1) by attachWriter.
    std::string discFile(int n) const { return (dir_->path() / ("disc" + std::to_string(n))).string(); }

    // A CD-R holding one session that a peer wrote (genisoimage's image, burnt by cdrskin through the
    // SG_IO shim), left open for more, attached at `letter`.
    std::string attachAppendable(char letter) {
        const std::string disc = (dir_->path() / "appendable.disc").string();
        const fs::path first = dir_->path() / "first";
        fs::create_directories(first);
        std::ofstream(first / "older.txt") << "a session of another tool\n";
        const std::string image = (dir_->path() / "first.iso").string();
        ShellResult made = shell("genisoimage -quiet -V OLDER -o " + image + " " + first.string());
        if (made.status != 0) return {};
        EXPECT_EQ(0, shell(velmora("sim new " + disc)).status);
        ShellResult burnt = shell(velmora("sim run " + disc + " -- cdrskin -multi -tao " + image));
        EXPECT_EQ(0, burnt.status) << burnt.output;
        sim::RecorderOptions options;
        options.clock = &clock_;
        sim_bridge::attachRecorder(transport::sharedCDROM(), letter, sim::openDrive(disc, options));
        return disc;
    }

    DuplicateJob::Settings settings(std::vector<std::string> drives) {
        DuplicateJob::Settings s;
        s.drives = std::move(drives);
        s.inputs = files_;
        s.describe = [](iso::clsISO9660Writer& image) { image.setVolumeID("COPIES"); };
        s.clock = &clock_;
        s.eject = false;
        s.ring = {256 * 1024, 64};   // holds every file whole: no drive can fall behind it
        return s;
    }

    // The files as an independent reader finds them in the session at `start` of `disc`.
    void expectFilesAt(const std::string& disc, int64_t start) {
        std::string problem;
        const std::optional<ReadTree> tree = readSession(disc, start, NameSet::Primary, problem);
        ASSERT_TRUE(tree) << disc << ": " << problem;
        std::map<std::string, std::string> expected;
        for (const auto& [name, content] : contents_) expected[name] = content;
        std::map<std::string, std::string> found;
        for (const auto& [name, content] : tree->files) {
            std::string lower = name;
            for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            found[lower] = content;
        }
        EXPECT_TRUE(expected == found) << disc << " holds " << found.size() << " files";
    }

    void expectEachFileReadOnce(const SharedReads::Stats& reads) {
        ASSERT_EQ(files_.size(), reads.files.size());
        for (const std::string& file : files_) {
            EXPECT_EQ(1, reads.files.at(file).opens) << file;
            EXPECT_EQ(int64_t(fs::file_size(file)), reads.files.at(file).bytesRead) << file;
        }
    }

    std::map<std::string, std::string> contents_;
    std::vector<std::string> files_;
};

// A blank CD-R, a CD-RW, an appendable CD-R with a peer's session and a CD-R that fails at
// block 300: three discs read back with the files (the appendable one at its own track), the
// fourth fails alone and is named, and each file was opened and read once for all four.
TEST_F(Duplicate, ThreeDiscsReadBackAndTheFaultyOneFailsAlone) {
    attachWriter('E');
    attachWriter('F', discSpec(sim::MediumKind::CdRw));
    const std::string appendable = attachAppendable('G');
    if (appendable.empty()) GTEST_SKIP() << "genisoimage is not installed";
    attachWriter('H', {}, "write-error:block=300");

    std::vector<DuplicateJob::Event> failures;
    DuplicateJob job(settings({"E", "F", "G", "H"}), [&](const DuplicateJob::Event& e) {
        if (e.kind == DuplicateJob::EventKind::Failed) failures.push_back(e);
    });
    const DuplicateJob::Outcome outcome = job.run();

    ASSERT_FALSE(outcome.refused) << outcome.refusal;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Result::Succeeded, outcome.drives[i].result) << outcome.drives[i].letter << ": " << outcome.drives[i].problem;
    EXPECT_EQ(Result::Failed, outcome.drives[3].result);
    EXPECT_NE(std::string::npos, outcome.drives[3].problem.find("drive H")) << outcome.drives[3].problem;
    EXPECT_NE(std::string::npos, outcome.drives[3].problem.find("write error")) << outcome.drives[3].problem;
    ASSERT_EQ(1u, failures.size());
    EXPECT_EQ("H", failures[0].letter);
    EXPECT_FALSE(outcome.allSucceeded());

    expectFilesAt(discFile(1), 0);
    expectFilesAt(discFile(2), 0);
    const int32_t appendedAt = outcome.drives[2].startBlock;
    EXPECT_GT(appendedAt, 0) << "the appendable disc's session starts after the peer's";
    expectFilesAt(appendable, appendedAt);
    // Blanks that start at one block get one session: the same blocks, header and all.
    const int64_t bytes = int64_t(outcome.drives[0].blocks) * 2048;
    EXPECT_EQ(outcome.drives[0].blocks, outcome.drives[1].blocks);
    EXPECT_EQ(contentOf(discFile(1)).substr(0, size_t(bytes)), contentOf(discFile(2)).substr(0, size_t(bytes)));

    // A reader that goes by the disc's table of contents finds the new session, and the peer's before it.
    if (shell("command -v xorriso").status == 0) {
        const fs::path out = dir_->path() / "extracted";
        ShellResult read = shell(velmora("sim run " + appendable + " -- xorriso -indev /dev/sr0 -toc -osirrox on -extract / " +
                                         out.string()));
        ASSERT_EQ(0, read.status) << read.output;
        EXPECT_NE(std::string::npos, read.output.find("ISO session  :   1 ,         0 ,")) << read.output;
        const size_t second = read.output.find("ISO session  :   2 ,");
        ASSERT_NE(std::string::npos, second) << read.output;
        const std::string line = read.output.substr(second, read.output.find('\n', second) - second);
        EXPECT_NE(std::string::npos, line.find(" " + std::to_string(appendedAt) + " ,")) << line;
        EXPECT_EQ(contents_["a.mp3"], contentOf(out / "a.mp3"));
        EXPECT_EQ(contents_["c.txt"], contentOf(out / "c.txt"));
    }
    expectEachFileReadOnce(outcome.reads);
}

// A ring far smaller than the files: it never holds more than its bound, every drive still gets
// every byte right, and what a drive that fell behind read itself is all that was read twice.
TEST_F(Duplicate, TheRingStaysWithinItsBoundForFourDrives) {
    for (char letter : {'E', 'F', 'G', 'H'}) attachWriter(letter);
    DuplicateJob::Settings s = settings({"E", "F", "G", "H"});
    s.ring = {64 * 1024, 4};
    DuplicateJob job(std::move(s), {});
    const DuplicateJob::Outcome outcome = job.run();
    ASSERT_TRUE(outcome.allSucceeded()) << outcome.refusal;

    EXPECT_EQ(int64_t(64 * 1024) * (4 + 4), outcome.ringBoundBytes);
    EXPECT_LE(outcome.reads.peakHeldBytes, outcome.ringBoundBytes);
    EXPECT_GT(outcome.reads.peakHeldBytes, 0);
    int64_t read = 0, files = 0;
    for (const auto& [path, r] : outcome.reads.files) read += r.bytesRead;
    for (const std::string& f : files_) files += int64_t(fs::file_size(f));
    const int64_t own = std::accumulate(outcome.reads.ownBytes.begin(), outcome.reads.ownBytes.end(), int64_t(0));
    EXPECT_EQ(files + own, read);
    for (int n = 1; n <= 4; ++n) expectFilesAt(discFile(n), 0);
}

// A drive that fails the checks (a closed disc) refuses the whole run before anything is written,
// or is left out with skipUnready while the others burn.
class DuplicateUnready : public Duplicate, public ::testing::WithParamInterface<bool> {};

TEST_P(DuplicateUnready, RefusesTheRunOrIsLeftOut) {
    const bool skip = GetParam();
    attachWriter('E');
    attachWriter('F', {}, {}, [](sim::DiscState& s) { oneSession(s, true); });
    attachWriter('G');
    DuplicateJob::Settings s = settings({"E", "F", "G"});
    s.skipUnready = skip;
    std::vector<std::string> leftOut;
    DuplicateJob job(std::move(s), [&](const DuplicateJob::Event& e) {
        if (e.kind == DuplicateJob::EventKind::LeftOut) leftOut.push_back(e.letter);
    });
    const DuplicateJob::Outcome outcome = job.run();
    EXPECT_EQ(Result::LeftOut, outcome.drives[1].result);
    EXPECT_NE(std::string::npos, outcome.drives[1].problem.find("F")) << outcome.drives[1].problem;
    if (!skip) {
        EXPECT_TRUE(outcome.refused);
        EXPECT_NE(std::string::npos, outcome.refusal.find(outcome.drives[1].problem)) << outcome.refusal;
        EXPECT_TRUE(leftOut.empty());
        for (int n : {1, 3}) EXPECT_TRUE(sim::loadDiscState(discFile(n)).tracks.empty()) << "disc " << n << " was written";
        return;
    }
    EXPECT_FALSE(outcome.refused);
    EXPECT_EQ(std::vector<std::string>{"F"}, leftOut);
    EXPECT_EQ(Result::Succeeded, outcome.drives[0].result) << outcome.drives[0].problem;
    EXPECT_EQ(Result::Succeeded, outcome.drives[2].result) << outcome.drives[2].problem;
    expectFilesAt(discFile(3), 0);
    expectEachFileReadOnce(outcome.reads);
}

INSTANTIATE_TEST_SUITE_P(SkipOrRefuse, DuplicateUnready, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "skipUnready" : "refused"; });

// Cancel as the first drive starts writing: every drive stops, each as a single burn does, and no
// disc is left with a session open.
TEST_F(Duplicate, CancelStopsEveryDrive) {
    for (char letter : {'E', 'F', 'G'}) attachWriter(letter);
    DuplicateJob* running = nullptr;
    DuplicateJob job(settings({"E", "F", "G"}), [&](const DuplicateJob::Event& e) {
        if (e.kind == DuplicateJob::EventKind::StartWriting) running->cancel();
    });
    running = &job;
    const DuplicateJob::Outcome outcome = job.run();
    ASSERT_FALSE(outcome.refused) << outcome.refusal;
    for (const DuplicateJob::DriveOutcome& d : outcome.drives) {
        EXPECT_EQ(Result::Stopped, d.result) << d.letter << ": " << d.problem;
        iso::clsISO9660Writer image;
        image.AddFile(files_[2], "\\");
        EXPECT_FALSE(burn::planBurn(*driveOf(d.letter), image, clock_).plan.sessionLeftOpen) << d.letter;
    }
}

class SharedReadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() / ("velmora-shared-reads-" + std::to_string(::getpid()));
        content_ = pattern(10 * 4096 + 5, 3);
        std::ofstream(path_, std::ios::binary) << content_;
    }
    void TearDown() override { fs::remove(path_); }

    // Reads the whole file through `file` in pieces that straddle the chunks.
    static std::string readAll(transport::platform::ReadableFile& file) {
        std::string out;
        std::vector<uint8_t> piece(3000);
        for (int64_t at = 0;;) {
            const std::optional<size_t> n = file.readAt(at, piece);
            EXPECT_TRUE(n) << file.problem();
            if (!n || *n == 0) break;
            out.append(reinterpret_cast<const char*>(piece.data()), *n);
            at += int64_t(*n);
        }
        return out;
    }

    fs::path path_;
    std::string content_;
};

// Two readers in step share every chunk: one open, one read of each byte. A reader that starts
// only after the other read the whole file (far beyond the ring) reads for itself: the leader
// never waited for it (this runs on one thread), and its own reads are counted.
TEST_F(SharedReadsTest, ReadersInStepShareAndALaggardReadsForItself) {
    {
        SharedReads shared(2, {4096, 2});
        auto a = shared.opener(0)(path_.string()), b = shared.opener(1)(path_.string());
        ASSERT_TRUE(a.file && b.file);
        std::vector<uint8_t> pa(3000), pb(3000);
        std::string ra, rb;
        for (int64_t at = 0; at < int64_t(content_.size()); at += 3000) {
            ra.append(reinterpret_cast<const char*>(pa.data()), a.file->readAt(at, pa).value_or(0));
            rb.append(reinterpret_cast<const char*>(pb.data()), b.file->readAt(at, pb).value_or(0));
        }
        EXPECT_EQ(content_, ra);
        EXPECT_EQ(content_, rb);
        const SharedReads::Stats stats = shared.stats();
        EXPECT_EQ(1, stats.files.at(path_.string()).opens);
        EXPECT_EQ(int64_t(content_.size()), stats.files.at(path_.string()).bytesRead);
        EXPECT_EQ((std::vector<int64_t>{0, 0}), stats.ownBytes);
    }
    {
        SharedReads shared(2, {4096, 2});
        auto leader = shared.opener(0)(path_.string());
        EXPECT_EQ(content_, readAll(*leader.file));
        auto laggard = shared.opener(1)(path_.string());
        EXPECT_EQ(content_, readAll(*laggard.file));
        const SharedReads::Stats stats = shared.stats();
        EXPECT_EQ(2, stats.files.at(path_.string()).opens) << "the shared handle and the laggard's own";
        EXPECT_EQ(0, stats.ownBytes[0]);
        EXPECT_GE(stats.ownBytes[1], int64_t(content_.size()) - 2 * 4096) << "all but what the ring still held";
        EXPECT_EQ(int64_t(content_.size()) + stats.ownBytes[1], stats.files.at(path_.string()).bytesRead);
        EXPECT_LE(stats.peakHeldBytes, shared.boundBytes());
    }
}

// A reader that left (its burn ended) holds nothing back: chunks go as soon as the others passed.
TEST_F(SharedReadsTest, AReaderThatLeftKeepsNoChunks) {
    SharedReads shared(2, {4096, 100});
    shared.leave(1);
    auto a = shared.opener(0)(path_.string());
    EXPECT_EQ(content_, readAll(*a.file));
    // Reader 1, had it not left, would have kept every chunk (the whole file) for itself.
    EXPECT_LE(shared.stats().peakHeldBytes, 2 * 4096) << "each chunk went once the only reader passed it";
}

TEST_F(SharedReadsTest, AMissingFileIsNamedToEveryReader) {
    SharedReads shared(2, {});
    const std::string missing = (path_.string() + ".gone");
    for (size_t reader : {0u, 1u}) {
        auto opened = shared.opener(reader)(missing);
        EXPECT_FALSE(opened.file);
        EXPECT_NE(std::string::npos, opened.problem.find(missing)) << opened.problem;
    }
}

}  // namespace
}  // namespace velmora::testing
