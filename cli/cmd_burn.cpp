// velmora burn: burn files onto a CD-R or CD-RW through the control, showing
// the phases and the progress, and explaining a failure in words.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/blanking.h"
#include "cli/cmd_burn_many.h"
#include "cli/commands.h"
#include "cli/names_shown.h"
#include "cli/drive_arg.h"
#include "cli/inputs.h"
#include "cli/local_paths.h"
#include "cli/progress.h"
#include "cli/stop_signal.h"
#include "cli/wording.h"
#include "control/cvelmora.h"
#include "control/event_loop.h"
#include "common/failure.h"
#include "iso/iso9660_writer.h"
#include "iso/local_fs.h"

namespace velmora::cli {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kHighestSpeed = 65535;
constexpr double kOneX = 176.4;  // kB/s of a CD read at 1x
constexpr int32_t kSignalCheckMs = 20;
constexpr int64_t kBlockBytes = 2048;

struct BurnArgs {
    std::string drive;
    std::string speed = "max";
    bool noEject = false;
    bool test = false;
    bool wholeImage = false;
    bool close = false;
    bool joliet = false;
    bool verify = false;
    bool aspi = false;
    bool noImport = false;
    bool blankFirst = false;
    NameChoices names;
    bool playerSafe = false;
    std::string volumeId;
    std::string filesFrom;  // a list of FILEs and FOLDERs, "-" for standard input
    bool nulSeparated = false;
    bool quiet = false;
    std::string loadProject;
    std::string image;  // an ISO 9660 image file burnt as it is
    std::string keepImage;
    std::vector<std::string> files;
    std::vector<std::string> drives;   // every -d; more than one (or "all") burns onto several drives
    bool skipUnready = false;
};

// The write speed in kB/s: "max" asks for the drive's highest, N or Nx for N times 1x.
int32_t speedArgument(const std::string& text) {
    if (text == "max") return kHighestSpeed;
    std::string digits = text;
    // One x is dropped, so "16x" becomes "16", while "16xx" leaves "16x" and fails the length
    // check below.
    if (!digits.empty() && (digits.back() == 'x' || digits.back() == 'X')) digits.pop_back();
    size_t used = 0;
    int times = 0;
    try {
        times = std::stoi(digits, &used);
    } catch (const std::exception&) {
        // std::stoi throws on text without a number and on one too large for an int; both then
        // fail the range check below, since times is still 0.
        used = 0;
    }
    // std::stoi stops at the first character it cannot use, so comparing used with the length
    // catches trailing text: "16.5" uses 2 of 4 characters and is refused.
    if (digits.empty() || used != digits.size() || times < 1 || times > 100)
        throw UsageError("speed '" + text + "' is neither max nor a multiple of 1x from 1 to 100 (for example 16x)");
    // Adding 0.5 before the cut to an integer rounds to the nearest kB/s: 16x is 2822.4 and gives
    // 2822, 24x is 4233.6 and gives 4234.
    return int32_t(times * kOneX + 0.5);
}

// Decimal megabytes, rounded to the nearest: 1,499,999 bytes show as 1 MB, 1,500,000 as 2 MB, and
// anything under 500,000 as 0 MB.
std::string megabytes(int64_t bytes) { return std::to_string((bytes + 500000) / 1000000) + " MB"; }

// What the plan kept of the disc's last session: the count, and each entry a new one
// replaces or that cannot be kept.
void printEarlierSession(const control::BurnPlan& plan) {
    if (!plan.importedEarlier) return;
    std::fprintf(stderr, "keeping %s of earlier sessions (the session at block %d, %s names)\n",
                 counted(plan.keptFiles, "file", "files").c_str(), int(plan.earlierSessionStart),
                 plan.earlierNames.c_str());
    for (const std::string& path : plan.replacedFiles)
        std::fprintf(stderr, "  replaced by a new file or folder: %s\n", path.c_str());
    for (const std::string& entry : plan.leftOutFiles)
        std::fprintf(stderr, "  left out of the new session: %s\n", entry.c_str());
}

// The events of one burn, shown as phases and a progress line.
class BurnDisplay : public control::EventSink {
public:
    explicit BurnDisplay(control::cVelmora& velmora) : velmora_(velmora) {}
    // "drive E (/dev/sr1)", as the plan's line names it.
    void setDrive(std::string drive) { drive_ = std::move(drive); }

