#include "writer/local_files.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "iso/file_lengths.h"
#include "iso/tree.h"

namespace velmora::writer {

namespace {

// A list this long is looked at by several threads, each over a run of files that follow
// each other (so that each keeps its folders open as one would): a look is a system call
// that waits for the file system, and 100,000 of them one after another take a tenth of a
// second of every burn.
constexpr unsigned kMostThreads = 4;

// The local files of entries [first, last) that are missing or changed, in list order.
std::vector<std::string> lookAt(const std::vector<const iso::FileEntry*>& files, size_t first, size_t last) {
    std::vector<std::string> missing;
    iso::FileLengths lengths;
    for (size_t i = first; i < last; ++i) {
        const iso::FileEntry& f = *files[i];
        const std::optional<int64_t> length = lengths.of(f.LocalDir, f.Name);
        if (!length || *length != f.Size) missing.push_back(f.localPath());
    }
    return missing;
}

}  // namespace

std::vector<std::string> filesMissingOrChanged(const iso::Tree& tree, size_t filesForOneThread) {
    std::vector<const iso::FileEntry*> files;
    files.reserve(tree.fileCount());
    for (const iso::FileEntry& f : tree.files())
        if (!f.recorded()) files.push_back(&f);  // a recorded file is on the disc already, read from no local file
    const unsigned threads = unsigned(std::clamp<size_t>(files.size() / std::max<size_t>(filesForOneThread, 1), 1,
                                                         std::min(kMostThreads, std::max(1u, std::thread::hardware_concurrency()))));
    if (threads == 1) return lookAt(files, 0, files.size());
    std::vector<std::vector<std::string>> found(threads);
    std::vector<std::exception_ptr> failed(threads);
    {
        std::vector<std::jthread> lookers;
        for (unsigned t = 0; t < threads; ++t)
            lookers.emplace_back([&, t] {
                try {
                    found[t] = lookAt(files, files.size() * t / threads, files.size() * (t + 1) / threads);
                } catch (...) {
                    failed[t] = std::current_exception();
                }
            });
    }
    for (const std::exception_ptr& failure : failed)
        if (failure) std::rethrow_exception(failure);
    std::vector<std::string> missing;
    for (std::vector<std::string>& part : found) missing.insert(missing.end(), part.begin(), part.end());
    return missing;
}

std::string missingFilesText(const std::vector<std::string>& missing) {
    return missing.size() == 1 ? "missing or changed since it was added: " + missing.front()
                               : std::to_string(missing.size()) +
                                     " files are missing or changed since they were added, the first " + missing.front();
}

}  // namespace velmora::writer
