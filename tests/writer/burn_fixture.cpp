/*
 * Builds burns on a simulated recorder and checks the discs they leave. SetUp prepares an image
 * and a writer that shares it; insert or insertEdited then makes a disc file, and reopen opens a
 * drive on it and attaches it to the shared transport, through which burn reaches it. The writer's
 * callbacks append to log_, which events and progress read back. A test releases the drive before
 * expectSessionHolds, which runs external ISO readers on the disc file and compares their listings
 * and extracted bytes with the wanted files.
 */
#include "tests/writer/burn_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "sim/faults.h"
#include "sim_bridge/simulated_drives.h"
#include "tests/support/sim_discs.h"
#include "tests/iso/support.h"
#include "transport/cdrom.h"
#include "tests/support/drive_of.h"

namespace fs = std::filesystem;

namespace velmora::testing {

using iso::test::readAll;
using iso::test::run;
using iso::test::shellQuoted;

// Leaves drive_ empty: a test calls insert or insertEdited before it uses the recorder, since
// count and commands dereference drive_ without a check. The writer gets the same image_ object
// that localFile adds to, so files added later are part of the burn.
void BurnTest::SetUp() {
    temp_ = std::make_unique<TempDir>("writer");
    dir_ = temp_->path();
    fs::create_directories(dir_ / "files");
    fs::create_directories(dir_ / "tmp");
    tempDir_ = (dir_ / "tmp").string() + "/";
    disc_ = (dir_ / "d.disc").string();
    image_ = std::make_shared<iso::clsISO9660Writer>();
    // A fixed time keeps the wall clock out of the image, so two images of the same files can be
    // compared byte for byte.
    image_->setTimeSource(iso::test::fixedTime);
    image_->setVolumeID("WRITER_TEST");
    writer_ = std::make_unique<writer::clsCDDataWriter>(clock_);
    writer_->TempDir(tempDir_);
    writer_->OnTheFly(true);
    writer_->NextSessionAllowed(true);
    writer_->ISOClass(image_);
    writer::clsCDDataWriter::Events& e = writer_->events;
    e.StartWriting = [this] { log_.push_back("StartWriting"); };
    e.WriteProgress = [this](int16_t percent) { log_.push_back("WriteProgress " + std::to_string(percent)); };
    e.Finished = [this] { log_.push_back("Finished"); };
    e.ClosingSession = [this] { log_.push_back("ClosingSession"); };
    e.CheckForFiles = [this] { log_.push_back("CheckForFiles"); };
    e.FilesMissing = [this](std::vector<std::string>& files) {
        log_.push_back("FilesMissing");
        missing_ = files;
    };
    e.ISOProgress = [this](int32_t, int32_t) { log_.push_back("ISOProgress"); };
}

void BurnTest::TearDown() {
    // The writer goes first because its callbacks point into this fixture. The drive closes before
    // temp_ goes, because its disc file lies in that folder.
    writer_.reset();
    release();
    temp_.reset();
}

// The old drive is released before its disc file is made anew. The options are kept for later
// reopen calls but the faults are not: a plain reopen() gives the same recorder without faults.
sim::Drive& BurnTest::insert(const sim::DiscSpec& spec, const std::string& faults, sim::RecorderOptions options) {
    release();
    sim::createDisc(disc_, spec);
    options_ = options;
    return reopen(faults);
}

sim::Drive& BurnTest::insertEdited(const std::function<void(sim::DiscState&)>& edit, const std::string& faults) {
    release();
    sim::createDisc(disc_, {});
    // The edit comes before the drive is opened, so the recorder starts from the changed state.
    // Resetting options_ keeps those of an earlier insert from carrying over.
    editDiscState(disc_, edit);
    options_ = {};
    return reopen(faults);
}

sim::Drive& BurnTest::reopen(const std::string& faults) {
    release();
    sim::RecorderOptions options = options_;
    options.clock = &clock_;
    options.faults = sim::parseFaultRules(faults);
    drive_ = sim::openDrive(disc_, options);
    sim_bridge::attachRecorder(transport::sharedCDROM(), kWriterLetter, drive_);
    return *drive_;
}

// Does nothing without a drive, so insert can release and then call reopen, which releases again.
// References returned by insert or reopen must not be used after this.
void BurnTest::release() {
    if (!drive_) return;
    transport::sharedCDROM().detach(kWriterLetter);
    drive_.reset();
}

std::string BurnTest::localFile(const std::string& name, size_t bytes, bool add) {
    const std::string path = (dir_ / "files" / name).string();
    const std::string content = iso::test::patternBytes(name, bytes);
    iso::test::writeAll(path, content);
    if (add) {
        EXPECT_TRUE(image_->AddFile(path, "\\")) << path;
        files_.push_back({name, content});
    }
    return path;
}

int32_t BurnTest::burn(const std::string& drive) { return writer_->WriteISOtoCD(*driveOf(drive)); }

// Folds only neighbouring ISOProgress entries: ISOProgress, ISOProgress, StartWriting becomes
// ISOProgress, StartWriting. Repeated WriteProgress entries all stay.
std::vector<std::string> BurnTest::events() const {
    std::vector<std::string> folded;
    for (const std::string& e : log_)
        if (e != "ISOProgress" || folded.empty() || folded.back() != e) folded.push_back(e);
    return folded;
}

std::vector<int16_t> BurnTest::progress() const {
    std::vector<int16_t> values;
    const std::string prefix = "WriteProgress ";
    for (const std::string& e : log_)
        if (e.rfind(prefix, 0) == 0) values.push_back(int16_t(std::stoi(e.substr(prefix.size()))));
    return values;
}

// Lists folders as well as files, so an empty result means that not even a work folder remains.
// Sorted because directory iteration has no fixed order.
std::vector<std::string> BurnTest::tempEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(tempDir_))
        names.push_back(fs::relative(entry.path(), tempDir_).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Appends to the state without clearing it, so it expects a blank disc. The session's 3 or 0 has
// to agree with the finalized flag.
void oneSession(sim::DiscState& s, bool finalized) {
    s.tracks.push_back(sim::TrackRecord{1, 0, 1002, 4, 1, 2});
    s.sessions.push_back(sim::SessionRecord{1, 1, s.atipLeadIn, 1002, uint8_t(finalized ? 0 : 3), 0});
    s.finalized = finalized;
}

namespace {

// Passes reads through to the wrapped file except for one. The counter belongs to the caller and
// must outlive this object; sharing it lets the count run on when the same path is opened again.
class FailingRead : public transport::platform::ReadableFile {
public:
    FailingRead(std::unique_ptr<ReadableFile> file, int failAt, int& reads)
        : file_(std::move(file)), failAt_(failAt), reads_(reads) {}
    std::optional<size_t> readAt(int64_t offset, std::span<uint8_t> out) override {
        // Counts before comparing: with a counter starting at 0 and failAt 3, two reads succeed,
        // the third fails and the fourth reaches the file again.
        if (++reads_ == failAt_) {
            problem_ = "cannot read: Input/output error";
            return std::nullopt;
        }
        return file_->readAt(offset, out);
    }
    int64_t length() override { return file_->length(); }
    const std::string& problem() const override { return problem_; }

private:
    std::unique_ptr<ReadableFile> file_;
    int failAt_;
    int& reads_;
    std::string problem_;
};

}  // namespace

transport::platform::OpenedFile openFailingRead(const std::string& path, const std::string& failing, int failAt,
                                                int& reads) {
    transport::platform::OpenedFile opened = transport::platform::openForReading(path);
    // A failed open is returned as it is. Paths are compared as text, so another spelling of the
    // same path is not wrapped.
    if (opened.file && path == failing) opened.file = std::make_unique<FailingRead>(std::move(opened.file), failAt, reads);
    return opened;
}

namespace {

using Sizes = std::map<std::string, int64_t>;

// "-rw-r--r--    1 0        0          5000 May  6 07:08 '/a.mp3'" lines of xorriso's lsdl.
Sizes xorrisoSizes(const std::string& text) {
    Sizes sizes;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '-') continue;
        std::istringstream words(line);
        std::string mode, links, owner, group;
        int64_t size = 0;
        words >> mode >> links >> owner >> group >> size;
        const size_t quote = line.find("'/");
        if (quote == std::string::npos || line.back() != '\'') continue;
        // Skips the opening quote and slash and drops the closing quote. For '/a.mp3' the rest of
        // the line from quote is 8 characters, and 8 - 3 leaves the 5 of a.mp3.
        sizes[line.substr(quote + 2, line.size() - quote - 3)] = size;
    }
    return sizes;
}

