// The files of the disc's last session, read before a new session's header is
// built so that the new session lists them again where they are recorded.
#pragma once

#include <string>

#include "info/cd_inf.h"
#include "iso/iso9660_writer.h"
#include "transport/drive.h"

namespace velmora::burn {

struct EarlierSession {
    // Why the last session cannot be imported (it is not ISO 9660, or cannot be read),
    // naming the drive and the block; empty when its files are in the image.
    std::string refusal;
    int32_t sessionStart = 0;
    iso::RecordedSession::Names names = iso::RecordedSession::Names::primary;
    iso::clsISO9660Writer::KeptSession kept;
};

// Reads the last session of the appendable disc `cd` describes (where it starts from the
// TOC's session information, what each track recorded from READ TRACK INFORMATION, the
// blocks with READ(10)) and lists its entries in `image` (KeepRecordedSession).
EarlierSession keepEarlierSession(transport::Drive& drive, const info::clsCDInf& cd, iso::clsISO9660Writer& image);

}  // namespace velmora::burn
