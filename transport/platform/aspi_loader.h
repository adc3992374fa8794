// The ASPI library, loaded at run time, and calls into its two C entry points
// with the checks of a C-convention call adapter.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmora::transport::platform {

// Failures of the adapter, raised with source "clsCDECL".
inline constexpr int kLibraryNotLoaded = int(0x80040000u);      // "DLL not loaded"
inline constexpr int kEntryNotFound = int(0x80040001u);         // "Failed to locate function: " + name
inline constexpr int kTooManyParameters = int(0x80040002u);     // "Too many parameters"
inline constexpr size_t kMaxParameters = 16;

inline constexpr const char* kSupportInfoEntry = "GetASPI32SupportInfo";
inline constexpr const char* kSendCommandEntry = "SendASPI32Command";
// Our own provider's extra entry: void (DriveDirectory* drives, int32_t use).
inline constexpr const char* kUseDrivesEntry = "VelmoraAspiUseDrives";

class DriveDirectory;

// The system's dynamic loading (one implementation per system): the library, or
// nothing with `error` saying why; an entry's address, or nothing.
void* loadLibrary(const std::string& name, std::string& error);
void* libraryEntry(void* library, const std::string& name);

class AspiLibrary {
public:
    // `name`: a library name for the system's search ("libwnaspi32.so", "wnaspi32.dll") or a path.
    explicit AspiLibrary(std::string name) : name_(std::move(name)) {}
    // The library stays loaded for the life of the process.
    ~AspiLibrary() = default;

    // Loads the library (once; later calls only check) and looks up both entries.
    bool load();
    bool loaded() const { return library_ != nullptr; }
    // Why the last load failed ("libwnaspi32.so: cannot open shared object file ...").
    const std::string& loadError() const { return loadError_; }

    // Calls entry `name` with pointer-sized parameters in order and returns its 32-bit result.
    uint32_t call(const std::string& name, std::span<const uintptr_t> parameters);

    // Low byte: number of host adapters; second byte: status.
    uint32_t supportInfo() { return call(kSupportInfoEntry, {}); }
    uint32_t send(void* request);
    // Offers (or withdraws) the program's drives to a loaded provider that takes them; other
    // ASPI libraries serve their own drives and are left alone.
    void useDrives(DriveDirectory* drives, bool use);

private:
    std::string name_;
    void* library_ = nullptr;
    std::string loadError_;
    bool cacheStale_ = true;
    std::string lastName_;
    void* lastEntry_ = nullptr;
};

}  // namespace velmora::transport::platform
