// A recorded session with damaged bytes: a small image of this builder (Joliet
// names, a folder, three files) whose descriptors, path tables and directories
// the input patches, byte by byte, read as a disc's last session. The reader
// ends; what it keeps lies within the recorded blocks and has names a tree can
// hold; listed in a builder, the next session plans.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/failure.h"
#include "fuzz/temp_path.h"
#include "iso/iso9660_writer.h"
#include "iso/layout.h"
#include "iso/session_import.h"

namespace {

using velmora::iso::kSectorSize;

const std::string& baseImage() {
    static const std::string image = [] {
        const velmora::fuzz::TempPath dir("velmora-fuzz-session");
        std::filesystem::create_directories(dir.str());
        const auto local = [&](const char* name, size_t bytes) {
            const std::string path = dir.str() + "/" + name;
            std::ofstream(path, std::ios::binary) << std::string(bytes, 'd');
            return path;
        };
        velmora::iso::clsISO9660Writer w;
        w.setJoliet(true);
        w.AddFile(local("Track One.mp3", 3000), "\\");
        w.NewDir("\\", "Album");
        w.AddFile(local("song.wma", 5000), "\\Album\\");
        w.AddFile(local("empty.txt", 0), "\\");
        const std::string out = dir.str() + "/base.iso";
        w.CreateISO(out, false);
        std::ifstream in(out, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        std::filesystem::remove_all(dir.str());
        return bytes;
    }();
    return image;
}

// A broken property, named.
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "iso_recorded_session: %s\n", what);
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string disc = baseImage();
    if (disc.size() <= size_t(17 * kSectorSize)) broken("the base image was not built");
    // Each three input bytes: an offset past the system area, and the byte to put there.
    const size_t span = disc.size() - size_t(16 * kSectorSize);
    for (size_t i = 0; i + 2 < size; i += 3)
        disc[size_t(16 * kSectorSize) + (size_t(data[i]) | size_t(data[i + 1]) << 8) % span] = char(data[i + 2]);
    const auto blocks = int32_t(disc.size() / kSectorSize);
    const velmora::iso::DiscBlockReader read = [&](int32_t block, int32_t count, std::span<uint8_t> out, std::string& why) {
        if (block < 0 || count < 0 || int64_t(block) + count > blocks || out.size() < size_t(count) * kSectorSize) {
            why = "past the disc";
            return false;
        }
        std::memcpy(out.data(), disc.data() + size_t(block) * kSectorSize, size_t(count) * kSectorSize);
        return true;
    };
    const velmora::iso::SessionReading r = velmora::iso::readRecordedSession(read, 0, {{0, blocks}});
    if (!r.iso9660) {
        if (r.refusal.empty()) broken("a refusal without its reason");
        return 0;
    }
    for (const velmora::iso::RecordedFile& f : r.session.files) {
        const int64_t end = int64_t(f.block) + (int64_t(f.size) + kSectorSize - 1) / kSectorSize;
        if (f.name.empty() || f.name.find('\\') != std::string::npos || f.size < 0 || (f.size > 0 && end > blocks))
            broken("a kept file outside the recorded blocks or with a name a tree cannot hold");
    }
    velmora::iso::clsISO9660Writer next;
    next.setJoliet(true);
    next.KeepRecordedSession(r.session);
    next.setImageStart(blocks + 11400);
    try {
        (void)next.ImageSectors();
    } catch (const velmora::Failure& f) {
        std::fprintf(stderr, "%s\n", f.description().c_str());
        broken("the kept entries do not plan as a session");  // every name fits a record, every folder has its parent
    }
    return 0;
}