    // What the burn's plan read: the drive and the disc, before anything is written.
    void BurnPlanned(const control::BurnPlan& plan) override {
        if (!plan.refusal.empty()) return;   // told at the end, with what to do
        totalBytes_ = plan.neededBytes;
        std::fprintf(stderr, "%s: %s, %s %s, %s free; the session starts at block %d\n", drive_.c_str(),
                     plan.driveName.c_str(), plan.discState.c_str(), plan.medium.c_str(),
                     megabytes(plan.freeBytes).c_str(), int(plan.nextWritable));
        printEarlierSession(plan);
    }

    void StartBurning() override {
        writing_ = true;
        if (cancelled_) return;
        std::fprintf(stderr, "writing %s\n", megabytes(totalBytes_).c_str());
        bar_ = std::make_unique<ProgressBar>("writing", stderr);
    }
    void BurnProgress(int16_t nPercent) override {
        stopIfAsked();
        speed_.taken(totalBytes_ / kBlockBytes * nPercent / 100);
        if (bar_ && !cancelled_) bar_->update(nPercent, detail(nPercent));
    }
    void ClosingSession() override {
        closing_ = true;
        if (bar_) bar_->finish();
        std::fprintf(stderr, "closing the track and the session\n");
    }
    // A SIGINT or SIGTERM becomes Cancel, whatever the burn is doing: checked at every
    // event and, through the loop, while the burn runs. Once the session is being closed
    // everything was sent: the burn ends as it would have.
    void stopIfAsked() {
        if (!StopOnSignal::requested() || cancelled_ || stopWhileClosing_) return;
        if (closing_) {
            stopWhileClosing_ = true;
            std::fprintf(stderr, "stopping: the session is being closed already; that ends in a moment\n");
            return;
        }
        cancelled_ = true;
        velmora_.Cancel();
        if (bar_) bar_->finish();
        std::fprintf(stderr, writing_ ? "stopping: the data sent so far is kept and the session closed\n"
                                      : "stopping before anything is written\n");
    }
    bool wroteBeforeStop() const { return writing_; }
    void Finished() override {
        if (bar_) bar_->finish();
        finished_ = true;
        if (verifying_) std::fprintf(stderr, "verifying\n");
    }
    // The burn reads its track back after Finished.
    void setVerifying(bool verifying) { verifying_ = verifying; }
    void Error(int32_t ErrNum, const std::string& ErrDescription) override {
        errors_.push_back({ErrNum, withoutMemberPrefix(ErrDescription)});
    }

    struct Reported {
        int32_t number;
        std::string text;
    };
    const std::vector<Reported>& errors() const { return errors_; }
    bool finished() const { return finished_; }
    bool cancelled() const { return cancelled_; }

private:
    // "123 of 700 MB, 16.0x, 2:31 left": the speed of the last seconds, of every block of the
    // image (its header too), in the drive's unit.
    std::string detail(int percent) const {
        const int64_t written = totalBytes_ * percent / 100;
        return burnDetail(written, totalBytes_, speed_.timesOneX());
    }

