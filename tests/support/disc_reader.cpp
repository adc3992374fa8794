#include "tests/support/disc_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <algorithm>
#include <memory>
#include <vector>

namespace velmora::testing {

namespace {

constexpr int64_t kBlock = 2048;
constexpr int64_t kShortestImage = 24 * kBlock;

// The image file as libarchive sees it: a session at block S is shown with its
// volume descriptors where a reader looks for them (block 16 on), by showing
// the bytes before S * 2048 from S * 2048 on. Everything else of the session
// lies at or after S, where its absolute addresses point.
struct SessionView {
    int fd = -1;
    int64_t shift = 0;   // S * 2048
    int64_t position = 0;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(64 * 1024);
};

la_ssize_t readView(archive*, void* data, const void** out) {
    auto* v = static_cast<SessionView*>(data);
    size_t want = v->buffer.size();
    int64_t at = v->position;
    if (at < v->shift) {
        want = size_t(std::min<int64_t>(int64_t(want), v->shift - at));
        at += v->shift;
    }
    ssize_t got = ::pread(v->fd, v->buffer.data(), want, at);
    if (got < 0) return -1;
    // libarchive takes nothing shorter than 24 blocks for an image; on a disc a track is at
    // least 300 blocks, and an image file that ends sooner reads as ending in zeros.
    if (got == 0 && at < kShortestImage) {
        got = ssize_t(std::min<int64_t>(int64_t(want), kShortestImage - at));
        std::fill_n(v->buffer.begin(), got, 0);
    }
    v->position += got;
    *out = v->buffer.data();
    return got;
}

la_int64_t seekView(archive*, void* data, la_int64_t offset, int whence) {
    auto* v = static_cast<SessionView*>(data);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = v->position;
    if (whence == SEEK_END) base = ::lseek(v->fd, 0, SEEK_END);
    v->position = base + offset;
    return v->position;
}

la_int64_t skipView(archive*, void* data, la_int64_t request) {
    static_cast<SessionView*>(data)->position += request;
    return request;
}

}  // namespace

// Joliet names reach us through the locale's character set: UTF-8 holds every one of them.
class Utf8Locale {
public:
    Utf8Locale() : old_(std::setlocale(LC_CTYPE, nullptr)) { std::setlocale(LC_CTYPE, "C.UTF-8"); }
    ~Utf8Locale() { std::setlocale(LC_CTYPE, old_.c_str()); }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    std::string old_;
};

std::optional<ReadTree> readSession(const std::string& imageFile, int64_t startBlock, NameSet names,
                                    std::string& problem) {
    const Utf8Locale utf8;
    SessionView view;
    view.fd = ::open(imageFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (view.fd < 0) {
        problem = "cannot open " + imageFile;
        return std::nullopt;
    }
    view.shift = startBlock * kBlock;
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_iso9660(a.get());
    if (names == NameSet::Primary) archive_read_set_format_option(a.get(), "iso9660", "joliet", nullptr);
    archive_read_set_format_option(a.get(), "iso9660", "rockridge", nullptr);
    archive_read_set_callback_data(a.get(), &view);
    archive_read_set_read_callback(a.get(), readView);
    archive_read_set_seek_callback(a.get(), seekView);
    archive_read_set_skip_callback(a.get(), skipView);
    ReadTree tree;
    bool ok = archive_read_open1(a.get()) == ARCHIVE_OK;
    archive_entry* entry = nullptr;
    while (ok) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // A warning is a name the locale cannot hold: its characters are read all the same.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            ok = false;
            break;
        }
        // A name the locale cannot hold has no byte form; its characters are still there.
        const char* bytes = archive_entry_pathname(entry);
        const wchar_t* characters = archive_entry_pathname_w(entry);
        std::string path = bytes ? bytes : "";
        std::wstring wide = characters ? characters : L"";
        if (!path.empty() && path.back() == '/') path.pop_back();
        if (path.rfind("./", 0) == 0) path.erase(0, 2);
        if (!wide.empty() && wide.back() == L'/') wide.pop_back();
        if (wide.rfind(L"./", 0) == 0) wide.erase(0, 2);
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            if (path == "." || (path.empty() && (wide.empty() || wide == L"."))) continue;
            ++tree.folderCount;
            if (bytes && path != "." && !path.empty()) tree.folders[path] = 1;
            if (characters && wide != L"." && !wide.empty()) tree.foldersByCharacters[wide] = 1;
            continue;
        }
        std::string content(size_t(archive_entry_size(entry)), '\0');
        const la_ssize_t got = content.empty() ? 0 : archive_read_data(a.get(), content.data(), content.size());
        if (got != la_ssize_t(content.size())) {
            ok = false;
            break;
        }
        tree.contents.push_back(content);
        if (characters) tree.filesByCharacters[wide] = content;
        if (bytes) tree.files[path] = std::move(content);
    }
    if (!ok) problem = std::string("libarchive: ") + (archive_error_string(a.get()) ? archive_error_string(a.get()) : "cannot read the session");
    ::close(view.fd);
    if (!ok) return std::nullopt;
    return tree;
}

}  // namespace velmora::testing
