// The provider of a Linux process: destroyed at exit, after its workers have finished
// what they run (their requests may still complete).
#include "aspi/provider.h"

namespace velmora::aspi {

Provider& Provider::instance() {
    static Provider provider;
    return provider;
}

}  // namespace velmora::aspi
