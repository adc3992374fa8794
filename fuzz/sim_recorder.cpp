// Command blocks and data of any kind sent to the simulated recorder holding a
// fresh disc. The input is the disc (first byte: 0 blank CD-R, 1 blank CD-RW,
// 2 empty DVD-R, 3 no disc), then a run of commands, each:
//   CDB length - 6 (low 4 bits) and direction (bits 5-4) | CDB | buffer length (BE16)
//   then, for data to the drive, n (one byte) | the first n bytes of the buffer (the rest is zeros)
#include <algorithm>
#include <vector>

#include "common/clock.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/temp_path.h"
#include "sim/disc.h"
#include "sim/recorder.h"

namespace {

constexpr int kMaxCommands = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using velmora::sim::DataDirection;
    using velmora::sim::MediumKind;
    velmora::fuzz::InputReader in(data, size);
    static constexpr MediumKind kKinds[] = {MediumKind::CdR, MediumKind::CdRw, MediumKind::Dvd, MediumKind::None};
    velmora::sim::DiscSpec disc;
    disc.kind = kKinds[in.byte() % 4];
    velmora::sim::createDisc(velmora::fuzz::discPath(), disc);
    velmora::FakeClock clock;
    velmora::sim::RecorderOptions options;
    options.clock = &clock;
    auto recorder = velmora::sim::openRecorder(velmora::fuzz::discPath(), options);

    std::vector<uint8_t> buffer;
    for (int i = 0; i < kMaxCommands && !in.empty(); ++i) {
        const uint8_t head = in.byte();
        auto block = in.take(6 + (head & 0x0F));
        const std::vector<uint8_t> cdb(block.begin(), block.end());   // exactly its length, so reads past it show
        const auto direction = DataDirection((head >> 4) % 3);
        buffer.assign(in.be16(), 0);
        if (direction == DataDirection::ToDevice) {
            auto bytes = in.take(std::min<size_t>(in.byte(), buffer.size()));
            std::copy(bytes.begin(), bytes.end(), buffer.begin());
        }
        auto outcome = recorder->execute(cdb, direction, buffer, 10000);
        if (outcome.transferred > buffer.size()) __builtin_trap();
    }
    return 0;
}
