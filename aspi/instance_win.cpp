// The provider of a Windows process lives as long as the process. Its destruction would wait
// for the drive workers, and Windows destroys a DLL's objects under the loader lock, which a
// thread needs in order to end (at process exit the workers are gone already and their ends
// are never seen): the wait would never return. So it is never destroyed, and the DLL stays
// loaded once used, so that a worker never runs code that was unloaded under it.
#include <windows.h>

#include "aspi/provider.h"

namespace velmora::aspi {

Provider& Provider::instance() {
    static Provider* provider = [] {
        HMODULE self = nullptr;
        ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                             reinterpret_cast<LPCSTR>(&Provider::instance), &self);
        return new Provider;
    }();
    return *provider;
}

}  // namespace velmora::aspi
