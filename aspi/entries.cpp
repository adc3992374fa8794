// The two C entry points of the provider library; everything else it holds is hidden.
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
