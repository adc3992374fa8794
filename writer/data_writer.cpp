// The burn: check the medium and set the write parameters (nothing on the
// disc is touched), check the local files and build the image header at the
// next writable address, stream everything, then close and release the disc.
#include "writer/data_writer.h"

#include <array>
#include <unordered_set>

#include "common/bytes.h"
#include "common/failure.h"
#include "common/local_path.h"
#include "info/cd_inf.h"
#include "info/drive_inf.h"
#include "iso/iso9660_writer.h"
#include "mmc/device_control.h"
#include "mmc/drive_pages.h"
#include "mmc/media.h"
#include "mmc/media_kind.h"
#include "mmc/writing.h"
#include "transport/misc.h"
#include "transport/platform/files.h"
#include "transport/platform/stream_files.h"
#include "writer/data_track_page.h"
#include "writer/local_files.h"

namespace velmora::writer {

namespace platform = transport::platform;

namespace {

constexpr const char* kSource = "clsCDDataWriter";
constexpr const char* kWorkFolderPrefix = "velmora-burn-";
constexpr int64_t kLongMax = INT32_MAX;

// READ TRACK INFORMATION by track number; Next Writable Address in bytes 12-15.
constexpr uint8_t kAddressByTrack = 1;
constexpr int32_t kTrackInfoLength = 35;
constexpr size_t kNextWritableAddressOffset = 12;

void fire(const std::function<void()>& event) {
    if (event) event();
}

int64_t checkedLong(int64_t value, const std::string& what) {
    if (value > kLongMax) raise(kOverflow, kSource, "WriteISOtoCD: " + what + " exceeds the signed 32-bit range");
    return value;
}

}  // namespace

// The private folder that holds the image (header) file during a burn: made
// exclusively and for the owner only, so nobody can put a link or a file of
// their own in the image's place. The image is deleted at the end, unless the
// host asked to keep a whole image built completely at a path of its choosing:
// it is moved there (replacing only an ordinary file), or, when that fails,
// stays in the private folder.
// Its name holds this process's id: a burn that was killed leaves its folder,
// and the next burn removes the folders of processes that have ended.
class clsCDDataWriter::WorkImage {
public:
    WorkImage(const std::string& tempDir, std::string keepAt) : keepAt_(std::move(keepAt)) {
        platform::removeFoldersOfEndedProcesses(tempDir, kWorkFolderPrefix);
        std::string problem;
        std::optional<std::string> folder = platform::makeProcessFolder(tempDir, kWorkFolderPrefix, problem);
        if (!folder) raise(kPathFileAccess, kSource, "WriteISOtoCD: " + problem);
        folder_ = *folder;
        path_ = folder_ + localSeparator() + kTempImageName;
    }
    ~WorkImage() { finish(); }
    WorkImage(const WorkImage&) = delete;
    WorkImage& operator=(const WorkImage&) = delete;