    control::cVelmora& velmora_;
    std::string drive_;
    int64_t totalBytes_ = 0;
    SpeedMeter speed_;
    std::unique_ptr<ProgressBar> bar_;
    std::vector<Reported> errors_;
    bool finished_ = false;
    bool cancelled_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool stopWhileClosing_ = false;
    bool verifying_ = false;
};

// The only CD writer when there is exactly one; otherwise says why not.
std::optional<std::string> defaultDrive(control::cVelmora& velmora) { return onlyCdWriter(velmora, "burn"); }

// Why the file at `file`, already known to be a regular file, cannot go onto the disc, asked
// before FileAdd, whose False alone says nothing of the cause; empty when nothing stands in
// its way. `earlier` holds the argument that brought each name already in the list.
std::string whyNotAdded(const std::string& file, const std::map<std::string, std::string>& earlier) {
    const std::string name = fileName(file);
    if (iso::isHiddenName(name)) return file + " is a hidden file (its name starts with a dot)";
    if (const auto taken = earlier.find(name); taken != earlier.end())
        return "two files are named \"" + name + "\": " + taken->second + " and " + file + "; the disc's root holds one";
    // A file this process may not read is refused by FileAdd, which says why.
    return {};
}

// A folder with its whole tree as a directory of the disc's root, as velmora image takes it;
// what its scan left out is added to `skipped`. Empty, or why it could not be added.
std::string addFolder(control::cVelmora& velmora, const std::string& folder,
                      std::vector<iso::clsISO9660Writer::SkippedEntry>& skipped) {
    try {
        if (!velmora.FolderAdd(localArgument(folder), "\\")) return "cannot add the folder " + folder;
    } catch (const Failure& f) {
        return f.description();
    }
    const std::vector<iso::clsISO9660Writer::SkippedEntry> left = velmora.FolderSkipped();
    skipped.insert(skipped.end(), left.begin(), left.end());
    return {};
}

bool addFiles(control::cVelmora& velmora, const std::vector<std::string>& files, bool quiet) {
    std::vector<iso::clsISO9660Writer::SkippedEntry> skipped;
    std::map<std::string, std::string> earlier;  // name in the disc's root -> the argument it came from
    // Read once for all the files, not once for each.
    std::error_code cwdError;
    const fs::path cwd = fs::current_path(cwdError);
    for (const std::string& file : files) {
        const fs::path given = toPath(file);
        const std::string absolute = fromPath(
            given.is_absolute() || given.has_root_name() || cwdError ? fs::absolute(given) : cwd / given);
        // An ordinary file is looked at once, by FileAdd; what the argument is otherwise is asked after.
        std::string why = whyNotAdded(file, earlier);
        if (!why.empty() || !velmora.FileAdd(absolute)) {
            std::error_code ec;
            const fs::file_status st = fs::status(toPath(file), ec);
            if (!fs::exists(st)) {
                why = "no such file: " + file;
            } else if (fs::is_directory(st)) {
                why = addFolder(velmora, file, skipped);
            } else if (!fs::is_regular_file(st)) {
                why = file + " is not a regular file";
            } else if (why.empty()) {
                // The control keeps why it answered False.
                why = velmora.LastFileProblem();
                if (why.empty()) why = file + " could not be added to the disc's file list";
            }
        }
        if (!why.empty()) {
            std::fprintf(stderr, "velmora burn: %s\n", why.c_str());
            return false;
        }
        earlier.emplace(fileName(file), file);
    }
    reportSkipped("burn", skipped, quiet);
    return true;
}

// The FILEs and FOLDERs of the command line, then those of --files-from. False, having said
// why, when the list cannot be read.
bool listedInputs(const BurnArgs& a, std::vector<std::string>& inputs) {
    inputs = a.files;
    std::string why;
    if (a.filesFrom.empty() || readPathList(a.filesFrom, a.nulSeparated, inputs, why)) return true;
    std::fprintf(stderr, "velmora burn: %s\n", why.c_str());
    return false;
}

// The listed inputs, the project's tree first when --load-project names one. False, having
// said why, when a list or project cannot be read.
bool addInputs(control::cVelmora& velmora, const BurnArgs& a) {
    std::vector<std::string> inputs;
    if (!listedInputs(a, inputs)) return false;
    std::string why;
    if (!a.loadProject.empty() && !velmora.ProjectLoad(a.loadProject, &why)) {
        std::fprintf(stderr, "velmora burn: cannot load the project %s: %s\n", a.loadProject.c_str(), why.c_str());
        return false;
    }
    if (inputs.empty() && a.loadProject.empty()) {
        std::fprintf(stderr, "velmora burn: the list %s names no file or folder\n", a.filesFrom.c_str());
        return false;
    }
    return addFiles(velmora, inputs, a.quiet);
}

// --image burns the image as it is: nothing of a file list or of an image's making goes with it.
void checkImageArguments(const BurnArgs& a) {
    if (a.image.empty()) return;
    if (!a.files.empty() || !a.filesFrom.empty() || !a.loadProject.empty())
        throw UsageError("--image burns the image alone; give no FILE, --files-from or --load-project with it");
    if (a.joliet || !a.volumeId.empty() || a.wholeImage || !a.keepImage.empty())
        throw UsageError("--image burns the image as it was built: --joliet, --volume-id, --whole-image and "
                         "--keep-image are for a burn of files");
}

// Exit code of an Error event: the drive or disc could not be used, or the write failed.
int exitCodeFor(int32_t errNum) {
    // These codes concern the drive or the disc in it, so the caller gets kExitDrive; the rest
    // count as a failed burn. burn() leaves kBurnErrSpeedNotSet out before it asks here.
    switch (errNum) {
    case control::kBurnErrInvalidMedium:
    case control::kBurnErrDiscNotEmpty:
    case control::kBurnErrTrackInfo:
    case control::kBurnErrWriteParameters:
        return kExitDrive;
    default: return kExitFailure;
    }
}

// The names the command records by default: level-2 primary names and Joliet; --plain-names the
// names as they are, alone. What had to change is shown before the burn.
void chooseNames(const BurnArgs& a, control::BurnOptions& options) {
    if (a.names.plainNames && a.playerSafe) throw UsageError("--plain-names and --player-safe ask for different primary names");
    options.playerSafe = a.playerSafe || !a.names.plainNames;
    options.joliet = options.joliet || a.joliet || options.playerSafe;  // a loaded project may ask for Joliet
    if (a.names.jolietLong && !options.joliet) throw UsageError("--joliet-long needs Joliet names (--plain-names has none)");
    options.jolietLong = a.names.jolietLong;
}

// The names and identifiers that change as the disc records them, listed before the burn.
void showNames(const control::cVelmora& velmora, const BurnArgs& a, const control::BurnOptions& options) {
    if (const iso::clsISO9660Writer* image = velmora.imageBuilder())
        showChangedNames(*image, {a.volumeId, {}, {}, {}}, options.joliet, options.playerSafe,
                         a.names.jolietLong ? iso::kJolietLongLongestName : iso::kJolietLongestName, "burn");
}

// --blank: a CD-RW holding anything is blanked first (quickly); a blank disc needs nothing, and
// the blank job refuses a CD-R with the reason.
int blankBeforeBurn(control::cVelmora& velmora, control::EventLoop& loop, const std::string& letter,
                    const std::string& drive) {
    if (velmora.IsEmptyMedia(letter)) {
        std::fprintf(stderr, "%s holds a blank disc: nothing to blank\n", drive.c_str());
        return kExitOk;
    }
    return blankDisc(velmora, loop, letter, drive, false, "burn");
}

int burn(const BurnArgs& a) {
    const int32_t speed = speedArgument(a.speed);
    if (a.verify && a.test) throw UsageError("--verify reads back what was recorded; a --test burn records nothing");
    checkImageArguments(a);
    if (a.files.empty() && a.filesFrom.empty() && a.loadProject.empty() && a.image.empty())
        throw UsageError("name at least one FILE or FOLDER, --files-from LIST, --load-project F or --image FILE.iso");

    // A named drive first: naming sim:DISC is what makes a simulated recorder a drive.
    std::string letter;
    std::string device;
    if (!a.drive.empty()) {
        const std::optional<OpenedDrive> opened = openDriveArgument(a.drive, "burn");
        if (!opened) return kExitDrive;
        letter = opened->letter;
        device = opened->device;
    }
    // From here on a SIGINT or SIGTERM stops the burn cleanly instead of ending the program; the
    // burn's progress handler and a check in the loop turn it into Cancel.
    StopOnSignal stopOnSignal;
    control::EventLoop loop;
    control::EventLoopHost host(loop);
    control::cVelmora velmora(host);
    BurnDisplay display(velmora);
    velmora.setEventSink(&display);
    velmora.setForceASPI(a.aspi);
    // Init reports an interface it cannot start as an Error event: under --aspi, the library.
    if (velmora.Init() != 0 || (a.aspi && !display.errors().empty())) {
        for (const BurnDisplay::Reported& e : display.errors())
            std::fprintf(stderr, "velmora burn: %s (error %d)\n", e.text.c_str(), int(e.number));
        if (a.aspi) aspiMissing("burn");
        else if (letter.empty()) std::fprintf(stderr, "  name the recorder with -d DRIVE (velmora drives lists them)\n");
        return kExitDrive;
    }

    if (letter.empty()) {
        const std::optional<std::string> only = defaultDrive(velmora);
        if (!only) return kExitDrive;
        letter = *only;
    }
    const std::string drive = "drive " + letter + (device.empty() ? "" : " (" + device + ")");

    if (a.image.empty() && !addInputs(velmora, a)) return kExitFailure;
    const iso::clsISO9660Writer* image = velmora.imageBuilder();
    const int64_t fileCount = image ? int64_t(image->tree().fileCount()) : 0;
    const bool joliet = a.joliet || (image && image->Joliet());
    if (!a.volumeId.empty()) velmora.VolumeID(a.volumeId);
    // A disc to verify stays in the drive until it has been read back.
    velmora.EjectAfterWrite(!a.noEject && !a.verify);
    // Keeping the image asks for the whole image.
    control::BurnOptions options{a.test, a.wholeImage || !a.keepImage.empty(), a.close, joliet, a.verify,
                                 a.keepImage.empty() ? std::string() : absolutePath(a.keepImage),
                                  !a.noImport, a.image.empty() ? std::string() : absolutePath(a.image)};
    chooseNames(a, options);
    showNames(velmora, a, options);
    velmora.setBurnOptions(options);

    if (a.blankFirst) {
        if (const int blanked = blankBeforeBurn(velmora, loop, letter, drive); blanked != kExitOk) return blanked;
        velmora.setEventSink(&display);
    }

    // The burn job checks the drive and the disc first and writes nothing when they refuse.
    std::fprintf(stderr, "checking %s\n", drive.c_str());
    display.setDrive(drive);
    display.setVerifying(a.verify && !a.test);
    velmora.Burn(letter, speed);
    std::function<void()> watchSignals = [&] {
        display.stopIfAsked();
        if (velmora.burnState() != control::BurnState::Idle) loop.postAfter(kSignalCheckMs, watchSignals);
    };
    loop.postAfter(kSignalCheckMs, watchSignals);
    loop.runUntil([&] { return velmora.burnState() == control::BurnState::Idle; });
    velmora.setEventSink(nullptr);

    const control::BurnReport report = velmora.lastBurnReport();
    const control::BurnPlan& plan = report.plan;
    if (report.stoppedBeforeWriting) {
        std::printf("stopped before the burn: nothing was written to %s\n", drive.c_str());
        return kExitFailure;
    }
    if (report.stopped) {
        std::printf("stopped: %s: the session was closed with what was sent so far: %zu of %zu files whole\n",
                    drive.c_str(), report.sentFiles.size(), report.sentFiles.size() + report.unsentFiles.size());
        for (const std::string& file : report.unsentFiles)
            std::fprintf(stderr, "  not on the disc whole: %s\n", file.c_str());
    }
    if (!plan.refusal.empty()) {
        std::fprintf(stderr, "velmora burn: %s\n", plan.refusal.c_str());
        if (plan.earlierUnreadable) std::fprintf(stderr, "  velmora burn --no-import burns onto it all the same\n");
        if (plan.sessionLeftOpen)
            std::fprintf(stderr, "  velmora close-session %s closes it (--finalize closes the disc for good); then burn again\n",
                         a.drive.empty() ? letter.c_str() : a.drive.c_str());
        // A file or an image that cannot be burnt is the input's matter; the rest the drive's or disc's.
        const bool input = plan.refusalNumber == control::kBurnErrFileAccess || plan.refusalNumber == control::kBurnErrImage;
        return input ? kExitFailure : kExitDrive;
    }
    for (const BurnDisplay::Reported& e : display.errors())
        if (e.number != control::kBurnErrStopped && e.number != control::kBurnErrFileChanged)  // told with the files
            std::fprintf(stderr, "velmora burn: %s: %s (error %d)\n", drive.c_str(), e.text.c_str(), int(e.number));
    if (!report.problem.empty()) std::fprintf(stderr, "  %s\n", report.problem.c_str());
    if (!report.driveAnswer.empty()) std::fprintf(stderr, "  the drive answered: %s\n", report.driveAnswer.c_str());
    for (const std::string& file : report.changedFiles)
        std::fprintf(stderr, "velmora burn: %s changed while it was burnt; the disc holds its size when it was added\n",
                     file.c_str());
    int exitCode = kExitOk;
    for (const BurnDisplay::Reported& e : display.errors())
        if (e.number != control::kBurnErrSpeedNotSet) exitCode = exitCodeFor(e.number);
    if (report.stopped) return exitCode == kExitOk || exitCode == kExitFailure ? kExitFailure : exitCode;
    if (exitCode == kExitOk && !report.succeeded()) {
        std::fprintf(stderr, "velmora burn: %s: the burn did not complete\n", drive.c_str());
        exitCode = kExitDrive;
    }
    if (exitCode != kExitOk) return exitCode;


    if (a.test) {
        std::printf("test burn on %s went through; nothing was recorded\n", drive.c_str());
        return kExitOk;
    }
    const std::string what = a.image.empty() ? counted(fileCount, "file", "files") : "the image " + a.image;
    std::printf("burnt %s (%s) to %s at block %d%s\n", what.c_str(),
                megabytes(plan.neededBytes).c_str(), drive.c_str(), int(report.startBlock), a.close ? "; the disc is closed" : "");
    if (!report.imagePath.empty()) {
        std::printf("the image is kept at %s\n", report.imagePath.c_str());
        if (absolutePath(a.keepImage) != report.imagePath)
            std::fprintf(stderr, "velmora burn: the image could not be put at %s (only an ordinary file is replaced)\n",
                         a.keepImage.c_str());
    }
    if (a.verify) {
        // The burn job read the track back before it ended.
        const control::VerifyResult verified =
            report.verified.value_or(control::VerifyResult{false, 0, "the burn did not read its track back"});
        if (!verified.ok) {
            std::fprintf(stderr, "velmora burn: verify: %s\n", verified.problem.c_str());
            return kExitFailure;
        }
        std::printf("verified: %s read back as written\n", counted(verified.blocks, "block", "blocks").c_str());
        if (!a.noEject && velmora.OpenDrive(letter) != 0)
            std::fprintf(stderr, "velmora burn: %s did not eject the disc\n", drive.c_str());
    }
    return kExitOk;
}

// Onto several drives at once (cli/cmd_burn_many.h), with this command's speed, signals and file checks.
int burnOntoMany(const BurnArgs& a) {
    if (a.wholeImage || !a.keepImage.empty())
        throw UsageError("--whole-image and --keep-image are for one drive; several drives stream the files");
    if (!a.image.empty() || !a.loadProject.empty())
        throw UsageError("--image and --load-project are for one drive; several drives take FILEs, FOLDERs and --files-from");
    std::vector<std::string> inputs;
    if (!listedInputs(a, inputs)) return kExitFailure;
    BurnManyArgs many;
    many.drives = a.drives;
    many.speed = speedArgument(a.speed);
    many.noEject = a.noEject;
    many.test = a.test;
    many.close = a.close;
    control::BurnOptions names;
    chooseNames(a, names);
    many.joliet = names.joliet;
    many.playerSafe = names.playerSafe;
    many.jolietLong = names.jolietLong;
    many.verify = a.verify;
    many.aspi = a.aspi;
    many.skipUnready = a.skipUnready;
    many.volumeId = a.volumeId;
    many.importEarlier = !a.noImport;
    many.files = inputs;
    StopOnSignal stopOnSignal;
    many.stopAsked = [] { return StopOnSignal::requested(); };
    many.addFiles = [&a, &inputs](control::cVelmora& velmora) { return addFiles(velmora, inputs, a.quiet); };
    return burnMany(many);
}

}  // namespace

