// Mode page 2Ah answers read for the drive's speeds and its write speed list.
#include "fuzz/fuzz_input.h"
#include "mmc/speeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> answer(data, size);
    velmora::mmc::speedsFromCapabilitiesPage(answer);
    velmora::mmc::writeSpeedsFromDescriptors(answer);
    return 0;
}
