// The small fixed answers: READ BUFFER CAPACITY, READ CAPACITY, and the part
// of a buffer a command filled.
#include "fuzz/fuzz_input.h"
#include "mmc/command.h"
#include "mmc/media.h"
#include "mmc/writing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::fuzz::InputReader in(data, size);
    const int32_t allocation = int32_t(in.be16()) - 0x100;   // also negative allocations
    const int32_t moved = int32_t(in.be16()) - 0x100;       // what the drive says it moved
    auto answer = in.rest();
    velmora::mmc::bufferIsDraining(velmora::mmc::bufferCapacityFromAnswer(answer));
    velmora::mmc::capacityFromAnswer(answer);
    velmora::transport::Reply reply;
    reply.good = true;
    reply.moved = moved;
    auto part = velmora::mmc::delivered(reply, answer, allocation);
    if (part.size() > answer.size() || (!part.empty() && part.data() != answer.data())) __builtin_trap();
    return 0;
}
