// The ASPI library's calls, whatever the system loads it with (aspi_loader_dl.cpp, aspi_loader_win.cpp).
#include <array>
#include <cstring>
#include <utility>

#include "common/failure.h"
#include "transport/platform/aspi_loader.h"

namespace velmora::transport::platform {

namespace {

constexpr const char* kAdapterSource = "clsCDECL";

// One caller per parameter count: the entry is a C function of `count` pointer-sized parameters.
using Caller = uint32_t (*)(void*, const uintptr_t*);

// The indices supply both the parameter count and the positions in `p`. Each one turns into a
// uintptr_t parameter through the comma expression, so three indices make a function of three
// uintptr_t.
template <size_t... I>
uint32_t callWith(void* entry, const uintptr_t* p, std::index_sequence<I...>) {
    using Function = uint32_t (*)(decltype((void)I, uintptr_t{})...);
    Function f;
    // Copies the address bits, since standard C++ does not promise a cast from an object pointer
    // to a function pointer.
    std::memcpy(&f, &entry, sizeof f);
    return f(p[I]...);
}

template <size_t... N>
constexpr std::array<Caller, sizeof...(N)> makeCallers(std::index_sequence<N...>) {
    return {[](void* entry, const uintptr_t* p) { return callWith(entry, p, std::make_index_sequence<N>{}); }...};
}

// The index is the parameter count; the extra element makes room for zero parameters beside 1 to
// 16.
constexpr auto kCallers = makeCallers(std::make_index_sequence<kMaxParameters + 1>{});

}  // namespace

bool AspiLibrary::load() {
    if (!library_) {
        library_ = loadLibrary(name_, loadError_);
        if (!library_) return false;
        loadError_.clear();
    }
    // Makes the next call look its entry up again, even under the same name.
    cacheStale_ = true;
    return libraryEntry(library_, kSupportInfoEntry) && libraryEntry(library_, kSendCommandEntry);
}

void AspiLibrary::useDrives(DriveDirectory* drives, bool use) {
    if (!library_) return;
    void* entry = libraryEntry(library_, kUseDrivesEntry);
    if (!entry) return;
    void (*useEntry)(void*, int32_t);
    std::memcpy(&useEntry, &entry, sizeof useEntry);
    useEntry(drives, use ? 1 : 0);
}

uint32_t AspiLibrary::call(const std::string& name, std::span<const uintptr_t> parameters) {
    if (!library_) raise(kLibraryNotLoaded, kAdapterSource, "DLL not loaded");
    // Repeated calls to one entry skip the lookup. The name and address are replaced together,
    // after a successful lookup, so a failed one leaves the previous pair intact.
    if (cacheStale_ || name != lastName_) {
        void* entry = libraryEntry(library_, name);
        if (!entry) raise(kEntryNotFound, kAdapterSource, "Failed to locate function: " + name);
        lastName_ = name;
        lastEntry_ = entry;
        cacheStale_ = false;
    }
    // Guards the table index below. It comes after the lookup, so an unknown entry is reported
    // before an excess of parameters.
    if (parameters.size() > kMaxParameters) raise(kTooManyParameters, kAdapterSource, "Too many parameters");
    return kCallers[parameters.size()](lastEntry_, parameters.data());
}

uint32_t AspiLibrary::send(void* request) {
    // The block's address is itself the one parameter; the span refers to this local, which
    // outlives the call.
    const uintptr_t address = reinterpret_cast<uintptr_t>(request);
    return call(kSendCommandEntry, std::span<const uintptr_t>(&address, 1));
}

}  // namespace velmora::transport::platform
