// The plan of a burn: the drive and its disc read once, before anything is
// written, against what the file list needs. What it read is handed to the
// writer, which then asks the drive nothing of it again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "burn/report.h"
#include "common/clock.h"
#include "transport/drive.h"
#include "writer/data_writer.h"

namespace velmora::iso {
class clsISO9660Writer;
}

namespace velmora::burn {

struct PlanReading {
    BurnPlan plan;
    // What the writer takes from the plan; set when the plan has no refusal.
    std::optional<writer::Examined> examined;
};

// Reads the drive (its identity, its information, the write-mode probes among it), closes a tray
// left open, reads the disc and where its next track starts, and checks the file list (not empty,
// every local file as it was added, the image within the free room). `image` has its name
// settings (Joliet) as the burn will use them.
struct PlanChoices {
    // On an appendable disc, the last session's files are listed in `image` first (a last
    // session that is not ISO 9660 refuses the burn): `image` is then the burn's own copy
    // (clsISO9660Writer::CopyForBurn).
    bool importEarlier = false;
    // Where the import lists them, asked for only when the disc has a session to import: the
    // burn's own copy of `image` (clsISO9660Writer::CopyForBurn), which the plan then checks
    // in its place. Without it they go into `image` itself.
    std::function<iso::clsISO9660Writer&()> importInto;
    // An ISO 9660 image file burnt as it is instead of the file list: it must be built for
    // the disc's next writable address and fit.
    std::string imageFile;
    // The drive and the disc alone, for a session still to be built: no file list is checked.
    bool discOnly = false;
};
PlanReading planBurn(transport::Drive& drive, iso::clsISO9660Writer& image, Clock& clock, const PlanChoices& choices = {});
// A PlanChoices::importInto that makes the copy of `source` (CopyForBurn) and keeps it in `copy`.
std::function<iso::clsISO9660Writer&()> importIntoCopyOf(const iso::clsISO9660Writer& source,
                                                         std::shared_ptr<iso::clsISO9660Writer>& copy);

}  // namespace velmora::burn
