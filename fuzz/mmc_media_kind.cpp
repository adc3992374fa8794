// Disc information, ATIP, DVD structure and configuration answers read for the
// kind and state of the medium. The first byte splits the input into the disc
// information and the ATIP answer.
#include <vector>

#include "common/failure.h"
#include "fuzz/fuzz_input.h"
#include "mmc/media_kind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace mmc = velmora::mmc;
    velmora::fuzz::InputReader in(data, size);
    const uint8_t split = in.byte();
    auto first = in.take(split);
    const std::vector<uint8_t> discInfo(first.begin(), first.end());   // its own block, so reads past it show
    auto atip = in.rest();
    try {
        mmc::mediaInfoFromAnswers(discInfo, atip);
    } catch (const velmora::Failure& f) {
        if (f.number() != velmora::kOverflow) throw;   // only the documented overflow
    }
    mmc::cdMediaTypeFromAnswers(discInfo, atip, (split & 1) != 0);
    mmc::isDVDFromStructure(atip);
    mmc::mediaTypeFromStructure(atip);
    mmc::mediaTypeFromProfile(mmc::currentProfileFromAnswer(atip));
    return 0;
}
