// A project file loaded into a writer that already holds a tree: a refused
// file leaves the tree as it was, an accepted one saves to a project that
// loads back to the same tree (numbers are saved in their plain decimal form).
#include <cstdio>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/temp_path.h"
#include "iso/iso9660_writer.h"
#include "iso/project.h"

namespace {

const std::string& projectPath() {
    static const velmora::fuzz::TempPath path("velmora-fuzz-project");
    return path.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* out = std::fopen(projectPath().c_str(), "wb");
    if (!out) __builtin_trap();
    if (size > 0 && std::fwrite(data, 1, size, out) != size) __builtin_trap();
    std::fclose(out);

    velmora::iso::clsISO9660Writer writer;
    writer.NewDir("\\", "DOCS");
    writer.NewDir("\\DOCS\\", "OLD");
    const auto before = velmora::iso::encodeProject(writer.tree());
    if (!writer.LoadProject(projectPath())) {
        if (velmora::iso::encodeProject(writer.tree()) != before) __builtin_trap();
        return 0;
    }
    const auto saved = velmora::iso::encodeProject(writer.tree());
    if (!saved) __builtin_trap();
    const auto reloaded = velmora::iso::decodeProject(*saved);
    if (!reloaded || velmora::iso::encodeProject(*reloaded) != saved) __builtin_trap();
    return 0;
}
