// A disc state file as the simulated recorder finds it beside a disc: loaded,
// and when accepted, a recorder opened on it answers the commands that read
// the disc's layout. fuzz/dict/sim_disc_state.dict holds its keys and the
// numbers at the edges of what a disc allows.
#include <cstdio>
#include <filesystem>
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

// A disc whose data file (sparse) holds every block a state may record, so that an
// accepted state is one the recorder opens.
bool makeDisc() {
    velmora::sim::createDisc(velmora::fuzz::discPath(), {});
    const auto blocks = velmora::sim::addressLimit(velmora::sim::MediumKind::Dvd);
    std::filesystem::resize_file(velmora::fuzz::discPath(), uintmax_t(blocks) * 2048);
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool made = makeDisc();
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
