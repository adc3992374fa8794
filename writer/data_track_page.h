// The write parameters a data disc is written with: one Mode 1 data track,
// track at once, CD-ROM session format (MMC 7.5.4).
#pragma once

#include "writer/writer_params.h"

namespace velmora::writer {

// Multi-session field: 3 leaves room for a next session, 0 closes the disc for good.
inline constexpr uint8_t kMultisessionNextAllowed = 3;
inline constexpr uint8_t kMultisessionFinal = 0;

// Sets every field of a track-at-once data track except test write and
// underrun protection, which each caller decides.
inline void setDataTrackAtOnce(clsWriterParams& page, bool nextSessionAllowed) {
    page.Multisession(nextSessionAllowed ? kMultisessionNextAllowed : kMultisessionFinal);
    page.SessionFormat(0);      // CD-DA or CD-ROM
    page.DataBlockType(8);      // Mode 1, 2048 bytes of user data
    page.WriteType(1);          // track at once
    page.TrackMode(4);          // data track, recorded uninterrupted
    page.Copy(false);
    page.FixedPacket(false);
    page.LinkSizeValid(false);
    page.AudioPauseLength(150);
    page.ApplicationCode(0);
    page.LinkSize(0);
}

}  // namespace velmora::writer
