// A disc state file as the simulated recorder finds it beside a disc: loaded,
// and when accepted, a recorder opened on it answers the commands that read
// the disc's layout.
#include <cstdio>
#include <vector>

#include "common/clock.h"
#include "common/failure.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/temp_path.h"
#include "sim/disc.h"
#include "sim/recorder.h"

namespace {

using velmora::sim::DataDirection;

// READ DISC INFORMATION, READ TOC formats 0, 1, 2 and 4, READ TRACK INFORMATION
// of tracks 1 and FFh, READ CAPACITY, GET CONFIGURATION, READ(10) of block 16.
const std::vector<std::vector<uint8_t>> kLayoutQueries = {
    {0x51, 0, 0, 0, 0, 0, 0, 0x08, 0x00, 0},
    {0x43, 0x00, 0x00, 0, 0, 0, 0, 0x08, 0x00, 0},
    {0x43, 0x02, 0x01, 0, 0, 0, 0, 0x08, 0x00, 0},
    {0x43, 0x02, 0x02, 0, 0, 0, 0, 0x08, 0x00, 0},
    {0x43, 0x02, 0x04, 0, 0, 0, 0, 0x08, 0x00, 0},
    {0x52, 0x01, 0, 0, 0, 0x01, 0, 0x08, 0x00, 0},
    {0x52, 0x01, 0, 0, 0, 0xFF, 0, 0x08, 0x00, 0},
    {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x46, 0x00, 0, 0, 0, 0, 0, 0x08, 0x00, 0},
    {0x28, 0, 0, 0, 0, 0x10, 0, 0, 1, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool made = (velmora::sim::createDisc(velmora::fuzz::discPath(), {}), true);
    (void)made;
    const std::string state = velmora::sim::stateFilePath(velmora::fuzz::discPath());
    std::FILE* out = std::fopen(state.c_str(), "wb");
    if (!out) __builtin_trap();
    if (size > 0 && std::fwrite(data, 1, size, out) != size) __builtin_trap();
    std::fclose(out);
    try {
        velmora::sim::loadDiscState(velmora::fuzz::discPath());
    } catch (const velmora::Failure&) {
        return 0;
    }
    velmora::FakeClock clock;
    velmora::sim::RecorderOptions options;
    options.clock = &clock;
    auto recorder = velmora::sim::openRecorder(velmora::fuzz::discPath(), options);
    std::vector<uint8_t> answer(0x800);
    for (const auto& cdb : kLayoutQueries) recorder->execute(cdb, DataDirection::ToHost, answer, 10000);
    return 0;
}
