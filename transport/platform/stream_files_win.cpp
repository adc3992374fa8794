// Windows side of the files of a burn: files opened for overlapped reading,
// CreateDirectoryA, MoveFileExA; OpenProcess tells whether the process of a
// work folder still runs.
#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "common/safe_file.h"
#include "common/utf16_win.h"
#include "transport/platform/stream_files.h"
#include "common/windows_error.h"

namespace velmora::transport::platform {

namespace {

// Takes the calling thread's last error, so it must run before any other call that may replace it,
// such as CloseHandle.
std::string reason() { return windowsErrorText(::GetLastError()); }

// Each read is an overlapped ReadFile at its offset, waited for on the file's own event.
class WindowsReadableFile : public ReadableFile {
public:
    // Takes ownership of both handles: the destructor closes them, so the caller must not.
    WindowsReadableFile(HANDLE file, HANDLE event, std::string path)
        : file_(file), event_(event), path_(std::move(path)) {}
    ~WindowsReadableFile() override {
        ::CloseHandle(file_);
        ::CloseHandle(event_);
    }

    // Loops until the buffer is full or the file ends, so a count below out.size() means the end
    // was reached, and 0 means the offset is at or past it. All reads share one event, so only one
    // readAt may run on an object at a time.
    std::optional<size_t> readAt(int64_t offset, std::span<uint8_t> out) override {
        size_t done = 0;
        while (done < out.size()) {
            OVERLAPPED request{};
            const uint64_t at = uint64_t(offset) + done;
            // The 64-bit position is split into two halves: 5 GiB, 0x140000000, gives Offset
            // 0x40000000 and OffsetHigh 1.
            request.Offset = DWORD(at);
            request.OffsetHigh = DWORD(at >> 32);
            request.hEvent = event_;
            // A request's length is a 32-bit DWORD, so one read is capped at 1 GiB; a 2.5 GiB
            // buffer takes reads of 1, 1 and 0.5 GiB.
            const DWORD want = DWORD(std::min<size_t>(out.size() - done, 1u << 30));
            DWORD got = 0;
            // ERROR_IO_PENDING only means the read has started. The end of the file can be
            // reported here or by GetOverlappedResult below, so both places test for it.
            if (!::ReadFile(file_, out.data() + done, want, nullptr, &request) && ::GetLastError() != ERROR_IO_PENDING) {
                if (::GetLastError() == ERROR_HANDLE_EOF) break;
                problem_ = "cannot read " + path_ + ": " + reason();
                return std::nullopt;
            }
            // TRUE blocks until the read finishes, which keeps the request and the buffer valid
            // for as long as the system uses them.
            if (!::GetOverlappedResult(file_, &request, &got, TRUE)) {
                if (::GetLastError() == ERROR_HANDLE_EOF) break;
                problem_ = "cannot read " + path_ + ": " + reason();
                return std::nullopt;
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    }

    int64_t length() override {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(file_, &size)) {
            problem_ = "cannot measure " + path_ + ": " + reason();
            return -1;
        }
        return int64_t(size.QuadPart);
    }

    const std::string& problem() const override { return problem_; }

private:
    HANDLE file_;
    HANDLE event_;
    std::string path_;
    // Holds the latest failure; a later success does not clear it.
    std::string problem_;
};


}  // namespace

OpenedFile openForReading(const std::string& path) {
    OpenedFile opened;
    HANDLE file = ::CreateFileW(toUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        opened.problem = "cannot open " + path + ": " + reason();
        return opened;
    }
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        opened.problem = "cannot read " + path + ": it is no longer an ordinary file";
        return opened;
    }
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        opened.problem = "cannot read " + path + ": " + reason();
        ::CloseHandle(file);
        return opened;
    }
    opened.file = std::make_unique<WindowsReadableFile>(file, event, path);
    return opened;
}

// The folder inherits the access rules of the temporary folder, which is the user's own.
std::optional<std::string> makePrivateFolder(const std::string& parent, const std::string& prefix,
                                             std::string& problem) {
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = parent + prefix + uniqueSuffix().substr(1);
        if (::CreateDirectoryW(toUtf16(name).c_str(), nullptr)) return name;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    problem = "cannot create a work folder in " + parent + ": " + reason();
    return std::nullopt;
}

std::optional<std::string> makeProcessFolder(const std::string& parent, const std::string& prefix,
                                             std::string& problem) {
    return makePrivateFolder(parent, prefix + std::to_string(::GetCurrentProcessId()) + "-", problem);
}

namespace {

// The entries of `pattern` (FindFirstFileW), "." and ".." left out.
std::vector<WIN32_FIND_DATAW> entriesOf(const std::string& pattern) {
    std::vector<WIN32_FIND_DATAW> entries;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(toUtf16(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return entries;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") entries.push_back(found);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return entries;
}

// No such process, or one that has exited; a process we may not open still runs.
bool processHasEnded(uint32_t id) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(id));
    if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    ::CloseHandle(process);
    return ended;
}

// True when the owner of `path` is the user this process runs as.
bool ownedByThisUser(const std::string& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(toUtf16(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool same = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD bytes = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
        std::vector<BYTE> user(bytes);
        if (bytes > 0 && ::GetTokenInformation(token, TokenUser, user.data(), bytes, &bytes))
            same = ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
        ::CloseHandle(token);
    }
    ::LocalFree(descriptor);
    return same;
}

constexpr DWORD kFolderOrLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

}  // namespace

void removeFoldersOfEndedProcesses(const std::string& parent, const std::string& prefix) {
    for (const WIN32_FIND_DATAW& found : entriesOf(parent + prefix + "*")) {
        // A folder, not a junction or link to one.
        if ((found.dwFileAttributes & kFolderOrLink) != FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string name = toUtf8(found.cFileName);
        const std::optional<uint32_t> process = processOfFolder(name, prefix);
        const std::string folder = parent + name;
        if (!process || !processHasEnded(*process) || !ownedByThisUser(folder)) continue;
        // Files and links are deleted, never followed; a folder inside keeps this one.
        for (const WIN32_FIND_DATAW& entry : entriesOf(folder + "\\*"))
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                ::DeleteFileW((toUtf16(folder) + L"\\" + entry.cFileName).c_str());
        ::RemoveDirectoryW(toUtf16(folder).c_str());
    }
}

// Access on Windows follows the folder's rules (see makePrivateFolder): nothing more to narrow.
bool restrictToOwner(const std::string&) { return true; }

bool placeFile(const std::string& from, const std::string& to, std::string& problem) {
    if (std::string why = whyNotReplaceable(to); !why.empty()) {
        problem = "cannot put the image there: " + why;
        return false;
    }
    if (::MoveFileExW(toUtf16(from).c_str(), toUtf16(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    problem = "cannot put the image at " + to + ": " + reason();
    return false;
}

void removeQuietly(const std::string& path) {
    const std::wstring wide = toUtf16(path);
    if (!::DeleteFileW(wide.c_str())) ::RemoveDirectoryW(wide.c_str());
}

OpenedFile InOrderOpener::open(const std::string& path) { return openForReading(path); }

}  // namespace velmora::transport::platform
