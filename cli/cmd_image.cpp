// velmora image: build an ISO 9660 image, or only its header, from files and folders.
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "common/failure.h"
#include "iso/iso9660_writer.h"

namespace velmora::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: velmora image -o OUT.iso [OPTIONS] FILE|DIR...\n"
    "\n"
    "Builds an ISO 9660 image. Each FILE goes into the root directory under its own\n"
    "name; each DIR becomes a directory of the root holding everything below it.\n"
    "\n"
    "options:\n"
    "  -o, --output OUT.iso   the image to write (replaced if it exists)\n"
    "  --header-only          write only the sectors before the first file's data\n"
    "  --volume-id ID         volume identifier (A-Z 0-9 _ . -, up to 32)\n"
    "  --system-id ID         system identifier (A-Z 0-9 _ . -, up to 32)\n"
    "  --publisher ID         publisher identifier (up to 128)\n"
    "  --app-id ID            application identifier (up to 128)\n"
    "  --load-project F       start from the tree kept in project file F\n"
    "  --save-project F       keep the tree in project file F before building\n"
    "  -h, --help             show this text\n"
    "\n"
    "Identifiers are stored in upper case; characters they cannot hold are dropped.\n"
    "The image is written beside OUT.iso and takes its place only when complete:\n"
    "a failed or interrupted build leaves OUT.iso as it was. Only an ordinary file\n"
    "is replaced, never a link, device, pipe or folder.\n";

// Absolute and without "." or ".." parts, so that a folder's own name (not
// "." or an empty text) names its directory; links are kept as given.
std::string localArgument(const std::string& arg) {
    std::string path = fs::absolute(fs::path(arg)).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Why a file given on the command line could not go into the root.
std::string refusalReason(const iso::clsISO9660Writer& image, const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    const std::string name = fs::path(path).filename().string();
    if (!fs::exists(st)) return "no such file or folder: " + path;
    if (!fs::is_regular_file(st)) return path + " is neither a regular file nor a folder";
    if (!name.empty() && name[0] == '.') return path + " is a hidden file (its name starts with a dot)";
    if (image.ISOFileExists("\\" + name)) return "the image already holds a file named \"" + name + "\": " + path;
    return "cannot add " + path;
}

bool addInput(iso::clsISO9660Writer& image, const std::string& arg) {
    const std::string path = localArgument(arg);
    std::error_code ec;
    if (fs::is_directory(path, ec)) return image.AddDir(path, "\\");
    if (image.AddFile(path, "\\")) return true;
    std::fprintf(stderr, "velmora image: %s\n", refusalReason(image, path).c_str());
    return false;
}

int build(iso::clsISO9660Writer& image, const std::string& out, bool headerOnly) {
    ProgressBar bar(headerOnly ? "header" : "image");
    image.onProgress([&](int32_t max, int32_t value) { bar.update(int(int64_t(value) * 100 / (max > 0 ? max : 1))); });
    try {
        image.CreateISO(out, headerOnly);
    } catch (const Failure& e) {
        bar.finish();
        // The builder has left what was at the output as it was.
        std::fprintf(stderr, "velmora image: %s\n", e.description().c_str());
        return kExitFailure;
    }
    bar.finish();
    std::error_code ec;
    const auto bytes = fs::file_size(out, ec);
    std::printf("%s: %s%ju bytes, %zu files, %zu directories\n", out.c_str(), headerOnly ? "header of " : "",
                uintmax_t(bytes), image.tree().fileCount(), image.tree().dirs().size() - 1);
    return kExitOk;
}

}  // namespace

int cmdImage(const Words& words) {
    const Args args(words,
                    {"-o", "--output", "--volume-id", "--system-id", "--publisher", "--app-id", "--save-project",
                     "--load-project"},
                    {"--header-only", "-h", "--help"});
    if (args.flag("-h") || args.flag("--help")) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    auto out = args.value("-o");
    if (auto longForm = args.value("--output")) out = longForm;
    if (!out) throw UsageError("the output image is missing (-o OUT.iso)");
    std::vector<std::string> inputs = args.positional();
    inputs.insert(inputs.end(), args.rest().begin(), args.rest().end());
    auto loadFrom = args.value("--load-project");
    if (inputs.empty() && !loadFrom) throw UsageError("name at least one FILE or DIR, or --load-project F");

    iso::clsISO9660Writer image;
    if (auto v = args.value("--volume-id")) image.setVolumeID(*v);
    if (auto v = args.value("--system-id")) image.setSystemID(*v);
    if (auto v = args.value("--publisher")) image.setPublisherID(*v);
    if (auto v = args.value("--app-id")) image.setAppID(*v);
    if (loadFrom && !image.LoadProject(*loadFrom)) {
        std::fprintf(stderr, "velmora image: %s is not a readable, whole project file\n", loadFrom->c_str());
        return kExitFailure;
    }
    for (const std::string& input : inputs)
        if (!addInput(image, input)) return kExitFailure;
    if (auto saveTo = args.value("--save-project"); saveTo && !image.SaveProject(*saveTo)) {
        std::fprintf(stderr, "velmora image: cannot write the project file %s\n", saveTo->c_str());
        return kExitFailure;
    }
    return build(image, *out, args.flag("--header-only"));
}

}  // namespace velmora::cli
