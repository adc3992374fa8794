// Answers read for what a drive reports about itself: page 2Ah, the Core
// feature, pages 0Dh and 1Ah, feature descriptors.
#include "fuzz/fuzz_input.h"
#include "mmc/drive_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace mmc = velmora::mmc;
    velmora::fuzz::InputReader in(data, size);
    const uint16_t feature = in.be16();
    auto answer = in.rest();
    mmc::capabilitiesFromPage(answer);
    mmc::interfaceFromStandard(mmc::interfaceStandardFromAnswer(answer));
    mmc::inactivityTimerFromAnswer(answer);
    mmc::idleTimerFromAnswer(answer);
    mmc::standbyTimerFromAnswer(answer);
    mmc::featureReported(answer, feature);
    mmc::featureDataByte(answer);
    return 0;
}
