// verifyLastBurn: the last burn's track read back again, run by run.
#include "burn/verify.h"
#include "control/cvelmora.h"

namespace velmora::control {

VerifyResult cVelmora::verifyLastBurn(const std::string& sDrvID) {
    return burn::verifySent(*driveOf(sDrvID), sent_, clock_, [this] { host_.yield(); });
}

}  // namespace velmora::control