    const std::string& path() const { return path_; }
    void built() {
        built_ = true;
        platform::restrictToOwner(path_);
    }
    // Where the image is kept afterwards; empty when it was deleted.
    std::string finish() {
        if (finished_) return kept_;
        finished_ = true;
        if (!keepAt_.empty() && built_) {
            std::string problem;
            if (!platform::placeFile(path_, keepAt_, problem)) return kept_ = path_;
            platform::removeQuietly(folder_);
            return kept_ = keepAt_;
        }
        platform::removeQuietly(path_);
        platform::removeQuietly(folder_);
        return kept_;
    }

private:
    std::string keepAt_, folder_, path_, kept_;
    bool built_ = false;
    bool finished_ = false;
};

clsCDDataWriter::clsCDDataWriter(Clock& clock) : clock_(clock), tempDir_(transport::clsMISC::GetTempDirectory()) {}

clsCDDataWriter::~clsCDDataWriter() {
    if (iso_) iso_->onProgress({});
}

void clsCDDataWriter::TempDir(const std::string& aval) {
    tempDir_ = aval;
    if (tempDir_.empty() || !isLocalSeparator(tempDir_.back())) tempDir_ += localSeparator();
}

void clsCDDataWriter::ISOClass(std::shared_ptr<iso::clsISO9660Writer> cls) {
    if (iso_) iso_->onProgress({});
    iso_ = std::move(cls);
    if (iso_) iso_->onProgress([this](int32_t lngMax, int32_t lngValue) { iso_Progress(lngMax, lngValue); });
}

void clsCDDataWriter::iso_Progress(int32_t lngMax, int32_t lngValue) {
    if (events.ISOProgress) events.ISOProgress(lngMax, lngValue);
}

int32_t clsCDDataWriter::WriteISOtoCD(transport::Drive& drive) { return write(drive, nullptr); }

int32_t clsCDDataWriter::WriteISOtoCD(transport::Drive& drive, const Examined& examined) {
    return write(drive, &examined);
}

int32_t clsCDDataWriter::write(transport::Drive& drive, const Examined* examined) {
    if (!iso_) raise(kObjectNotSet, kSource, "WriteISOtoCD: there is no image builder; set ISOClass first");
    // A stop asked for before this call belongs to an earlier burn; one asked for from here
    // on, while the burn checks and prepares too, is honoured before the first block.
    // A burn job clears it itself before the writer starts, so that a stop asked for in between is kept.
    if (!examined) bCancel = false;
    lastProblem_.clear();
    changedFiles_.clear();
    imagePath_.clear();
    lastFailed_ = {};
    startLBA_ = 0;
    totalSectors_ = 0;
    stopped_ = false;
    closeFailed_ = false;
    sentFiles_.clear();
    unsentFiles_.clear();
    fileRuns_.clear();

    // Checking: only the drive's write parameters change.
    info::clsCDInf cd;
    if (examined) cd = examined->medium;
    else if (!examineMedium(drive, cd)) return kResultInvalidMedium;
    if (cd.MediaType() != mmc::kMediaCDR && cd.MediaType() != mmc::kMediaCDRW) return kResultInvalidMedium;
    if (cd.MediaStatus() == mmc::kStatusComplete) return kResultDiscComplete;
    // A track added to a session left open would be seen by no reader: they read the
    // session's file system at its first track, which the burn that did not finish wrote.
    if (info::sessionLeftOpen(cd)) {
        lastProblem_ = "the disc's last session was left open by a burn that did not finish: " +
                       info::describeLeftOpen(drive, cd.LastSessionState(), cd.Tracks()) +
                       "; it must be closed before another session can follow";
        return kResultDiscComplete;
    }
    // Its write-mode probes change the drive's write parameters; ours are sent next. A plan
    // read the drive's information already.
    if (!examined) info::clsDriveInf().GetInfo(drive, clock_);
    if (!sendWriteParameters(drive)) return kResultPageRefused;

    // Preparing.
    fire(events.CheckForFiles);
    if (prebuiltImage_.empty() && !checkLocalFiles(examined && examined->filesChecked)) return kResultFileAccess;
    // The image counts its locations from the track's start, so that address comes first.
    if (examined) startLBA_ = examined->nextWritable;
    else if (!readNextWritableAddress(drive, cd.Tracks())) return kResultNoTrackInfo;
    WorkImage image(tempDir_, onTheFly_ ? std::string() : keepImageAt_);
    const iso::BlockSource blocks = prebuiltImage_.empty() ? buildImage(image.path()) : prebuiltSource();
    if (prebuiltImage_.empty()) image.built();
    // On the fly the track is what the block source yields, its header from memory and each file
    // read as it goes; a whole image is sent as the file the same source wrote, and an image
    // built elsewhere as that file.
    const std::vector<iso::BlockRun> wholeImage = {blocks.wholeImage(image.path())};
    const std::span<const iso::BlockRun> runs =
        onTheFly_ || !prebuiltImage_.empty() ? std::span(blocks.runs()) : std::span(wholeImage);
    totalSectors_ = blocks.blocks();
    for (const iso::BlockRun& run : blocks.runs())
        if (!run.localPath.empty()) fileRuns_.push_back({run.localPath, startLBA_ + run.block, run.dataBytes});
    if (bCancel) return kResultStoppedBeforeWriting;

    // Writing. The tray stays locked from the first block to the end of the close: a disc
    // taken out in between keeps its track or session open.
    fire(events.StartWriting);
    (void)mmc::PreventRemoval(drive);
    int32_t result = kResultSuccess;
    try {
        const int32_t streamed = streamAll(drive, runs);
        if (streamed == kResultStoppedBeforeWriting) {
            (void)mmc::AllowRemoval(drive);
            return streamed;
        }
        if (streamed != kResultSuccess) return streamed;
        // A stopped burn does not claim all of it went out.
        if (stopped_) noteSentFiles(blocks.runs());
        else if (events.WriteProgress) events.WriteProgress(100);
        // Closing.
        result = closingSequence(drive, cd);
        closeFailed_ = result != kResultSuccess;
    } catch (...) {
        // A failure raised inside (a host's event handler, say) leaves the drive as a failed write does.
        writeFailureCleanup(drive);
        throw;
    }
    imagePath_ = image.finish();
    fire(events.Finished);
    (void)mmc::AllowRemoval(drive);
    if (bCancel || ejectAfterWrite_) (void)mmc::EjectMedium(drive);
    return result;
}

// The image placed at the track's start, written to `path` (its header only on
// the fly) and kept as the block source of the track; the builder's own start is
// kept for its other builds. The builder raises what it cannot build.
iso::BlockSource clsCDDataWriter::buildImage(const std::string& path) {
    struct RestoreStart {
        iso::clsISO9660Writer& builder;
        int32_t start;
        ~RestoreStart() { builder.setImageStart(start); }
    } restore{*iso_, iso_->ImageStart()};
    iso_->setImageStart(startLBA_);
    return iso_->CreateISOSource(path, onTheFly_);
}

// The image file to send as it is, at the track's start; its length as it is now.
iso::BlockSource clsCDDataWriter::prebuiltSource() const {
    const std::optional<int64_t> bytes = iso::ordinaryFileLength(prebuiltImage_);
    if (!bytes || *bytes <= 0 || *bytes > int64_t(kLongMax) * mmc::kBlockSize)
        raise(kPathFileAccess, kSource, "WriteISOtoCD: cannot read the image " + prebuiltImage_);
    const auto blocks = int32_t((*bytes + mmc::kBlockSize - 1) / mmc::kBlockSize);
    return iso::BlockSource::ofImageFile(prebuiltImage_, startLBA_, blocks, *bytes);
}

// A medium too large to be described in 32-bit counts (a DVD) is no CD-R or
// CD-RW either: it is refused like any other, not raised.
bool clsCDDataWriter::examineMedium(transport::Drive& drive, info::clsCDInf& cd) {
    try {
        return cd.GetInfo(drive, clock_);
    } catch (const Failure& f) {
        if (f.number() != kOverflow) throw;
        lastProblem_ = f.description();
        return false;
    }
}

bool clsCDDataWriter::sendWriteParameters(transport::Drive& drive) {
    clsWriterParams page;
    if (!page.GetData(drive)) {
        noteFailure("MODE SENSE(10) of the write parameters page", page.LastReply());
        return false;
    }
    page.ExtractData();
    page.TestMode(testMode_);
    setDataTrackAtOnce(page, nextSessionAllowed_);
    // Underrun-free recording on, whatever the drive's page says by default, when the drive has
    // it: a drive without it refuses a page that asks for it (5/26/00).
    page.BURNProof(mmc::ReportsUnderrunProtection(drive));
    if (page.SendData(drive)) return true;
    noteFailure("MODE SELECT(10) of the write parameters page", page.LastReply());
    return false;
}

void clsCDDataWriter::noteFailure(const char* command, const transport::Reply& reply) {
    lastFailed_ = {command, reply};
}

// Every local file must be there with the size its directory record gives it;
// otherwise FilesMissing names them all and nothing is written. A plan that has just
// looked at every file spares a second look at each.
bool clsCDDataWriter::checkLocalFiles(bool lookedAtJustNow) {
    std::vector<std::string> missing = lookedAtJustNow ? std::vector<std::string>{} : filesMissingOrChanged(iso_->tree());
    // The byte total of the files there as they were added is a signed 32-bit count.
    const std::unordered_set<std::string> gone(missing.begin(), missing.end());
    int64_t byteTotal = 0;
    for (const iso::FileEntry& f : iso_->tree().files()) {
        if (f.recorded() || gone.count(f.localPath())) continue;
        const int64_t sectors = f.Size == 0 ? 1 : (int64_t(f.Size) + mmc::kBlockSize - 1) / mmc::kBlockSize;
        byteTotal = checkedLong(byteTotal + sectors * mmc::kBlockSize, "the total size of the files");
    }
    if (missing.empty()) return true;
    lastProblem_ = missingFilesText(missing);
    missing.emplace_back();
    if (events.FilesMissing) events.FilesMissing(missing);
    return false;
}

bool clsCDDataWriter::readNextWritableAddress(transport::Drive& drive, int16_t track) {
    std::array<uint8_t, kTrackInfoLength + 1> answer{};
    const transport::Reply reply = mmc::ReadTrackInformation(drive, kAddressByTrack, uint32_t(track), answer, kTrackInfoLength);
    if (!reply) {
        noteFailure("READ TRACK INFORMATION", reply);
        return false;
    }
    const std::span<const uint8_t> got = mmc::delivered(reply, answer, kTrackInfoLength);
    if (got.size() < kNextWritableAddressOffset + 4) return false;
    const uint32_t address = bytes::getBe32(&got[kNextWritableAddressOffset]);
    if (address > uint32_t(kLongMax)) return false;  // no block a track can start at
    startLBA_ = int32_t(address);
    return true;
}

int32_t clsCDDataWriter::streamAll(transport::Drive& drive, std::span<const iso::BlockRun> runs) {
    ImageStream::Settings settings;
    settings.drive = &drive;
    settings.clock = &clock_;
    settings.yield = yield_;
    settings.startLBA = startLBA_;
    settings.totalSectors = totalSectors_;
    settings.progress = [this](int16_t percent) {
        if (events.WriteProgress) events.WriteProgress(percent);
    };
    settings.cancel = &bCancel;
    settings.open = open_;
    settings.sent = sent_;
    ImageStream stream(std::move(settings));
    int32_t address = startLBA_;
    const StreamEnd end = stream.send(runs, address);
    changedFiles_ = stream.changedFiles();
    switch (end) {
    case StreamEnd::Sent: return kResultSuccess;
    // Cancelled: the rest is not sent and the disc is closed with what was; with nothing sent,
    // nothing is closed either (a closed empty track would hide the earlier sessions).
    case StreamEnd::Cancelled:
        if (address == startLBA_) return kResultStoppedBeforeWriting;
        stopped_ = true;
        sentUpTo_ = address;
        return kResultSuccess;
    case StreamEnd::OpenFailed:
    case StreamEnd::ReadFailed:
        lastProblem_ = stream.problem();
        writeFailureCleanup(drive);
        return kResultFileAccess;
    case StreamEnd::WriteFailed:
        noteFailure("WRITE(10)", stream.lastReply());
        writeFailureCleanup(drive);
        return kResultWriteFailed;
    }
    return kResultSuccess;
}

void clsCDDataWriter::noteSentFiles(std::span<const iso::BlockRun> fileRuns) {
    for (const iso::BlockRun& run : fileRuns) {
        if (run.localPath.empty()) continue;  // the header
        (int64_t(startLBA_) + run.end() <= sentUpTo_ ? sentFiles_ : unsentFiles_).push_back(run.localPath);
    }
}

// After a failed write or read the track stays open: what the drive holds is
// recorded, the disc is released and, when asked, ejected.
void clsCDDataWriter::writeFailureCleanup(transport::Drive& drive) {
    (void)mmc::SynchronizeCache(drive);
    (void)mmc::AllowRemoval(drive);
    if (ejectAfterWrite_) (void)mmc::EjectMedium(drive);
}

}  // namespace velmora::writer
