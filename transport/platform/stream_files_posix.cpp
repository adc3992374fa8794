// POSIX side of the files of a burn: pread, mkdtemp, rename; kill(pid, 0) tells
// whether the process of a work folder still runs.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/safe_file.h"
#include "transport/platform/stream_files.h"

namespace velmora::transport::platform {

namespace {

// Reads errno, so call it before another system call can overwrite the cause.
std::string reason() { return std::strerror(errno); }

class PosixReadableFile : public ReadableFile {
public:
    PosixReadableFile(int fd, std::string path, int64_t lengthAtOpen)
        : fd_(fd), path_(std::move(path)), lengthAtOpen_(lengthAtOpen) {}
    ~PosixReadableFile() override { ::close(fd_); }

    std::optional<size_t> readAt(int64_t offset, std::span<uint8_t> out) override {
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + int64_t(done)));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                problem_ = "cannot read " + path_ + ": " + reason();
                return std::nullopt;
            }
            if (n == 0) break;
            done += size_t(n);
            // A short read that reached the length the file had when it was opened is its end:
            // no further read to be told so. (One that stops earlier is asked again.)
            if (done < out.size() && offset + int64_t(done) >= lengthAtOpen_) break;
        }
        return done;
    }

    int64_t length() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            problem_ = "cannot measure " + path_ + ": " + reason();
            return -1;
        }
        return int64_t(st.st_size);
    }

    const std::string& problem() const override { return problem_; }

private:
    int fd_;
    std::string path_;
    int64_t lengthAtOpen_;
    std::string problem_;
};

}  // namespace

namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// What an open of `path` that gave `fd` becomes: the file, or why not.
OpenedFile finishOpen(int fd, const std::string& path) {
    OpenedFile opened;
    if (fd < 0) {
        opened.problem = "cannot open " + path + ": " + reason();
        return opened;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        opened.problem = "cannot read " + path + ": it is no longer an ordinary file";
        ::close(fd);
        return opened;
    }
    // Non-blocking only so that opening a FIFO put in the file's place cannot hang. No other
    // status flag was asked for, so clearing them all needs no F_GETFL first.
    ::fcntl(fd, F_SETFL, 0);
    opened.file = std::make_unique<PosixReadableFile>(fd, path, int64_t(st.st_size));
    opened.length = int64_t(st.st_size);
    return opened;
}

}  // namespace

OpenedFile openForReading(const std::string& path) { return finishOpen(::open(path.c_str(), kReadFlags), path); }

OpenedFile InOrderOpener::open(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A name without a folder, or a folder that cannot be opened, goes by the whole path.
    const int at = slash == std::string::npos ? -1 : folder_.handle(path.substr(0, slash == 0 ? 1 : slash));
    if (at < 0) return openForReading(path);
    return finishOpen(::openat(at, path.c_str() + slash + 1, kReadFlags), path);
}

std::optional<std::string> makePrivateFolder(const std::string& parent, const std::string& prefix,
                                             std::string& problem) {
    std::string pattern = parent + prefix + "XXXXXX";
    // mkdtemp overwrites the six X's in place, hence a writable copy with its own terminator. No
    // separator is added: "/tmp/" and "job-" give "/tmp/job-XXXXXX".
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp creates the folder exclusively with mode 0700.
    if (!::mkdtemp(name.data())) {
        problem = "cannot create a work folder in " + parent + ": " + reason();
        return std::nullopt;
    }
    return std::string(name.data());
}

std::optional<std::string> makeProcessFolder(const std::string& parent, const std::string& prefix,
                                             std::string& problem) {
    return makePrivateFolder(parent, prefix + std::to_string(::getpid()) + "-", problem);
}

namespace {

// The names in an open folder, "." and ".." left out; the descriptor stays open.
std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    const int listing = ::dup(folder);
    if (listing < 0) return names;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool processHasEnded(uint32_t id) { return ::kill(pid_t(id), 0) == -1 && errno == ESRCH; }

// Opens `name` in `parent` as a folder of this user: never through a link.
int openOwnFolder(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

void removeFoldersOfEndedProcesses(const std::string& parent, const std::string& prefix) {
    const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    for (const std::string& name : namesIn(dir)) {
        const std::optional<uint32_t> process = processOfFolder(name, prefix);
        if (!process || !processHasEnded(*process)) continue;
        const int folder = openOwnFolder(dir, name);
        if (folder < 0) continue;
        // Files and links are unlinked, never followed; a folder inside keeps this one.
        for (const std::string& entry : namesIn(folder)) ::unlinkat(folder, entry.c_str(), 0);
        ::close(folder);
        ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    }
    ::close(dir);
}

bool restrictToOwner(const std::string& path) { return ::chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0; }

bool placeFile(const std::string& from, const std::string& to, std::string& problem) {
    if (std::string why = whyNotReplaceable(to); !why.empty()) {
        problem = "cannot put the image there: " + why;
        return false;
    }
    struct stat st {};
    // lstat looks at the name itself without following a link. If something appears at a free name
    // after this look, RENAME_NOREPLACE makes the move fail instead of overwriting it. Neither
    // rename crosses file systems; on failure the source stays where it was.
    const bool taken = ::lstat(to.c_str(), &st) == 0;
    // An ordinary file is replaced; a free name is taken only while it is still free.
    if (taken ? ::rename(from.c_str(), to.c_str()) == 0
              : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    problem = "cannot put the image at " + to + ": " + reason();
    return false;
}

// Linux reports EISDIR when unlink is given a folder, and only then is rmdir tried, which refuses
// a folder that still has contents.
void removeQuietly(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno == EISDIR) ::rmdir(path.c_str());
}

}  // namespace velmora::transport::platform
