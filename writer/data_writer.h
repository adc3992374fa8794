// clsCDDataWriter: writes an image builder's ISO 9660 image to a CD-R or
// CD-RW as one track-at-once data track: checks the medium, sets the write
// parameters page, builds the image (or its header) placed at the track's
// next writable address, streams it with the local files, closes track and
// session, and reports through events and a result code.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/host_yield.h"
#include "info/cd_inf.h"
#include "transport/drive.h"
#include "iso/block_source.h"
#include "writer/image_stream.h"

namespace velmora::iso {
class clsISO9660Writer;
}

namespace velmora::writer {

// Result codes of WriteISOtoCD.
inline constexpr int32_t kResultPageRefused = 0;     // the write parameters page could not be read or was refused
inline constexpr int32_t kResultWriteFailed = 1;     // a block write failed
inline constexpr int32_t kResultFileAccess = 2;      // a local file is missing, changed or could not be read
inline constexpr int32_t kResultCloseTrack = 3;      // CLOSE TRACK failed; the end sequence still ran
inline constexpr int32_t kResultCloseSession = 4;    // CLOSE SESSION failed (wins over 3)
inline constexpr int32_t kResultInvalidMedium = 6;   // not examinable, or neither CD-R nor CD-RW
inline constexpr int32_t kResultDiscComplete = 7;    // the disc is closed
inline constexpr int32_t kResultImageFailed = 8;     // the image builder reported failure
inline constexpr int32_t kResultNoTrackInfo = 9;     // the track information could not be read
inline constexpr int32_t kResultSuccess = 10;
// Stopped before its first block: nothing was sent that records (no WRITE, no close), the disc
// is as it was.
inline constexpr int32_t kResultStoppedBeforeWriting = 11;

// A drive command of a burn that failed, and the drive's answer to it.
struct FailedCommand {
    std::string command;     // empty when none failed
    transport::Reply reply;
    // "WRITE(10): 3/0C/00 medium error: write error".
    std::string describe() const { return command + ": " + reply.describe(); }
};

// What the burn's plan read of the drive and its disc just before the burn. A writer given it
// takes these facts instead of asking the drive again.
struct Examined {
    info::clsCDInf medium;      // the disc, as clsCDInf::GetInfo read it
    int32_t nextWritable = 0;   // where the new track starts
    // Every local file was found with the size it was added with: the writer does not look at
    // each again (a file gone since fails the stream, with its name, when it is opened).
    bool filesChecked = false;
};

// Told of every write command that succeeded: its first block and the data it carried.
using SentObserver = std::function<void(int32_t lba, std::span<const uint8_t> data)>;

// Name of the image (header) file in the work folder.
inline constexpr const char* kTempImageName = "temp.iso";

class clsCDDataWriter {
public:
    // Handlers of the writer's events; an empty one means nobody listens.
    struct Events {
        std::function<void()> StartWriting;
        std::function<void(int16_t Percent)> WriteProgress;
        std::function<void()> Finished;
        std::function<void()> ClosingSession;
        std::function<void()> CheckForFiles;
        std::function<void(std::vector<std::string>& strFiles)> FilesMissing;
        std::function<void(int32_t lngMax, int32_t lngValue)> ISOProgress;
    };

    // TempDir starts as the system's temporary folder; the disc is ejected after
    // a write; the session is closed; test mode and on-the-fly writing are off.
    // `clock` is where every wait of a burn sleeps.
    explicit clsCDDataWriter(Clock& clock = realClock());
    ~clsCDDataWriter();
    clsCDDataWriter(const clsCDDataWriter&) = delete;
    clsCDDataWriter& operator=(const clsCDDataWriter&) = delete;

    // Writes the builder's image to the disc in `drive` (a drive identifier,
    // passed unchanged to every command); one of the result codes above.
    // Without a builder it raises an object-not-set failure (91); failures of
    // the builder and arithmetic overflows are raised as well.
    int32_t WriteISOtoCD(transport::Drive& drive);
    // The same after a plan that read the drive (its information included) and the disc.
    int32_t WriteISOtoCD(transport::Drive& drive, const Examined& examined);
    // Closes the last session of the disc on its own: for good with `finalize`,
    // else leaving room for another. False when the page cannot be read or is
    // refused, or the drive refuses to close.
    bool CloseLastSession(transport::Drive& drive, bool finalize);
    // Handler of the builder's Progress event: raises ISOProgress.
    void iso_Progress(int32_t lngMax, int32_t lngValue);

