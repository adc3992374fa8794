// cVelmora: the control a host places on its form. It holds the file list of
// the disc (in its image builder), the writer that burns it, and answers the
// host's questions about drives and discs. Members are those of the automation
// interface _cVelmora; events go to the host's EventSink (__cVelmora).
//
// Members with a failure handler turn a failure into the Error event, with the
// member's prefix before the failure's text ("FunInit:", "FunGetCdsX :", ...),
// and return the failure's number. The others let failures reach the caller as
// velmora::Failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include "burn/blank_job.h"
#include "burn/job.h"
#include "burn/plan.h"
#include "control/burn_report.h"
#include "control/collection.h"
#include "control/duplication.h"
#include "control/events.h"
#include "control/host.h"
#include "control/job_thread.h"
#include "control/variant.h"
#include "info/cd_inf.h"
#include "info/drive_inf.h"
#include "drives/manager.h"
#include "iso/iso9660_writer.h"

namespace velmora::iso {
class clsISO9660Writer;
}
namespace velmora::writer {
class clsCDDataWriter;
}

namespace velmora::control {

// The text of the control's own failure kNoInterfaces.
inline constexpr const char* kTextNoInterfaces = "No interfaces found.";

// Written into the publisher identifier of a burn whose host set none: a web
// domain naming the publisher. A setting: a host changes it with setDefaultPublisherID.
inline constexpr const char* kDefaultPublisherID = "VELMORA.ORG";

// Where a burn stands: idle, armed by Burn (the job runs on the timer's tick), or running.
enum class BurnState { Idle, Armed, Burning };

// The size the control keeps, in the host's unit.
inline constexpr int32_t kFixedSize = 512;

class cVelmora {
public:
    // `host` and `clock` outlive the control; `clock` is where drive waits sleep.
    explicit cVelmora(Host& host, Clock& clock = realClock());
    // Destroyed while its burn runs (from inside one of the burn's events), the control asks
    // the burn to stop as Cancel does; the burn closes the disc and ends without events.
    ~cVelmora();
    // What the destructor does, for a host that frees the control only once its own call that
    // raised the event has returned (the C interface, the automation object): from here on no
    // event, an armed burn is called off and a running one stops as above. The host calls no
    // member after it; what of the control runs at the time (the burn, the member that raised
    // the event) ends on its own.
    void abandon();
    cVelmora(const cVelmora&) = delete;
    cVelmora& operator=(const cVelmora&) = delete;

    // Where events go; nullptr drops them. The sink outlives the control or is reset first.
    void setEventSink(EventSink* sink) { sink_ = sink; }

    // --- properties (write only) ---
    void EjectAfterWrite(bool value);
    void VolumeID(const std::string& value);
    void SystemID(const std::string& value);
    void AppID(const std::string& value);
    void PublisherID(const std::string& value);

    // --- start and stop ---
    int32_t Init();
    int32_t DeInit();

    // --- the file list: the root directory of the image ---
    bool FileRemove(const std::string& sFileName);
    bool FileAdd(const std::string& sFileName);
    std::vector<std::string> FilesGet();
    int32_t FilesCount();
    // Beyond the flat list of the automation members: a local folder with its whole tree as a
    // directory of the disc folder sDiscDir ("\\" the root, "\\Music\\": made when missing), and a
    // local file into a disc folder under its own name. False when the folder or file is not
    // there (or is hidden, or not a regular file), the place is taken by that name, or the list
    // is being burnt; a name that clashes with another's letter case raises 58 naming both, an
    // unreadable file 75. FolderAdd's left-out entries (hidden, pipes, devices, links to
    // nothing) are in FolderSkipped until the next FolderAdd.
    bool FolderAdd(const std::string& sLocalFolder, const std::string& sDiscDir);
    bool FileAddAt(const std::string& sLocalFile, const std::string& sDiscDir);
    std::vector<iso::clsISO9660Writer::SkippedEntry> FolderSkipped() const;
    // Replaces the list with the tree of a project file (and its Joliet setting); false, and
    // nothing changed, with the reason in `why`.
    bool ProjectLoad(const std::string& path, std::string* why = nullptr);