// "----------   0    0    0         5000 May  6 2024 [     25 00]  a.mp3;1 " lines of isoinfo -l.
Sizes isoinfoSizes(const std::string& text) {
    Sizes sizes;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t name = line.find("]  ");
        if (name == std::string::npos || line.empty() || line[0] == 'd' || line.back() != ' ') continue;
        // The name starts after the bracket and two spaces, and the row's final space is dropped:
        // "]  a.mp3;1 " has 11 characters, and 11 - 4 leaves a.mp3;1. The version suffix then
        // goes, so the key matches DiscFile::name.
        std::string id = line.substr(name + 3, line.size() - name - 4);
        if (id.ends_with(";1")) id.resize(id.size() - 2);
        std::istringstream words(line);
        std::string mode, links, owner, group;
        int64_t size = 0;
        words >> mode >> links >> owner >> group >> size;
        sizes[id] = size;
    }
    return sizes;
}

// "-rw-r--r--  0 0      0        5000 May  6  2024 a.mp3" lines of bsdtar -tv.
Sizes bsdtarSizes(const std::string& text) {
    Sizes sizes;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '-') continue;
        std::istringstream words(line);
        std::string mode, links, owner, group, month, day, year, name;
        int64_t size = 0;
        // The date is always three words, whether the third is a year or a time. The name is read
        // as one word, so names checked here must not contain spaces.
        words >> mode >> links >> owner >> group >> size >> month >> day >> year >> name;
        sizes[name] = size;
    }
    return sizes;
}

