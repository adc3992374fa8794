/*
 * Gives each test its own folder on disk and the bytes to fill it and read it back. A ScratchDir
 * makes a folder of its own and deletes it when it goes out of scope; its file() writes seeded
 * bytes through patternBytes and writeAll, so equal names and sizes give equal contents. readAll
 * and sector fetch bytes for comparison, and haveTool asks the shell through run.
 */
#include "tests/iso/support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora::iso::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    fs::path base = fs::path(VELMORA_BINARY_DIR) / "tests" / "iso" / "scratch";
    fs::create_directories(base);
    // The process id keeps test programs running side by side apart, the counter the objects
    // within one program.
    path_ = (base / (std::to_string(::getpid()) + "-" + std::to_string(counter++))).string();
    // Process ids come round again, so a folder left by a killed run may still be here.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // The error_code overloads report instead of throwing, which a destructor must not do.
    std::error_code ec;
    // Extracted trees may be read-only; make them removable first.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string ScratchDir::file(const std::string& relative, size_t bytes) const {
    std::string p = *this / relative;
    fs::create_directories(fs::path(p).parent_path());
    writeAll(p, patternBytes(relative, bytes));
    return p;
}

std::string ScratchDir::folder(const std::string& relative) const {
    std::string p = *this / relative;
    fs::create_directories(p);
    return p;
}

std::string patternBytes(const std::string& seed, size_t bytes) {
    uint32_t x = 2166136261u;
    // FNV-1a hash of the seed; the shifts below are a 32-bit xorshift generator that it starts.
    for (char c : seed) x = (x ^ uint8_t(c)) * 16777619u;
    std::string out(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x);
    }
    return out;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string sector(const std::string& image, int64_t n) {
    std::ifstream in(image, std::ios::binary);
    in.seekg(n * 2048);
    std::string s(2048, '\0');
    in.read(s.data(), 2048);
    // An image that ends inside the sector gives a shorter string, not zero padding.
    s.resize(size_t(in.gcount()));
    return s;
}

LocalTime fixedTime() { return LocalTime{2024, 5, 6, 7, 8, 9}; }

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool haveTool(const std::string& tool) { return run("command -v " + shellQuoted(tool) + " >/dev/null").status == 0; }

}  // namespace velmora::iso::test