    // --- the burn ---
    // Asks a running burn to stop: the rest is not sent and the session is closed with what
    // was (see clsCDDataWriter). A burn that is armed but has not started is called off:
    // nothing reaches the drive and no event follows.
    Variant Cancel();
    // Arms the burn of the file list onto sDrvID; it runs on the timer's tick. While a burn
    // runs, a further Burn is refused with the Error event kCannotPerform (17) and changes nothing.
    Variant Burn(const std::string& sDrvID, int32_t lSpeed);
    // Options of the burns that follow; they stay until set again.
    void setBurnOptions(const BurnOptions& options) { burnOptions_ = options; }
    // Whether a burn onto an appendable disc lists the last session's files again in the new
    // session (BurnOptions::importEarlier); off by default, as a host that sets nothing expects:
    // readers of the last session then see the new files alone.
    void KeepEarlierSessions(bool value) { burnOptions_.importEarlier = value; }
    bool KeepEarlierSessions() const { return burnOptions_.importEarlier; }
    void setDefaultPublisherID(std::string id) { defaultPublisherID_ = std::move(id); }
    // Whether Init has the drive manager take ASPI even where pass-through works (False by
    // default, as a host that sets nothing expects); it holds from the next Init on.
    void setForceASPI(bool force) { forceASPI_ = force; }
    BurnState burnState() const { return burnState_; }
    // What a burn onto sDrvID would meet; the refusal says why it cannot succeed.
    BurnPlan planBurn(const std::string& sDrvID);
    // What sDrvID and its disc offer a session still to be built (where it would start, the
    // room), without the file list: the refusal says why no session can be written.
    BurnPlan planDisc(const std::string& sDrvID);
    // The account of the last burn job; result -1 before the first.
    const BurnReport& lastBurnReport() const { return lastBurn_; }
    // Reads back what the last burn (made with the verify option) sent, and compares. The burn
    // job does this itself once it recorded all (lastBurnReport().verified); this reads again.
    VerifyResult verifyLastBurn(const std::string& sDrvID);
    // Closes the session a burn left open on the disc in sDrvID (closing its track first when
    // that is still open): for good with `finalize`, else leaving room for another session.
    SessionClose closeLastSession(const std::string& sDrvID, bool finalize);

    // --- drives and discs; sDrvID is a drive letter string (only its first character counts) ---
    bool IsDriveReady(const std::string& sDrvID);
    bool IsEmptyMedia(const std::string& sDrvID);
    bool IsCDRWriter(const std::string& sDrvID);
    int32_t DiskSize(const std::string& sDrvID);      // bytes in use, -1 when the disc cannot be read
    int32_t DiskCapacity(const std::string& sDrvID);  // bytes the disc holds, -1 likewise
    int32_t GetSpeeds(const std::string& sDrvID, VariantCollection& cSpeeds);
    int32_t GetSpeedsX(const std::string& sDrvID);
    int32_t GetSpeedsXVal(int32_t lSpeedIndex);
    int32_t GetCdsX();
    std::string GetCdsXVal(int32_t lCDIndex);
    int32_t GetCds(VariantCollection& cCds);
    bool IsDriveOpened(const std::string& sDrvID);
    int32_t CloseDrive(const std::string& sDrvID);  // 0 done, 1 failed
    int32_t OpenDrive(const std::string& sDrvID);   // 0 done, 1 failed
    // Beyond the specified members (appended to the dispatch table): closes the session a burn
    // that did not finish left open on the disc in sDrvID, for good with bFinalize; 0 closed,
    // 1 not (LastBurnProblem says why).
    int32_t CloseSession(const std::string& sDrvID, bool bFinalize);
    // Why the last burn or CloseSession did not succeed, naming the drive or the file, with the
    // drive's answer in words; empty after a success.
    std::string LastBurnProblem() const { return lastProblem_; }
    // Appended as well: why the last FileAdd answered False, naming the file; empty after one
    // that added it.
    std::string LastFileProblem() const { return lastFileProblem_; }
    // Appended as well: whether the burns that follow also record Joliet names (the names as
    // they are, up to 64 characters), and give the primary names strict level-2 form for old
    // players (which implies Joliet); both False unless set.
    void Joliet(bool on) { burnOptions_.joliet = on; }
    void PlayerSafe(bool on) { burnOptions_.playerSafe = on; }
    // Appended as well: True while a burn is armed or runs. Each call first lets the host run
    // what is pending for it (the timer's tick, the burn's events, their handlers inside this
    // call), so a host that pumps nothing itself (a script without WScript.Sleep) sees a burn
    // through by polling it.
    bool Busy();

    // One file list onto several drives at once (burn/duplicate.h), outside the control's own
    // burn: `settings.inputs` is the list, each drive's image builder gets this control's
    // identifiers (with the defaults a burn writes) and the job this control's clock. Run it on
    // a thread of the host's choosing; its events come on the drives' threads.
    std::unique_ptr<burn::DuplicateJob> makeDuplication(burn::DuplicateJob::Settings settings,
                                                        burn::DuplicateJob::EventSink events);
    // Beyond the specified members (appended to the dispatch table): blanks the CD-RW in sDrvID,
    // the whole disc with bFull, else the minimal blank (seconds). Refused with Error 17 while a
    // burn or blank runs or is armed. Like Burn it arms the timer and returns. BurnProgress follows the drive's progress, then Finished, or Error (4: no
    // CD-RW, a CD-R among them; 25: the drive refused or did not finish) with the reason as its
    // text, which LastBurnProblem also gives. A blank cannot be stopped once the drive took it.
    Variant Blank(const std::string& sDrvID, bool bFull);
    // How the last Blank ended.
    const burn::BlankOutcome& lastBlank() const { return lastBlank_; }