// The readers run on their own, also where this test runs under the SG_IO shim.
ShellResult reader(const std::string& command) { return run("env -u LD_PRELOAD " + command); }

}  // namespace

// The ASSERT lines end only this function, not the calling test. A name given twice in want counts
// once in the expected sizes.
void expectSessionHolds(const std::string& disc, int32_t start, const std::vector<DiscFile>& want) {
    Sizes expected;
    for (const DiscFile& f : want) expected[f.name] = int64_t(f.bytes.size());
    const std::string out = disc + ".out";
    const std::string q = shellQuoted(disc), at = std::to_string(start);

    // xorriso carries out its arguments in order: -load picks the session start that the following
    // -indev uses.
    ShellResult r = reader("xorriso -abort_on FAILURE -load sbsector " + at + " -indev stdio:" + q +
                        " -find / -type f -exec lsdl");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(xorrisoSizes(r.output), expected) << "xorriso: " << r.output;
    // Clears what an earlier check that stopped halfway may have left, so old extracted files
    // cannot pass for new ones.
    fs::remove_all(out);
    // xorriso refuses to copy files out to the local disk until -osirrox is on, so that comes
    // before -extract.
    r = reader("xorriso -abort_on FAILURE -osirrox on -load sbsector " + at + " -indev stdio:" + q + " -extract / " +
            shellQuoted(out + "/x"));
    ASSERT_EQ(r.status, 0) << r.output;
    for (const DiscFile& f : want) EXPECT_TRUE(readAll(out + "/x/" + f.name) == f.bytes) << "xorriso: " << f.name;

    r = reader("isoinfo -l -i " + q + " -T " + at);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(isoinfoSizes(r.output), expected) << "isoinfo: " << r.output;
    fs::create_directories(out + "/i");
    for (const DiscFile& f : want) {
        // Only the extracted bytes go to the file; messages stay out of it.
        const std::string extracted = out + "/i/" + f.name;
        // Quoted twice: the inner quotes keep the semicolon of ;1 from ending the command in the
        // inner shell, the outer ones hand that shell the whole line, redirection included.
        r = reader("sh -c " + shellQuoted("isoinfo -i " + q + " -T " + at + " -x " + shellQuoted("/" + f.name + ";1") +
                                          " > " + shellQuoted(extracted)));
        EXPECT_TRUE(r.status == 0 && readAll(extracted) == f.bytes) << "isoinfo: " << f.name << r.output;
    }

    // bsdtar is given no start block and reads the file system from the beginning of the file, so
    // it can check only a session at 0.
    if (start == 0) {
        r = reader("bsdtar -tvf " + q);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(bsdtarSizes(r.output), expected) << "bsdtar: " << r.output;
        fs::create_directories(out + "/b");
        r = reader("bsdtar -xf " + q + " -C " + shellQuoted(out + "/b"));
        ASSERT_EQ(r.status, 0) << r.output;
        for (const DiscFile& f : want) EXPECT_TRUE(readAll(out + "/b/" + f.name) == f.bytes) << "bsdtar: " << f.name;
    }
    fs::remove_all(out);
}

}  // namespace velmora::testing
