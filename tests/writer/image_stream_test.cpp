// Streaming runs of blocks to a simulated recorder: which WRITE(10) commands go
// out for the sizes that matter, which reads are made and when, the progress
// values, what a file that changed length is sent as, and runs following each other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/bytes.h"
#include "common/failure.h"
#include "sim/command_log.h"
#include "sim/faults.h"
#include "tests/iso/support.h"
#include "sim/drive.h"
#include "sim_bridge/simulated_drives.h"
#include "tests/support/opcodes.h"
#include "tests/support/sim_discs.h"
#include "transport/cdrom.h"
#include "writer/data_track_page.h"
#include "writer/image_stream.h"
#include "tests/support/drive_of.h"

using velmora::testing::driveOf;

namespace fs = std::filesystem;
namespace sim = velmora::sim;
namespace platform = velmora::transport::platform;
using velmora::iso::BlockRun;
using velmora::writer::ImageStream;
using velmora::writer::StreamEnd;

namespace {

using namespace velmora::testing::opcodes;

// The attach and detach calls take the drive as a character, while the page model and the stream
// take it as a string, so this and kDrive must name the same letter.
constexpr char kLetter = 'I';
const std::string kDrive = "I";
constexpr int64_t kMiB = 1024 * 1024;

struct Write {
    int32_t lba;
    int32_t blocks;
    bool operator==(const Write&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Write& w) { return out << w.blocks << "@" << w.lba; }

// `count` commands of 20 blocks from `lba` on, then one of `rest` (none for 0: no WRITE of
// zero blocks reaches the drive).
std::vector<Write> runOf(int32_t lba, int count, int32_t rest) {
    std::vector<Write> w;
    for (int i = 0; i < count; ++i) w.push_back({lba + 20 * i, 20});
    if (rest > 0) w.push_back({lba + 20 * count, rest});
    return w;
}

std::vector<Write> operator+(std::vector<Write> a, const std::vector<Write>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The run of the local file `path` from image block `block`: `recorded` bytes of
// data (the file's length unless given), in whole blocks as the block source lays a file out.
BlockRun fileRun(const std::string& path, int32_t block, std::optional<int64_t> recorded = std::nullopt) {
    const int64_t bytes = recorded.value_or(int64_t(fs::file_size(path)));
    return {block, int32_t(velmora::iso::sectorsFor(bytes)), path, nullptr, bytes};
}

StreamEnd sendOne(ImageStream& stream, const BlockRun& run, int32_t& address) {
    return stream.send(std::span(&run, 1), address);
}

// A file that notes every read made of it.
class WatchedFile : public platform::ReadableFile {
public:
    // The callback runs before the wrapped read and on the thread that reads, so a callback that
    // blocks holds the read back. Anything it touches that the test thread also uses needs a lock.
    WatchedFile(std::unique_ptr<ReadableFile> file, std::function<void(int64_t)> onRead)
        : file_(std::move(file)), onRead_(std::move(onRead)) {}
    std::optional<size_t> readAt(int64_t offset, std::span<uint8_t> out) override {
        onRead_(offset);
        return file_->readAt(offset, out);
    }
    int64_t length() override { return file_->length(); }
    const std::string& problem() const override { return file_->problem(); }

private:
    std::unique_ptr<ReadableFile> file_;
    std::function<void(int64_t)> onRead_;
};

class Streaming : public ::testing::Test {
protected:
    void SetUp() override { insert(); }
    void TearDown() override { velmora::transport::sharedCDROM().detach(kLetter); }

    void insert(const std::string& faults = {}) {
        velmora::transport::sharedCDROM().detach(kLetter);
        drive_.reset();
        discs_ = std::make_unique<velmora::testing::SimDiscs>();
        sim::RecorderOptions options;
        options.clock = &clock_;
        options.faults = sim::parseFaultRules(faults);
        drive_ = sim::openDrive(discs_->make("d.disc"), options);
        velmora::sim_bridge::attachRecorder(velmora::transport::sharedCDROM(), kLetter, drive_);
        velmora::writer::clsWriterParams page;
        ASSERT_TRUE(page.GetData(*driveOf(kDrive)));
        velmora::writer::setDataTrackAtOnce(page, true);
        ASSERT_TRUE(page.SendData(*driveOf(kDrive)));
    }

    // The path comes from the current discs_, which insert() replaces, so a file has to be made
    // after the last insert() of its case.
    std::string file(const std::string& name, int64_t bytes) {
        const std::string path = discs_->path(name);
        velmora::iso::test::writeAll(path, velmora::iso::test::patternBytes(name, size_t(bytes)));
        return path;
    }

    ImageStream stream(int32_t totalSectors = 100000) {
        ImageStream::Settings s;
        s.drive = driveOf(kDrive).get();
        s.clock = &clock_;
        s.totalSectors = totalSectors;
        s.progress = [this](int16_t percent) { progress_.push_back(percent); };
        s.cancel = &cancel_;
        s.open = [this](const std::string& path) {
            platform::OpenedFile opened = platform::openForReading(path);
            if (opened.file)
                opened.file = std::make_unique<WatchedFile>(std::move(opened.file), [this](int64_t offset) {
                    std::lock_guard lock(readsMutex_);
                    reads_.push_back(offset);
                });
            return opened;
        };
        return ImageStream(std::move(s));
    }

    std::vector<Write> writes() const {
        std::vector<Write> w;
        for (const sim::LoggedCommand& c : drive_->log().withOpcode(kOpWrite10))
            w.push_back({int32_t(velmora::bytes::getBe32(&c.cdbBytes[2])), c.cdbBytes[7] << 8 | c.cdbBytes[8]});
        return w;
    }
    // The bytes of blocks [lba, lba + blocks) on the disc.
    std::string onDisc(int32_t lba, int32_t blocks) {
        // The disc file is indexed as 2048 bytes a block from address 0, so block 3 begins at byte
        // 6144.
        return velmora::iso::test::readAll(discs_->path("d.disc")).substr(size_t(lba) * 2048, size_t(blocks) * 2048);
    }

    velmora::FakeClock clock_;
    std::unique_ptr<velmora::testing::SimDiscs> discs_;
    std::shared_ptr<sim::Drive> drive_;
    std::vector<int16_t> progress_;
    std::mutex readsMutex_;
    std::vector<int64_t> reads_;
    std::atomic<bool> cancel_ = false;
};

}  // namespace

TEST_F(Streaming, CommandsReadsAndProgressBySize) {
    struct Case {
        const char* name;
        int64_t bytes;
        std::vector<Write> writes;
        size_t progressEvents;
        std::vector<int64_t> reads;
    };
    const std::vector<Case> cases = {
        {"5,000 bytes", 5000, {{0, 3}}, 0, {0}},
        {"empty", 0, {{0, 1}}, 0, {}},
        {"exactly 4 MiB", 4 * kMiB, runOf(0, 102, 8), 102, {0}},
        {"10 MiB", 10 * kMiB, runOf(0, 102, 8) + runOf(2048, 102, 8) + runOf(4096, 51, 4), 255,
         {0, 4 * kMiB, 8 * kMiB}},
        {"40,960 bytes", 40960, {{0, 20}}, 1, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        insert();
        progress_.clear();
        reads_.clear();
        const std::string path = file("f", c.bytes);
        ImageStream s = stream();
        int32_t address = 0;
        ASSERT_EQ(StreamEnd::Sent, sendOne(s, fileRun(path, 0), address));
        EXPECT_EQ(c.writes, writes());
        EXPECT_EQ(c.progressEvents, progress_.size());
        EXPECT_EQ(c.reads, reads_);
        const int32_t blocks = c.bytes == 0 ? 1 : int32_t((c.bytes + 2047) / 2048);
        EXPECT_EQ(blocks, address);
        // The data, then zeros to the end of its last block; an empty file's block
        // starts with one space, as in the image.
        std::string want = c.bytes == 0 ? " " : velmora::iso::test::readAll(path);
        want.resize(size_t(blocks) * 2048, '\0');
        EXPECT_TRUE(onDisc(0, blocks) == want);
        EXPECT_TRUE(s.changedFiles().empty());
    }
}

// The read of chunk k + 1 is under way while chunk k is written, and never
// more than one read at a time.
TEST_F(Streaming, NextChunkIsReadWhileTheCurrentOneIsWritten) {
    std::mutex m;
    std::condition_variable cv;
    bool thirdReadStarted = false, thirdReadDone = false, secondChunkWritten = false, sawOverlap = false;
    std::atomic<int> inFlight{0}, mostInFlight{0};

    // The drive, at the first write of the second chunk, waits for the third chunk's read to begin;
    // that read waits for the second chunk's last write.
    class Gate : public sim::Recorder {
    public:
        explicit Gate(std::function<void(int32_t)> onWrite, std::shared_ptr<sim::Drive> drive)
            : onWrite_(std::move(onWrite)), drive_(std::move(drive)) {}
        sim::ScsiOutcome execute(std::span<const uint8_t> cdb, sim::DataDirection d, std::span<uint8_t> data,
                                 uint32_t t) override {
            if (cdb[0] == kOpWrite10) onWrite_(int32_t(velmora::bytes::getBe32(&cdb[2])));
            return drive_->execute(cdb, d, data, t);
        }
        sim::CommandLog& log() override { return drive_->log(); }

    private:
        std::function<void(int32_t)> onWrite_;
        std::shared_ptr<sim::Drive> drive_;
    };
    auto gate = std::make_shared<Gate>(
        [&](int32_t lba) {
            std::unique_lock lock(m);
            if (lba == 2048)
                sawOverlap = cv.wait_for(lock, std::chrono::seconds(20), [&] { return thirdReadStarted; }) &&
                             !thirdReadDone;
            if (lba == 2048 + 2040) {
                secondChunkWritten = true;
                cv.notify_all();
            }
        },
        drive_);
    velmora::sim_bridge::attachRecorder(velmora::transport::sharedCDROM(), kLetter, gate);

    const std::string path = file("f", 10 * kMiB);
    ImageStream::Settings s;
    s.drive = driveOf(kDrive).get();
    s.clock = &clock_;
    s.totalSectors = 5120;
    s.open = [&](const std::string& p) {
        platform::OpenedFile opened = platform::openForReading(p);
        opened.file = std::make_unique<WatchedFile>(std::move(opened.file), [&](int64_t offset) {
            mostInFlight = std::max(mostInFlight.load(), ++inFlight);
            if (offset == 8 * kMiB) {
                std::unique_lock lock(m);
                thirdReadStarted = true;
                cv.notify_all();
                cv.wait_for(lock, std::chrono::seconds(20), [&] { return secondChunkWritten; });
                thirdReadDone = true;
            }
            --inFlight;
        });
        return opened;
    };
    ImageStream streamer(std::move(s));
    int32_t address = 0;
    ASSERT_EQ(StreamEnd::Sent, sendOne(streamer, fileRun(path, 0), address));
    EXPECT_TRUE(sawOverlap);
    EXPECT_EQ(1, mostInFlight.load());
    EXPECT_EQ(5120, address);
}

TEST_F(Streaming, ProgressRoundsHalvesToEven) {
    struct Case {
        int32_t address, start, total;
        int16_t percent;
    };
    for (const Case& c : {Case{20, 0, 800, 2}, Case{60, 0, 800, 8}, Case{1, 0, 200, 0}, Case{3, 0, 200, 2},
                          Case{120, 100, 46, 43}, Case{100, 100, 46, 0}, Case{800, 0, 800, 100}}) {
        EXPECT_EQ(c.percent, velmora::writer::progressPercent(c.address, c.start, c.total))
            << c.address << " of " << c.total << " from " << c.start;
    }
    // The commands at 20 and 60 of 800 blocks report 2.5 and 7.5 as 2 and 8.
    ImageStream s = stream(800);
    int32_t address = 0;
    ASSERT_EQ(StreamEnd::Sent, sendOne(s, fileRun(file("f", 81 * 2048), 0), address));
    EXPECT_EQ((std::vector<int16_t>{0, 2, 5, 8}), progress_);
}

// Runs follow each other block by block: held bytes as they are, then files,
// each from the block where the one before ended, in one stream whose commands
// run over the runs' ends.
TEST_F(Streaming, RunsFollowEachOtherBlockByBlock) {
    auto header = std::make_shared<const std::vector<uint8_t>>(100 * 2048, uint8_t(0xAB));
    const std::vector<BlockRun> runs = {{0, 100, {}, header, 100 * 2048}, fileRun(file("a", 5000), 100),
                                        fileRun(file("b", 5000), 103)};
    ImageStream s = stream();
    int32_t address = 0;
    ASSERT_EQ(StreamEnd::Sent, s.send(runs, address));
    EXPECT_EQ(106, address);
    EXPECT_EQ(runOf(0, 5, 6), writes());
    EXPECT_TRUE(onDisc(0, 100) == std::string(100 * 2048, '\xAB'));
    std::string a = velmora::iso::test::readAll(discs_->path("a"));
    a.resize(3 * 2048, '\0');
    EXPECT_TRUE(onDisc(100, 3) == a);
}

// A run placed elsewhere than where the stream stands is a fault of ours, not a burn to go on with.
TEST_F(Streaming, ARunThatDoesNotEndWhereItWasPlacedIsRefused) {
    const std::vector<BlockRun> runs = {fileRun(file("a", 5000), 0), fileRun(file("b", 5000), 5)};
    ImageStream s = stream();
    int32_t address = 0;
    try {
        s.send(runs, address);
        ADD_FAILURE() << "no failure raised";
    } catch (const velmora::Failure& f) {
        EXPECT_EQ(velmora::kInternalError, f.number());
    }
}

// A local file goes out as its recorded size whatever its length is now, and
// its block is completed as the image completes it.
TEST_F(Streaming, ChangedFilesGoOutAsTheirRecordedSize) {
    struct Case {
        const char* name;
        int64_t recorded, now;
    };
    for (const Case& c : {Case{"unchanged", 5000, 5000}, Case{"shorter", 5000, 3000}, Case{"longer", 5000, 9000},
                          Case{"no longer empty", 0, 100}, Case{"now empty", 3000, 0}}) {
        SCOPED_TRACE(c.name);
        insert();
        const std::string path = file("f", c.now);
        const int32_t blocks = int32_t(velmora::iso::sectorsFor(c.recorded));
        ImageStream s = stream();
        int32_t address = 0;
        ASSERT_EQ(StreamEnd::Sent, sendOne(s, fileRun(path, 0, c.recorded), address));
        EXPECT_EQ(blocks, address);
        EXPECT_EQ((c.recorded != c.now ? std::vector<std::string>{path} : std::vector<std::string>{}), s.changedFiles());
        std::string want = c.recorded == 0 ? " " : velmora::iso::test::readAll(path);
        want.resize(size_t(c.recorded == 0 ? 1 : c.recorded), '\0');
        want.resize(size_t(blocks) * 2048, '\0');
        EXPECT_TRUE(onDisc(0, blocks) == want);
    }
}

TEST_F(Streaming, CancelStopsAtTheEndOfTheChunk) {
    int32_t address = 0;
    const std::string path = file("f", 10 * kMiB);
    ImageStream::Settings settings;
    settings.drive = driveOf(kDrive).get();
    settings.clock = &clock_;
    settings.totalSectors = 5120;
    settings.cancel = &cancel_;
    settings.progress = [this](int16_t) { cancel_ = true; };
    ImageStream cancelled(std::move(settings));
    EXPECT_EQ(StreamEnd::Cancelled, sendOne(cancelled, fileRun(path, 0), address));
    EXPECT_EQ(2048, address);
}

TEST_F(Streaming, WriteAndOpenFailuresEndTheFile) {
    insert("write-error:block=2100");
    ImageStream s = stream();
    int32_t address = 0;
    EXPECT_EQ(StreamEnd::WriteFailed, sendOne(s, fileRun(file("f", 10 * kMiB), 0), address));
    EXPECT_EQ(2088, address);  // the write of blocks 2088-2107 failed
    EXPECT_EQ(StreamEnd::OpenFailed, sendOne(s, {2088, 1, discs_->path("absent"), nullptr, 0}, address));
    EXPECT_NE(std::string::npos, s.problem().find("absent")) << s.problem();
}

// A failure raised while a chunk is written (here by the host's progress handler)
// leaves the next chunk's read in flight: the stream waits for it before its file
// and buffers go. The read is held until the failure and ends a little later.
TEST_F(Streaming, AFailureRaisedWhileAReadIsInFlightWaitsForTheRead) {
    class HeldRead : public platform::ReadableFile {
    public:
        HeldRead(std::unique_ptr<ReadableFile> file, const std::atomic<bool>& raised, std::atomic<bool>& inFlight)
            : file_(std::move(file)), raised_(raised), inFlight_(inFlight) {}
        ~HeldRead() override { EXPECT_FALSE(inFlight_.load()) << "the file went while it was read"; }
        std::optional<size_t> readAt(int64_t offset, std::span<uint8_t> out) override {
            if (offset == 0) return file_->readAt(offset, out);
            inFlight_ = true;
            while (!raised_) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::optional<size_t> got = file_->readAt(offset, out);
            inFlight_ = false;
            return got;
        }
        int64_t length() override { return file_->length(); }
        const std::string& problem() const override { return file_->problem(); }

    private:
        std::unique_ptr<ReadableFile> file_;
        const std::atomic<bool>& raised_;
        std::atomic<bool>& inFlight_;
    };
    std::atomic<bool> raised{false}, inFlight{false};
    ImageStream::Settings s;
    s.drive = driveOf(kDrive).get();
    s.clock = &clock_;
    s.totalSectors = 5120;
    s.progress = [&](int16_t) {
        raised = true;
        throw std::runtime_error("the host's handler failed");
    };
    s.open = [&](const std::string& path) {
        platform::OpenedFile opened = platform::openForReading(path);
        opened.file = std::make_unique<HeldRead>(std::move(opened.file), raised, inFlight);
        return opened;
    };
    const std::string path = file("f", 10 * kMiB);
    {
        ImageStream stream(std::move(s));
        int32_t address = 0;
        EXPECT_THROW(sendOne(stream, fileRun(path, 0), address), std::runtime_error);
    }
    EXPECT_FALSE(inFlight.load());
}

namespace {

// The runs of `files` (name, bytes) laid out one after the other from block `block`.
std::vector<BlockRun> runsFrom(int32_t block, const std::vector<std::string>& paths) {
    std::vector<BlockRun> runs;
    for (const std::string& p : paths) {
        runs.push_back(fileRun(p, block));
        block = runs.back().end();
    }
    return runs;
}

// What the track holds for `run`: its file's bytes as they are now, cut or filled to the
// recorded size, then zeros to the end of its last block (an empty file's block starts with a space).
std::string trackBytes(const BlockRun& run) {
    std::string want = run.dataBytes == 0 ? " " : velmora::iso::test::readAll(run.localPath);
    want.resize(size_t(std::max<int64_t>(run.dataBytes, 1)), '\0');
    want.resize(size_t(run.bytes()), '\0');
    return want;
}

// A file whose reads fail as a disk error would, naming it.
class FailingFile : public platform::ReadableFile {
public:
    explicit FailingFile(std::string path) : problem_("cannot read " + path + ": Input/output error") {}
    std::optional<size_t> readAt(int64_t, std::span<uint8_t>) override { return std::nullopt; }
    int64_t length() override { return 0; }
    const std::string& problem() const override { return problem_; }

private:
    std::string problem_;
};

// A file that counts the files open: one more while it exists.
class CountedFile : public platform::ReadableFile {
public:
    CountedFile(std::unique_ptr<ReadableFile> file, std::atomic<int>& open) : file_(std::move(file)), open_(open) {
        ++open_;
    }
    ~CountedFile() override { --open_; }
    std::optional<size_t> readAt(int64_t offset, std::span<uint8_t> out) override { return file_->readAt(offset, out); }
    int64_t length() override { return file_->length(); }
    const std::string& problem() const override { return file_->problem(); }

private:
    std::unique_ptr<ReadableFile> file_;
    std::atomic<int>& open_;
};

}  // namespace

// Many small files, empty ones among them, go out in 20-block commands that run
// over the files' ends, the header's end included: progress follows the blocks
// sent whatever the files' sizes, and every file's bytes land at its blocks.
TEST_F(Streaming, SmallFilesAndTheHeaderShareTheirCommands) {
    auto header = std::make_shared<const std::vector<uint8_t>>(30 * 2048, uint8_t(0xCD));
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) {
        const int64_t sizes[] = {0, 1, 2048, 2049, 700};
        paths.push_back(file("f" + std::to_string(i), sizes[i % 5]));
    }
    std::vector<BlockRun> runs = {{0, 30, {}, header, 30 * 2048}};
    for (const BlockRun& r : runsFrom(30, paths)) runs.push_back(r);
    const int32_t total = runs.back().end();
    ImageStream s = stream(total);
    int32_t address = 0;
    ASSERT_EQ(StreamEnd::Sent, s.send(runs, address));
    ASSERT_EQ(total, address);
    EXPECT_EQ(runOf(0, total / 20, total % 20), writes());
    // The second command holds the header's last 10 blocks and the first files.
    EXPECT_EQ(size_t(total / 20), progress_.size());
    EXPECT_EQ(0, progress_.front());
    EXPECT_EQ(velmora::writer::progressPercent((total / 20 - 1) * 20, 0, total), progress_.back());
    EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
    EXPECT_TRUE(onDisc(0, 30) == std::string(30 * 2048, '\xCD'));
    for (size_t i = 1; i < runs.size(); ++i)
        ASSERT_TRUE(onDisc(runs[i].block, runs[i].blocks) == trackBytes(runs[i])) << runs[i].localPath;
    EXPECT_TRUE(s.changedFiles().empty());
    // One read per file with data, none for an empty one.
    EXPECT_EQ(size_t(300 - 60), reads_.size());
}

// A file read ahead that cannot be opened or read ends the stream with that
// failure, naming it, once every block before it went out; nothing of it or
// after it is sent, and every file the read-ahead opened is closed.
TEST_F(Streaming, AFailureInAFileReadAheadEndsTheStreamAfterWhatPrecedesIt) {
    struct Case {
        const char* name;
        int64_t firstBytes;  // the file before the failing one: within the first chunk, or past it
        StreamEnd end;
    };
    for (const Case& c : {Case{"read, first chunk", 5000, StreamEnd::ReadFailed},
                          Case{"read, second chunk", 5 * kMiB, StreamEnd::ReadFailed},
                          Case{"open, first chunk", 5000, StreamEnd::OpenFailed},
                          Case{"open, second chunk", 5 * kMiB + 1, StreamEnd::OpenFailed}}) {
        SCOPED_TRACE(c.name);
        insert();
        const std::string first = file("first", c.firstBytes);
        const std::string bad = file("bad", 3000);
        const std::string after = file("after", 3000);
        std::atomic<int> open{0};
        ImageStream::Settings settings;
        settings.drive = driveOf(kDrive).get();
        settings.clock = &clock_;
        settings.open = [&](const std::string& path) {
            platform::OpenedFile opened;
            if (path == bad && c.end == StreamEnd::OpenFailed) {
                opened.problem = "cannot open " + path + ": Permission denied";
                return opened;
            }
            opened = path == bad ? platform::OpenedFile{std::make_unique<FailingFile>(path), {}, 3000}
                                 : platform::openForReading(path);
            opened.file = std::make_unique<CountedFile>(std::move(opened.file), open);
            return opened;
        };
        ImageStream s(std::move(settings));
        const std::vector<BlockRun> runs = runsFrom(0, {first, bad, after});
        int32_t address = 0;
        EXPECT_EQ(c.end, s.send(runs, address));
        EXPECT_EQ(runs[0].blocks, address);
        EXPECT_NE(std::string::npos, s.problem().find(bad)) << s.problem();
        int32_t written = 0;
        for (const Write& w : writes()) written += w.blocks;
        EXPECT_EQ(runs[0].blocks, written);
        EXPECT_TRUE(onDisc(0, runs[0].blocks) == trackBytes(runs[0]));
        EXPECT_EQ(0, open.load());
    }
}

// A stop asked for with files read ahead ends the stream after the file being
// written when it came, inside the chunk; the files read ahead past it are closed
// and not sent.
TEST_F(Streaming, CancelWithFilesReadAheadStopsAfterTheFileBeingWritten) {
    std::vector<std::string> paths;
    for (int i = 0; i < 3000; ++i) paths.push_back(file("f" + std::to_string(i), 3000));  // 2 blocks each
    const std::vector<BlockRun> runs = runsFrom(0, paths);
    std::atomic<int> open{0};
    int writesSeen = 0;
    ImageStream::Settings settings;
    settings.drive = driveOf(kDrive).get();
    settings.clock = &clock_;
    settings.cancel = &cancel_;
    settings.progress = [&](int16_t) {
        if (++writesSeen == 10) cancel_ = true;
    };
    settings.open = [&](const std::string& path) {
        platform::OpenedFile opened = platform::openForReading(path);
        opened.file = std::make_unique<CountedFile>(std::move(opened.file), open);
        return opened;
    };
    ImageStream cancelled(std::move(settings));
    int32_t address = 0;
    EXPECT_EQ(StreamEnd::Cancelled, cancelled.send(runs, address));
    EXPECT_EQ(0, open.load());
    // The stop came with the tenth command, which ended file 99: the files after it
    // stay unsent although the chunk being written holds 1024 of them.
    EXPECT_EQ(200, address);  // 100 files whole
    EXPECT_EQ(runOf(0, 10, 0), writes());
    EXPECT_TRUE(onDisc(198, 2) == trackBytes(runs[99]));
}

// Files whose length is no longer the recorded one, packed in one chunk with
// others: each goes out as its recorded size, the files after it stay at their
// blocks, and the changed ones are named in order. A file that grew after it
// was opened is seen by its read.
TEST_F(Streaming, FilesThatChangedLengthAmongOthersKeepTheirPlace) {
    const std::string same = file("same", 5000), shorter = file("shorter", 5000), longer = file("longer", 5000),
                      grows = file("grows", 4096), last = file("last", 100);
    std::vector<BlockRun> runs = runsFrom(0, {same, shorter, longer, grows, last});
    velmora::iso::test::writeAll(shorter, velmora::iso::test::patternBytes("shorter", 1000));
    velmora::iso::test::writeAll(longer, velmora::iso::test::patternBytes("longer", 9000));
    ImageStream::Settings settings;
    settings.drive = driveOf(kDrive).get();
    settings.clock = &clock_;
    settings.open = [&](const std::string& path) {
        platform::OpenedFile opened = platform::openForReading(path);
        // Grows by a byte once measured, before it is read.
        if (path == grows) velmora::iso::test::writeAll(grows, velmora::iso::test::patternBytes("grows", 4097));
        return opened;
    };
    ImageStream s(std::move(settings));
    int32_t address = 0;
    ASSERT_EQ(StreamEnd::Sent, s.send(runs, address));
    EXPECT_EQ(runs.back().end(), address);
    EXPECT_EQ((std::vector<std::string>{shorter, longer, grows}), s.changedFiles());
    for (const BlockRun& r : runs) EXPECT_TRUE(onDisc(r.block, r.blocks) == trackBytes(r)) << r.localPath;
}
