// Linux: the ASPI library is a shared object loaded with dlopen.
#include <dlfcn.h>

#include "transport/platform/aspi_loader.h"

namespace velmora::transport::platform {

void* loadLibrary(const std::string& name, std::string& error) {
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        error = why ? why : name + ": cannot be loaded";
    }
    return library;
}

void* libraryEntry(void* library, const std::string& name) { return ::dlsym(library, name.c_str()); }

}  // namespace velmora::transport::platform
