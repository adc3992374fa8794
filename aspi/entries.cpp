// The C entry points of the provider library: the two of ASPI, and the one by which
// a program offers its own drives. Everything else the library holds is hidden.
#include <cstdint>
#include <exception>

#include "aspi/provider.h"
#include "transport/platform/aspi_srb.h"

namespace srb = velmora::transport::platform::srb;

extern "C" __attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo() {
    try {
        return velmora::aspi::Provider::instance().supportInfo();
    } catch (const std::exception&) {
        return uint32_t(srb::kNoAdapters) << 8;
    }
}

extern "C" __attribute__((visibility("default"))) uint32_t SendASPI32Command(void* request) {
    try {
        return velmora::aspi::Provider::instance().send(static_cast<uint8_t*>(request));
    } catch (const std::exception&) {
        return srb::kError;
    }
}

// `drives` is a platform::DriveDirectory of the calling program; `use` 1 offers it, 0 withdraws it.
extern "C" __attribute__((visibility("default"))) void VelmoraAspiUseDrives(void* drives, int32_t use) {
    auto* directory = static_cast<velmora::transport::platform::DriveDirectory*>(drives);
    if (use)
        velmora::aspi::Provider::offer(directory);
    else
        velmora::aspi::Provider::withdraw(directory);
}
