#include "cli/inputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/local_paths.h"
#include "cli/wording.h"

namespace velmora::cli {

namespace fs = std::filesystem;

std::string localArgument(const std::string& arg) {
    std::string path = fromPath(fs::absolute(toPath(arg)).lexically_normal());
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void reportSkipped(const char* command, const std::vector<iso::clsISO9660Writer::SkippedEntry>& skipped, bool quiet) {
    if (skipped.empty()) return;
    if (quiet) {
        std::fprintf(stderr, "velmora %s: left out %s of the folders (hidden, or not a file or folder); "
                             "without --quiet each is listed\n",
                     command, counted(int64_t(skipped.size()), "entry", "entries").c_str());
        return;
    }
    for (const auto& s : skipped)
        std::fprintf(stderr, "velmora %s: left out %s: %s\n", command, s.localPath.c_str(), s.reason.c_str());
}

bool readPathList(const std::string& listFile, bool nulSeparated, std::vector<std::string>& paths, std::string& why) {
    const bool standardInput = listFile == "-";
    std::FILE* in = standardInput ? stdin : std::fopen(listFile.c_str(), "rb");
    if (!in) {
        why = "cannot read the list " + listFile + ": " + std::strerror(errno);
        return false;
    }
    const int separator = nulSeparated ? '\0' : '\n';
    std::string path;
    const auto take = [&] {
        if (!nulSeparated && !path.empty() && path.back() == '\r') path.pop_back();
        if (!path.empty()) paths.push_back(std::move(path));
        path.clear();
    };
    for (int c; (c = std::getc(in)) != EOF;) {
        if (c == separator) take();
        else path += char(c);
    }
    take();
    const bool failed = std::ferror(in) != 0;
    if (!standardInput) std::fclose(in);
    if (failed) why = "reading the list " + (standardInput ? std::string("from standard input") : listFile) + " failed";
    return !failed;
}

}  // namespace velmora::cli