Command addBurn(CLI::App& velmora) {
    auto a = std::make_shared<BurnArgs>();
    CLI::App* app = velmora.add_subcommand(
        "burn", "Burns FILEs into the root of an ISO 9660 session on the CD-R or CD-RW in DRIVE, in one "
                "track-at-once data track. The disc stays open for a further session unless --close is given. "
                "FOLDERs go in with their whole tree, as velmora image takes them; on an appendable disc the "
                "new session keeps the earlier sessions' files in view unless --no-import is given.");
    repeatable(app->add_option("-d,--drive", a->drives,
                               "a letter (E, E:), a device path (/dev/sr1) or sim:DISC; the only CD writer when "
                               "omitted; given again, the same files go onto each drive at once; all: every writer "
                               "holding a blank or appendable disc")
                   ->type_name("DRIVE"));
    app->add_flag("--skip-unready", a->skipUnready,
                  "with several drives: leave out those whose disc cannot take the files, rather than burn none");
    app->add_option("-s,--speed", a->speed, "write speed: max (the default) or a multiple of 1x such as 16x")
        ->type_name("SPEED");
    app->add_flag("--no-eject", a->noEject, "leave the disc in the drive after the burn");
    app->add_flag("--test", a->test, "a test write: the drive goes through the motions, nothing is recorded");
    app->add_flag("--whole-image", a->wholeImage, "build the whole image first, then send it (needs room in TMPDIR)");
    app->add_option("--keep-image", a->keepImage,
                    "keep the whole image at PATH after the burn (implies --whole-image; replaces only an ordinary file)")
        ->type_name("PATH");
    app->add_flag("--close", a->close, "close the disc: no further session can be added (some players need it)");
    app->add_flag("--joliet", a->joliet, "also record Joliet names (as the files are named, up to 64 characters)");
    app->add_flag("--verify", a->verify, "read the session back and compare it with what was sent");
    app->add_flag("--aspi", a->aspi, "go through the ASPI library (libwnaspi32.so, wnaspi32.dll)");
    app->add_option("--volume-id", a->volumeId, "volume identifier (A-Z 0-9 _, up to 32; NEW_VOLUME by default)")
        ->type_name("ID");
    app->add_flag("--no-import", a->noImport,
                  "start a fresh tree: the new session lists only these files (the earlier ones stay on the disc, "
                  "out of view of readers of the last session)");
    app->add_option("--image", a->image,
                    "burn this ISO 9660 image as the session, as it is (built for the disc: velmora image --for DRIVE)")
        ->type_name("FILE.iso");
    app->add_option("--files-from", a->filesFrom,
                    "also burn the files and folders listed in LIST, one a line (- reads standard input)")
        ->type_name("LIST");
    app->add_flag("-0,--null", a->nulSeparated, "the --files-from list is separated by NUL bytes (find -print0)");
    app->add_option("--load-project", a->loadProject, "start from the tree kept in project file F (velmora image "
                                                       "--save-project writes one)")
        ->type_name("F");
    app->add_flag("-q,--quiet", a->quiet, "count the entries that folders left out instead of listing each");
    addNameOptions(*app, a->names);
    app->add_flag("--player-safe", a->playerSafe,
                  "strict ISO 9660 level-2 primary names with Joliet (the default; kept for scripts)");
    app->add_flag("--blank", a->blankFirst,
                  "blank a CD-RW that holds data first (quickly), so that the burn starts a new disc");
    app->add_option("FILE", a->files,
                    "the files and folders to burn, in the order they are recorded: a FILE into the disc's root, a "
                    "FOLDER as a directory of the root with everything below it")
        ->take_all();
    return {app, [a] {
                if (manyDrives(a->drives)) return burnOntoMany(*a);
                a->drive = a->drives.empty() ? std::string() : a->drives.front();
                return burn(*a);
            }};
}

}  // namespace velmora::cli
