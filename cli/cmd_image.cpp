// velmora image: build an ISO 9660 image, or only its header, from files and folders.
#include <climits>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/drive_arg.h"
#include "cli/inputs.h"
#include "cli/local_paths.h"
#include "cli/names_shown.h"
#include "cli/progress.h"
#include "cli/wording.h"
#include "common/failure.h"
#include "control/cvelmora.h"
#include "control/event_loop.h"
#include "iso/iso9660_writer.h"

namespace velmora::cli {

namespace {

namespace fs = std::filesystem;

// Why a file given on the command line could not go into the root.
std::string refusalReason(const iso::clsISO9660Writer& image, const std::string& path) {
    // With an error code, status() reports a missing or unreachable path through its result
    // instead of throwing, so this function can go on to choose a message.
    std::error_code ec;
    const fs::file_status st = fs::status(toPath(path), ec);
    const std::string name = fileName(path);
    // The order matters: a path that does not exist is not a regular file either, so existence is
    // tested first. The later tests can then take a regular file for granted.
    if (!fs::exists(st)) return "no such file or folder: " + path;
    if (!fs::is_regular_file(st)) return path + " is neither a regular file nor a folder";
    if (!name.empty() && name[0] == '.') return path + " is a hidden file (its name starts with a dot)";
    // Files go into the root, so the clash is looked up under the root's path: for /home/x/a.txt
    // that is \a.txt. The message names both the file already held and the one refused.
    if (const iso::FileEntry* held = image.tree().findFileExactly("\\" + name))
        return "the image already holds a file named \"" + name + "\" (" + held->localPath() + "): " + path;
    return "cannot add " + path;
}

// Adds one FILE or DIR argument; what a folder's scan left out is added to `skipped`.
bool addInput(iso::clsISO9660Writer& image, const std::string& arg,
              std::vector<iso::clsISO9660Writer::SkippedEntry>& skipped) {
    const std::string path = localArgument(arg);
    std::error_code ec;
    // A path that cannot be examined counts as no directory here. It falls through to AddFile, and
    // refusalReason() then explains the failure.
    if (fs::is_directory(toPath(path), ec)) {
        const bool added = image.AddDir(path, "\\");
        // Appends this folder's entries to the caller's list, so one report can cover all the
        // folders of the command line.
        skipped.insert(skipped.end(), image.SkippedEntries().begin(), image.SkippedEntries().end());
        return added;
    }
    if (image.AddFile(path, "\\")) return true;
    std::fprintf(stderr, "velmora image: %s\n", refusalReason(image, path).c_str());
    return false;
}

// Writes the image and prints its summary. The progress callback refers to the local bar, so the
// image must not report progress once this function has returned.
int build(iso::clsISO9660Writer& image, const std::string& out, bool headerOnly) {
    ProgressBar bar(headerOnly ? "header" : "image");
    // Multiplies in 64 bits, because a value above 21474836 times 100 no longer fits in 32. A
    // maximum of 0 is replaced by 1 to avoid dividing by zero. For example, 300000 of 400000 gives
    // 75.
    image.onProgress([&](int32_t max, int32_t value) { bar.update(int(int64_t(value) * 100 / (max > 0 ? max : 1))); });
    try {
        image.CreateISO(out, headerOnly);
    } catch (const Failure& e) {
        // The bar is finished on both paths before anything else is printed. Only Failure is
        // handled here; other exceptions pass on to the caller.
        bar.finish();
        // The builder has left what was at the output as it was.
        std::fprintf(stderr, "velmora image: %s\n", e.description().c_str());
        return kExitFailure;
    }
    bar.finish();
    std::error_code ec;
    const auto bytes = fs::file_size(toPath(out), ec);
    std::string names = image.PlayerSafe() ? ", player-safe names" : "";
    if (image.Joliet()) names += ", Joliet names";
    // The list of directories includes the root, which is not worth reporting, so 4 entries are
    // shown as 3 directories.
    std::printf("%s: %s%ju bytes, %s, %s%s\n", out.c_str(), headerOnly ? "header of " : "", uintmax_t(bytes),
                counted(int64_t(image.tree().fileCount()), "file", "files").c_str(),
                counted(int64_t(image.tree().dirs().size() - 1), "directory", "directories").c_str(), names.c_str());
    return kExitOk;
}


// The block the next session of DRIVE starts at, as a burn's plan reads it; nothing, having
// said why, when the drive or its disc takes no further session.
std::optional<int32_t> nextSessionOf(const std::string& driveArgument) {
    const std::optional<OpenedDrive> opened = openDriveArgument(driveArgument, "image");
    if (!opened) return std::nullopt;
    control::EventLoop loop;
    control::EventLoopHost host(loop);
    control::cVelmora velmora(host);
    if (velmora.Init() != 0) {
        std::fprintf(stderr, "velmora image: no drive interface works\n");
        return std::nullopt;
    }
    // Only a plan is made here; nothing is burned. A refusal text that is not empty means no
    // session can follow, and nextWritable is used only when it is empty.
    const control::BurnPlan plan = velmora.planDisc(opened->letter);
    if (!plan.refusal.empty()) {
        std::fprintf(stderr, "velmora image: %s\n", plan.refusal.c_str());
        return std::nullopt;
    }
    // Goes to stderr, apart from the summary that build() prints on stdout.
    std::fprintf(stderr, "building the next session of the %s %s in drive %s: it starts at block %d\n",
                 plan.discState.c_str(), plan.medium.c_str(), opened->letter.c_str(), int(plan.nextWritable));
    return plan.nextWritable;
}

struct ImageOptions {
    std::string output, volumeId, systemId, publisher, appId, saveProject, loadProject, forDrive;
    // -1 means the option was not given; the parser accepts no negative number, so the two cannot
    // be confused. The field is 64 bits wide so that a value too large for a block address arrives
    // intact and can be refused by name.
    int64_t start = -1;
    bool headerOnly = false, joliet = false, playerSafe = false, quiet = false;
    NameChoices names;
    std::vector<std::string> inputs;
};

// Works in a fixed order: settings, start block, project, inputs, project saved, image built.
// Contradictory options throw UsageError before any drive or file is touched; later failures
// return an exit code.
int runImage(const ImageOptions& o) {
    if (o.inputs.empty() && o.loadProject.empty())
        throw UsageError("name at least one FILE or DIR, or --load-project F");
    iso::clsISO9660Writer image;
    // An identifier that was not given is not set at all, which leaves the image's own value in
    // place.
    if (!o.volumeId.empty()) image.setVolumeID(o.volumeId);
    if (!o.systemId.empty()) image.setSystemID(o.systemId);
    if (!o.publisher.empty()) image.setPublisherID(o.publisher);
    if (!o.appId.empty()) image.setAppID(o.appId);
    // Player-safe names are for readers of the primary names only; Joliet keeps the real ones for the others.
    // Both by default, as most burning programs make a disc; --plain-names records the names as they are, alone.
    if (o.names.plainNames && o.playerSafe) throw UsageError("--plain-names and --player-safe ask for different primary names");
    // Without options both kinds of names are on. --plain-names alone turns both off,
    // --plain-names with --joliet leaves only Joliet on, and --joliet alone changes nothing, as it
    // is on already.
    image.setJoliet(o.joliet || o.playerSafe || !o.names.plainNames);
    image.setPlayerSafe(o.playerSafe || !o.names.plainNames);
    if (o.names.jolietLong && o.names.plainNames && !o.joliet) throw UsageError("--joliet-long needs Joliet names (--plain-names has none)");
    image.setJolietLongNames(o.names.jolietLong);
    if (o.start >= 0 && !o.forDrive.empty()) throw UsageError("--start and --for both say where the session starts; give one");
    if (o.start > INT32_MAX) throw UsageError("--start " + std::to_string(o.start) + " is past the last block a disc has");
    // The narrowing cast is sound because the check above has refused everything beyond INT32_MAX.
    if (o.start >= 0) image.setImageStart(int32_t(o.start));
    // The drive is asked only after the last of the usage checks, so a mistyped command fails
    // without waiting for a disc.
    if (!o.forDrive.empty()) {
        const std::optional<int32_t> start = nextSessionOf(o.forDrive);
        if (!start) return kExitDrive;
        image.setImageStart(*start);
    }
    std::string why;
    // Loaded after the options have been applied and before the inputs, so files and folders named
    // on the command line are added to the project's tree.
    if (!o.loadProject.empty() && !image.LoadProject(o.loadProject, &why)) {
        std::fprintf(stderr, "velmora image: cannot load the project: %s\n", why.c_str());
        return kExitFailure;
    }
    std::vector<iso::clsISO9660Writer::SkippedEntry> skipped;
    // Stops at the first input that cannot be added; no image or project file has been written by
    // then.
    for (const std::string& input : o.inputs)
        if (!addInput(image, input, skipped)) return kExitFailure;
    reportSkipped("image", skipped, o.quiet);
    // Passes the identifiers as they were typed, empty where none was given, beside the image that
    // now holds the stored forms.
    showChangedIdentifiers(image, {o.volumeId, o.systemId, o.publisher, o.appId}, "image");
    // The changed Joliet names come from the build's own plan, before it writes: one plan, not two.
    image.onJolietNames([](const std::vector<iso::NameChange>& changes) { showJolietNameChanges(changes, "image"); });
    // Saved before the build, so the project file is kept even if writing the image fails.
    if (!o.saveProject.empty() && !image.SaveProject(o.saveProject, &why)) {
        std::fprintf(stderr, "velmora image: cannot write the project file: %s\n", why.c_str());
        return kExitFailure;
    }
    return build(image, o.output, o.headerOnly);
}

}  // namespace

Command addImage(CLI::App& velmora) {
    // Shared between the parser's bindings and the returned lambda, whose copy keeps the fields
    // alive until the command runs.
    auto o = std::make_shared<ImageOptions>();
    CLI::App* app = velmora.add_subcommand(
        "image", "Builds an ISO 9660 image (or only its header). Each FILE goes into the root directory under "
                 "its own name; each DIR becomes a directory of the root holding everything below it.");
    app->add_option("-o,--output", o->output, "the image to write (replaced if it exists)")
        ->required()
        ->type_name("OUT.iso");
    app->add_flag("--header-only", o->headerOnly, "write only the sectors before the first file's data");
    app->add_option("--volume-id", o->volumeId, "volume identifier (A-Z 0-9 _ . -, up to 32)")->type_name("ID");
    app->add_option("--system-id", o->systemId, "system identifier (A-Z 0-9 _ . -, up to 32)")->type_name("ID");
    app->add_option("--publisher", o->publisher, "publisher identifier (up to 128)")->type_name("ID");
    app->add_option("--app-id", o->appId, "application identifier (up to 128)")->type_name("ID");
    app->add_flag("--joliet", o->joliet, "also record the names as they are (Joliet), for Windows, macOS and most readers");
    app->add_flag("--player-safe", o->playerSafe,
                  "strict ISO 9660 names (A-Z 0-9 _, up to 31 characters, at most 8 levels) for old players; implies "
                  "--joliet");
    addNameOptions(*app, o->names);
    app->add_flag("-q,--quiet", o->quiet, "count the entries that folders left out instead of listing each");
    app->add_option("--load-project", o->loadProject, "start from the tree kept in project file F")->type_name("F");
    app->add_option("--save-project", o->saveProject, "keep the tree in project file F before building")
        ->type_name("F");
    // The check also keeps -1 free as the mark for an option that was not given.
    app->add_option("--start", o->start,
                    "build the image for a session that starts at disc block LBA (its addresses count from there)")
        ->type_name("LBA")
        ->check(CLI::NonNegativeNumber);
    app->add_option("--for", o->forDrive,
                    "build the image for the next session of the disc in DRIVE (where it starts, read from the drive); "
                    "velmora burn --image burns it there")
        ->type_name("DRIVE");
    // Not marked as required, because --load-project can supply the tree alone; runImage() refuses
    // the case where both are missing.
    app->add_option("FILE|DIR", o->inputs, "files and folders to put into the image")->take_all();
    app->footer("Identifiers are stored in upper case; characters they cannot hold are dropped.\n"
                "Folders leave out hidden entries, pipes, sockets, devices and links to nothing,\n"
                "and say so; two files that would take one place in the image fail the build.\n"
                "Project files keep the --joliet, --player-safe and --joliet-long settings.\n"
                "The image is written beside OUT.iso and takes its place only when complete:\n"
                "a failed or interrupted build leaves OUT.iso as it was. Only an ordinary file\n"
                "is replaced, never a link, device, pipe or folder.");
    return {app, [o] { return runImage(*o); }};
}

}  // namespace velmora::cli