    // --- automation: any member by its dispatch id (control/dispatch.h) ---
    Variant Invoke(int32_t dispid, std::vector<Variant>& args);

    // --- the control on the host's form ---
    // Whatever size the host asks for, the control stays kFixedSize by kFixedSize.
    void Resize(int32_t width, int32_t height);
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    // What the last Init made; nullptr before the first.
    const iso::clsISO9660Writer* imageBuilder() const { return image_.get(); }
    const writer::clsCDDataWriter* dataWriter() const { return cDataCD_.get(); }

private:
    iso::clsISO9660Writer& requireBuilder(const char* member);
    // The builder, for a member that changes it: refused while a burn job builds from it.
    BurnPlan planWith(const std::string& sDrvID, const burn::PlanChoices& choices, const char* member);
    iso::clsISO9660Writer& requireIdleBuilder(const char* member);
    bool burningBuilder() const;
    // The name settings of the burns (Joliet, player-safe) onto the image they build.
    void applyNameOptions(iso::clsISO9660Writer& image) const;
    writer::clsCDDataWriter& requireWriter(const char* member);
    void relayWriterEvents(writer::clsCDDataWriter& cd);
    void burnTick();
    // The job of the tick's burn, with its writer and builder set up for it.
    std::shared_ptr<burn::BurnJob> prepareJob();
    // Runs `task` on the host's thread: at once there, else from a burn job's thread, waiting until it ran.
    void toHost(std::function<void()> task);
    // The end of a burn job, on the host's thread: its report and its Error event.
    void endJob(const std::optional<burn::BurnJob::Outcome>& outcome, const std::exception_ptr& failure);
    void reportJob(const std::optional<burn::BurnJob::Outcome>& outcome, const std::exception_ptr& failure);
    static std::string problemOf(const BurnReport& report);
    void completeIdentifiers(iso::clsISO9660Writer& image);
    void reportBurn(const writer::clsCDDataWriter& cd, int32_t result);
    // The end of a blank job, on the host's thread: Finished, or Error with its reason.
    void endBlank(const burn::BlankOutcome& outcome);
    void blankTick();
    void raiseError(int32_t number, const std::string& description);
    // The failure being handled as the Error event with `prefix`; its number.
    int32_t handleFailure(const char* prefix);
    // What the transport addresses the drive of a drive letter string by. Every query converts
    // its drive string, so that under ASPI too the string names the drive.
    std::string driveId(const std::string& sDrvID);
    // The drive object of a drive letter string, for the commands of a query.
    std::shared_ptr<transport::Drive> driveOf(const std::string& sDrvID);
    // The letters of the CD/DVD drives, in order.
    std::vector<std::string> driveLetters();
    // "E: " and the identification the last drive information read, fixed-width fields as the drive pads them.
    std::string driveEntry(const std::string& letter) const;
    std::vector<int16_t> writeSpeeds(const std::string& sDrvID);

    Host& host_;
    Clock& clock_;
    EventSink* sink_ = nullptr;
    // The host's yield, for the builder and the transport; it outlives neither the control nor its host.
    std::shared_ptr<Host*> yieldTarget_;

    std::shared_ptr<iso::clsISO9660Writer> image_;
    // Shared with a running burn job, which keeps the writer and the builder it burns even
    // when the host calls Init or destroys the control from inside one of its events.
    std::shared_ptr<writer::clsCDDataWriter> cDataCD_;
    drives::clsManager manager_;
    info::clsDriveInf driveInf_;
    info::clsCDInf cdInf_;
    Collection<std::string> drives_;
    Collection<int16_t> speeds_;
    std::string burnDrive_;
    int32_t burnSpeed_ = 0;
    BurnOptions burnOptions_;
    BurnState burnState_ = BurnState::Idle;
    // The running burn job; empty while none runs.
    std::shared_ptr<burn::BurnJob> runningJob_;
    // The running job has built its image and sends it: the file list may change for the next burn.
    bool jobWriting_ = false;
    // False once the control is destroyed: a running burn job touches nothing of it then.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    BurnReport lastBurn_;
    std::string lastProblem_;
    std::string lastFileProblem_;
    burn::BlankOutcome lastBlank_;
    // The running blank job; empty while none runs.
    std::shared_ptr<burn::BlankJob> runningBlank_;
    // Blank armed the timer (burnState_ is Armed then), for the whole disc or the minimal blank.
    bool blankArmed_ = false;
    bool blankFull_ = false;
    // What each write of the last burn sent, when it verified.
    std::vector<burn::SentRun> sent_;
    std::string defaultPublisherID_ = kDefaultPublisherID;
    bool forceASPI_ = false;

    int32_t width_ = kFixedSize;
    int32_t height_ = kFixedSize;

    // The thread of the running burn job, where the host takes tasks from other threads.
    JobThread jobThread_;
    // Where the control was made: its host's thread.
    const std::thread::id hostThread_;
};

}  // namespace velmora::control
