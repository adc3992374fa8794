// The control's state, Init, the identifiers, the file list and its events.
// The drive and disc queries are in queries.cpp.
#include "control/cvelmora.h"

#include "burn/name_options.h"
#include "burn/shown_percent.h"

#include <thread>

#include "control/burn_events.h"
#include "control/caught.h"
#include "common/failure.h"
#include "iso/iso9660_writer.h"
#include "iso/local_fs.h"
#include "transport/cdrom.h"
#include "writer/data_writer.h"

namespace velmora::control {

namespace {

constexpr const char* kSource = "cVelmora";
constexpr const char* kRoot = "\\";

// Calls the host's yield while the control that made it is alive, and only on the host's
// thread: a burn job's thread does not run the host's loop.
HostYield yieldThrough(const std::shared_ptr<Host*>& target) {
    return [weak = std::weak_ptr<Host*>(target), thread = std::this_thread::get_id()] {
        if (std::this_thread::get_id() != thread) return;
        if (std::shared_ptr<Host*> host = weak.lock()) (*host)->yield();
    };
}

}  // namespace

cVelmora::cVelmora(Host& host, Clock& clock)
    : host_(host),
      clock_(clock),
      yieldTarget_(std::make_shared<Host*>(&host)),
      manager_(clock),
      jobThread_(host),
      hostThread_(std::this_thread::get_id()) {}

// An armed burn must not tick into a control that is gone; a running one stops as Cancel
// stops it and finishes on the writer and builder it holds, without events.
cVelmora::~cVelmora() { abandon(); }

// A job on its own thread is waited for: it touches the control until it ends. Waiting is
// safe inside one of its events: a job let go of waits for no event of the host's.
void cVelmora::abandon() {
    if (burnState_ == BurnState::Armed) host_.disarmTimer();
    if (runningJob_) runningJob_->cancel();
    if (runningBlank_) runningBlank_->stopWatching();
    jobThread_.stop();
    *alive_ = false;
    sink_ = nullptr;
}

iso::clsISO9660Writer& cVelmora::requireBuilder(const char* member) {
    if (!image_) raise(kObjectNotSet, kSource, std::string(member) + ": there is no file list yet; call Init first");
    return *image_;
}

bool cVelmora::burningBuilder() const {
    return runningJob_ && !jobWriting_ && image_ && runningJob_->image() == image_.get();
}

iso::clsISO9660Writer& cVelmora::requireIdleBuilder(const char* member) {
    iso::clsISO9660Writer& builder = requireBuilder(member);
    if (burningBuilder())
        raise(kCannotPerform, kSource, std::string(member) + ": a burn of the file list is running; set it after Finished");
    return builder;
}

writer::clsCDDataWriter& cVelmora::requireWriter(const char* member) {
    if (!cDataCD_) raise(kObjectNotSet, kSource, std::string(member) + ": there is no writer yet; call Init first");
    return *cDataCD_;
}

void cVelmora::raiseError(int32_t number, const std::string& description) {
    if (sink_) sink_->Error(number, description);
}

int32_t cVelmora::handleFailure(const char* prefix) {
    const Failure failure = caughtFailure();
    raiseError(failure.number(), prefix + failure.description());
    return failure.number();
}

// Each handler looks whether the control is still there: a host may destroy it inside an
// event. Raised on a burn job's thread, an event runs on the host's thread (toHost).
void cVelmora::relayWriterEvents(writer::clsCDDataWriter& cd) {
    writer::clsCDDataWriter::Events& events = cd.events;
    auto relay = [this, alive = alive_](void (EventSink::*event)()) {
        return [this, alive, event] {
            if (!*alive) return;
            toHost([this, alive, event] {
                if (*alive && sink_) (sink_->*event)();
            });
        };
    };
    // What the disc holds otherwise than asked is told before Finished, so that a host that
    // takes Finished for the end learns it: a file that changed as it was sent (Error 22), a
    // stop that left the rest unsent (Error 23), a close that failed (Error 24; the result's
    // own Error follows Finished, as the writer's result codes always have).
    events.Finished = [this, alive = alive_, writer = &cd] {
        if (!*alive) return;
        toHost([this, alive, writer] {
            if (!*alive) return;
            if (!writer->ChangedFiles().empty()) raiseError(kBurnErrFileChanged, fileChangedText(writer->ChangedFiles()));
            if (*alive && writer->Stopped()) raiseError(kBurnErrStopped, kTextStopped);
            if (*alive && writer->CloseFailed()) raiseError(kBurnErrLeftOpen, kTextLeftOpen);
            if (*alive && sink_) sink_->Finished();
        });
    };
    // The image is built when writing starts: the file list is the host's again.
    events.StartWriting = [this, alive = alive_] {
        if (!*alive) return;
        toHost([this, alive] {
            if (!*alive) return;
            jobWriting_ = true;
            if (sink_) sink_->StartBurning();
        });
    };
    events.ClosingSession = relay(&EventSink::ClosingSession);
    events.WriteProgress = [this, alive = alive_, shown = burn::ShownPercent()](int16_t percent) mutable {
        if (!*alive || !shown.changes(percent)) return;
        toHost([this, alive, percent] {
            if (*alive && sink_) sink_->BurnProgress(percent);
        });
    };
    // Not an event of the control: kept for the report of the burn.
    events.FilesMissing = [this, alive = alive_](std::vector<std::string>& files) {
        if (!*alive) return;
        toHost([this, alive, files] {
            if (!*alive) return;
            for (const std::string& file : files)
                if (!file.empty()) lastBurn_.missingFiles.push_back(file);
        });
    };
}

int32_t cVelmora::Init() {
    try {
        cDataCD_ = std::make_shared<writer::clsCDDataWriter>(clock_);
        cDataCD_->setHostYield(yieldThrough(yieldTarget_));
        relayWriterEvents(*cDataCD_);
        image_ = std::make_shared<iso::clsISO9660Writer>();
        image_->setHostYield(yieldThrough(yieldTarget_));
        transport::sharedCDROM().setHostYield(yieldThrough(yieldTarget_));
        if (!manager_.Init(forceASPI_)) {
            raiseError(kNoInterfaces, kTextNoInterfaces);
            host_.requestUnload();
        }
        return 0;
    } catch (...) {
        return handleFailure("FunInit:");
    }
}

int32_t cVelmora::DeInit() {
    manager_.Goodbye();
    return 0;
}

void cVelmora::EjectAfterWrite(bool value) { requireWriter("EjectAfterWrite").EjectAfterWrite(value); }
void cVelmora::VolumeID(const std::string& value) { requireIdleBuilder("VolumeID").setVolumeID(value); }
void cVelmora::SystemID(const std::string& value) { requireIdleBuilder("SystemID").setSystemID(value); }
void cVelmora::AppID(const std::string& value) { requireIdleBuilder("AppID").setAppID(value); }
void cVelmora::PublisherID(const std::string& value) { requireIdleBuilder("PublisherID").setPublisherID(value); }

// While a burn job runs, the file list it burns stays as it is: the job builds its image from
// it, on its own thread.
bool cVelmora::FileAdd(const std::string& sFileName) {
    lastFileProblem_.clear();
    if (burningBuilder()) {
        lastFileProblem_ = "the file list cannot change while a burn builds its image: " + sFileName + " was not added";
        return false;
    }
    try {
        iso::clsISO9660Writer& image = requireBuilder("FileAdd");
        if (image.AddFile(sFileName, kRoot)) return true;
        lastFileProblem_ = image.placeTakenReason(sFileName, kRoot);
        if (lastFileProblem_.empty())
            lastFileProblem_ = iso::fileExists(sFileName) ? "cannot add " + sFileName : "no such file: " + sFileName;
    } catch (const Failure& f) {
        lastFileProblem_ = f.description();
    } catch (const std::exception& e) {
        lastFileProblem_ = "cannot add " + sFileName + ": " + e.what();
    }
    return false;
}

bool cVelmora::Busy() {
    host_.yield();
    return burnState_ != BurnState::Idle;
}

void cVelmora::applyNameOptions(iso::clsISO9660Writer& image) const {
    burn::applyNameOptions(burnOptions_, image);
}

bool cVelmora::FileRemove(const std::string& sFileName) {
    if (burningBuilder()) return false;
    return requireBuilder("FileRemove").RemFile(sFileName);
}
bool cVelmora::FolderAdd(const std::string& sLocalFolder, const std::string& sDiscDir) {
    if (burningBuilder()) return false;
    iso::clsISO9660Writer& image = requireBuilder("FolderAdd");
    return image.NewDirs(sDiscDir) && image.AddDir(sLocalFolder, sDiscDir);
}

bool cVelmora::FileAddAt(const std::string& sLocalFile, const std::string& sDiscDir) {
    if (burningBuilder()) return false;
    iso::clsISO9660Writer& image = requireBuilder("FileAddAt");
    return image.NewDirs(sDiscDir) && image.AddFile(sLocalFile, sDiscDir);
}

std::vector<iso::clsISO9660Writer::SkippedEntry> cVelmora::FolderSkipped() const {
    return image_ ? image_->SkippedEntries() : std::vector<iso::clsISO9660Writer::SkippedEntry>{};
}

bool cVelmora::ProjectLoad(const std::string& path, std::string* why) {
    if (burningBuilder()) {
        if (why) *why = "a burn of the file list is running";
        return false;
    }
    iso::clsISO9660Writer& image = requireBuilder("ProjectLoad");
    if (!image.LoadProject(path, why)) return false;
    burnOptions_.joliet = image.Joliet();
    return true;
}

std::vector<std::string> cVelmora::FilesGet() { return requireBuilder("FilesGet").GetFiles(kRoot); }
int32_t cVelmora::FilesCount() { return requireBuilder("FilesCount").FileCount(kRoot); }

void cVelmora::Resize(int32_t width, int32_t height) {
    (void)width;
    (void)height;
    width_ = kFixedSize;
    height_ = kFixedSize;
}

}  // namespace velmora::control
