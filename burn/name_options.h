// The name settings of a burn given to the image builder: one rule for every
// burn (the control's, a duplication's drives).
#pragma once

#include "burn/report.h"
#include "iso/iso9660_writer.h"

namespace velmora::burn {

// Player-safe primary names keep the real names in Joliet, so they imply it.
inline void applyNameOptions(const BurnOptions& options, iso::clsISO9660Writer& image) {
    image.setJoliet(options.joliet || options.playerSafe);
    image.setPlayerSafe(options.playerSafe);
    image.setJolietLongNames(options.jolietLong);
}

}  // namespace velmora::burn