    // Folder in which the burn makes its private work folder for the image
    // (header) file; always ends in the path separator.
    const std::string& TempDir() const { return tempDir_; }
    void TempDir(const std::string& aval);
    bool EjectAfterWrite() const { return ejectAfterWrite_; }
    void EjectAfterWrite(bool aval) { ejectAfterWrite_ = aval; }
    bool NextSessionAllowed() const { return nextSessionAllowed_; }
    void NextSessionAllowed(bool aval) { nextSessionAllowed_ = aval; }
    bool TestMode() const { return testMode_; }
    void TestMode(bool aval) { testMode_ = aval; }
    bool OnTheFly() const { return onTheFly_; }
    void OnTheFly(bool aval) { onTheFly_ = aval; }
    // Where a whole image (OnTheFly off) is kept after the burn; empty (the default): it is
    // deleted. An ordinary file there is replaced, nothing else: the image then stays in the
    // burn's private folder, and ImagePath says where.
    const std::string& KeepImageAt() const { return keepImageAt_; }
    void KeepImageAt(std::string path) { keepImageAt_ = std::move(path); }
    // An ISO 9660 image file built for the track's start, sent as it is instead of an image of
    // the builder's tree (whose files are then not looked at); empty: the builder's image.
    const std::string& PrebuiltImage() const { return prebuiltImage_; }
    void PrebuiltImage(std::string path) { prebuiltImage_ = std::move(path); }
    // The image builder to write; the writer keeps it and relays its progress.
    void ISOClass(std::shared_ptr<iso::clsISO9660Writer> cls);

    // Called while the burn waits and after every 20-block write.
    void setHostYield(HostYield yield) { yield_ = std::move(yield); }
    // How the burn opens the files it streams (the platform's unless set).
    void setFileOpener(FileOpener open) { open_ = std::move(open); }

    // What went wrong when the last WriteISOtoCD returned 2 (naming the file) or 6
    // (a medium too large to count); empty otherwise.
    const std::string& LastProblem() const { return lastProblem_; }
    // Local files of the last WriteISOtoCD that changed length while they were
    // sent: each went out as exactly its recorded size (cut, or filled with zeros).
    const std::vector<std::string>& ChangedFiles() const { return changedFiles_; }
    // The command whose failure gave the last WriteISOtoCD its result; empty when none failed.
    const FailedCommand& LastFailedCommand() const { return lastFailed_; }
    // The track's first block and the blocks the last WriteISOtoCD sends (0 before it knew).
    int32_t StartLBA() const { return startLBA_; }
    int32_t TotalSectors() const { return totalSectors_; }
    // Whether a stop (bCancel) ended the sending of the last WriteISOtoCD before all was sent;
    // its session then holds, of the local files in list order, those of SentFiles whole and
    // none or a part of each of UnsentFiles.
    bool Stopped() const { return stopped_; }
    // Whether the close of the last WriteISOtoCD failed: its track or session is left open.
    // Known when Finished is raised, before the result code tells it.
    bool CloseFailed() const { return closeFailed_; }
    const std::vector<std::string>& SentFiles() const { return sentFiles_; }
    const std::vector<std::string>& UnsentFiles() const { return unsentFiles_; }
    // Where the last WriteISOtoCD put each local file's data, in disc order.
    struct FileRun {
        std::string path;
        int32_t firstBlock = 0;  // on the disc
        int64_t dataBytes = 0;
    };
    const std::vector<FileRun>& FileRuns() const { return fileRuns_; }
    void setSentObserver(SentObserver observer) { sent_ = std::move(observer); }
    // Where the last WriteISOtoCD in whole-image mode left the image; empty when it was deleted.
    const std::string& ImagePath() const { return imagePath_; }

    // Stop request, looked at between the chunks a write sends.
    // Set from the host's thread while the burn runs on a job's thread.
    std::atomic<bool> bCancel = false;
    Events events;

private:
    class WorkImage;

    int32_t write(transport::Drive& drive, const Examined* examined);
    bool examineMedium(transport::Drive& drive, info::clsCDInf& cd);
    bool sendWriteParameters(transport::Drive& drive);
    bool checkLocalFiles(bool lookedAtJustNow);
    iso::BlockSource buildImage(const std::string& path);
    iso::BlockSource prebuiltSource() const;
    bool readNextWritableAddress(transport::Drive& drive, int16_t track);
    int32_t streamAll(transport::Drive& drive, std::span<const iso::BlockRun> runs);
    // After a stop: which local files the blocks sent hold whole.
    void noteSentFiles(std::span<const iso::BlockRun> fileRuns);
    void writeFailureCleanup(transport::Drive& drive);
    int32_t closingSequence(transport::Drive& drive, const info::clsCDInf& cd);
    void waitWhileBusy(transport::Drive& drive);
    int32_t DriveState(transport::Drive& drive);
    // Keeps the command that just failed with the drive's answer.
    void noteFailure(const char* command, const transport::Reply& reply);

    Clock& clock_;
    HostYield yield_;
    FileOpener open_;
    std::string tempDir_;
    bool ejectAfterWrite_ = true;
    bool nextSessionAllowed_ = false;
    bool testMode_ = false;
    bool onTheFly_ = false;
    std::string keepImageAt_;
    std::string prebuiltImage_;
    std::shared_ptr<iso::clsISO9660Writer> iso_;
    int32_t startLBA_ = 0;
    int32_t totalSectors_ = 0;
    std::string lastProblem_;
    std::vector<std::string> changedFiles_;
    bool stopped_ = false;
    bool closeFailed_ = false;
    int32_t sentUpTo_ = 0;  // the block after the last one sent
    std::vector<std::string> sentFiles_, unsentFiles_;
    std::vector<FileRun> fileRuns_;
    std::string imagePath_;
    FailedCommand lastFailed_;
    SentObserver sent_;
};

}  // namespace velmora::writer
