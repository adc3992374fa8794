// Windows: the ASPI library is a DLL loaded with LoadLibraryA and kept loaded.
#include <windows.h>

#include "transport/platform/aspi_loader.h"
#include "common/windows_error.h"

namespace velmora::transport::platform {

void* loadLibrary(const std::string& name, std::string& error) {
    HMODULE library = ::LoadLibraryA(name.c_str());
    if (!library) error = name + ": " + windowsErrorText(::GetLastError());
    return reinterpret_cast<void*>(library);
}

void* libraryEntry(void* library, const std::string& name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name.c_str()));
}

}  // namespace velmora::transport::platform
