// GET EVENT STATUS NOTIFICATION answers read for the tray and the medium.
#include "fuzz/fuzz_input.h"
#include "mmc/device_control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> answer(data, size);
    const int32_t tray = velmora::mmc::trayStateFromEventStatus(answer);
    const bool events = velmora::mmc::hasEventData(answer);
    velmora::mmc::mediumPresentFromEventStatus(answer);
    if ((tray == -1) == events) __builtin_trap();   // no tray state exactly when no event data
    return 0;
}
