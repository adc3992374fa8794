// Sense data of a failed command, decoded and described.
#include "fuzz/fuzz_input.h"
#include "transport/sense.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto sense = velmora::transport::Sense::parse({data, size});
    if (sense.describe().empty()) __builtin_trap();
    return 0;
}
