// planBurn: what a burn onto a drive would meet, read as the burn job reads it.
#include "burn/plan.h"
#include "common/failure.h"
#include "control/cvelmora.h"
#include "iso/iso9660_writer.h"

namespace velmora::control {

BurnPlan cVelmora::planBurn(const std::string& sDrvID) {
    iso::clsISO9660Writer& image = requireBuilder("planBurn");
    image.setJoliet(burnOptions_.joliet);
    BurnPlan plan;
    std::shared_ptr<transport::Drive> drive;
    try {
        drive = driveOf(sDrvID);
    } catch (const Failure& f) {
        if (f.number() != kNoSuchDrive) throw;
        plan.neededBytes = int64_t(image.ImageSectors()) * 2048;
        plan.refusal = f.description();
        plan.refusalNumber = kBurnErrInvalidMedium;
        return plan;
    }
    BurnPlan read = burn::planBurn(*drive, image, clock_, burnOptions_.importEarlier).plan;
    image.DropRecorded();
    return read;
}

}  // namespace velmora::control
