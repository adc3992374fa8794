// The C entry points of the provider library: the two of ASPI (C calling convention,
// as ASPI hosts call them), and the one by which a program offers its own drives. Which
// of them leave the library is listed per system: wnaspi32.map (Linux, all three),
// wnaspi32.def (Windows, the two of ASPI: no program there offers drives of its own).
#include <cstdint>
#include <exception>

#include "aspi/provider.h"
#include "transport/platform/aspi_srb.h"

namespace srb = velmora::transport::platform::srb;

extern "C" uint32_t GetASPI32SupportInfo() {
    try {
        return velmora::aspi::Provider::instance().supportInfo();
    } catch (const std::exception&) {
        return uint32_t(srb::kNoAdapters) << 8;
    }
}

extern "C" uint32_t SendASPI32Command(void* request) {
    try {
        return velmora::aspi::Provider::instance().send(static_cast<uint8_t*>(request));
    } catch (const std::exception&) {
        return srb::kError;
    }
}

// `drives` is a platform::DriveDirectory of the calling program; `use` 1 offers it, 0 withdraws it.
extern "C" void VelmoraAspiUseDrives(void* drives, int32_t use) {
    auto* directory = static_cast<velmora::transport::platform::DriveDirectory*>(drives);
    if (use)
        velmora::aspi::Provider::offer(directory);
    else
        velmora::aspi::Provider::withdraw(directory);
}
