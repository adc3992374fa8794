// Tells the image builder at which disc block the image is placed, so that
// every location in it (and the volume space size) counts from the start of
// the disc. Builders without the ImageStart property place every image at 0.
#pragma once

#include <cstdint>

namespace velmora::writer {

template <class Builder>
inline constexpr bool kBuilderPlacesImage =
    requires(Builder& b, int32_t lba) { b.setImageStart(lba); } || requires(Builder& b, int32_t lba) { b.ImageStart(lba); };

template <class Builder>
void setImageStart(Builder& builder, int32_t lba) {
    if constexpr (requires { builder.setImageStart(lba); })
        builder.setImageStart(lba);
    else if constexpr (requires { builder.ImageStart(lba); })
        builder.ImageStart(lba);
}

}  // namespace velmora::writer
