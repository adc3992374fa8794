// planBurn: what a burn onto a drive would meet, read as the burn job reads it.
#include "burn/plan.h"
#include "common/failure.h"
#include "control/cvelmora.h"
#include "iso/iso9660_writer.h"

namespace velmora::control {

BurnPlan cVelmora::planBurn(const std::string& sDrvID) {
    burn::PlanChoices choices;
    choices.importEarlier = burnOptions_.importEarlier;
    choices.imageFile = burnOptions_.imageFile;
    return planWith(sDrvID, choices, "planBurn");
}

BurnPlan cVelmora::planDisc(const std::string& sDrvID) {
    burn::PlanChoices choices;
    choices.discOnly = true;
    return planWith(sDrvID, choices, "planDisc");
}

BurnPlan cVelmora::planWith(const std::string& sDrvID, const burn::PlanChoices& choices, const char* member) {
    iso::clsISO9660Writer& image = requireBuilder(member);
    applyNameOptions(image);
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
    // An import lists the earlier files in a copy, as the burn job does: the list stays the host's.
    std::shared_ptr<iso::clsISO9660Writer> copy;
    burn::PlanChoices withCopy = choices;
    withCopy.importInto = burn::importIntoCopyOf(image, copy);
    return burn::planBurn(*drive, image, clock_, withCopy).plan;
}

}  // namespace velmora::control
