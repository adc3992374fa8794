// The control's side of a burn onto several drives: the identifiers and the clock its own
// burn would use, handed to the duplication job (burn/duplicate.h).
#include "control/cvelmora.h"
#include "iso/iso9660_writer.h"

namespace velmora::control {

std::unique_ptr<burn::DuplicateJob> cVelmora::makeDuplication(burn::DuplicateJob::Settings settings,
                                                              burn::DuplicateJob::EventSink events) {
    std::string volume, system, publisher, app;
    if (image_) {
        volume = image_->VolumeID();
        system = image_->SystemID();
        publisher = image_->PublisherID();
        app = image_->AppID();
    }
    settings.describe = [this, volume, system, publisher, app](iso::clsISO9660Writer& image) {
        if (!volume.empty()) image.setVolumeID(volume);
        if (!system.empty()) image.setSystemID(system);
        if (!publisher.empty()) image.setPublisherID(publisher);
        if (!app.empty()) image.setAppID(app);
        completeIdentifiers(image);
    };
    settings.clock = &clock_;
    return std::make_unique<burn::DuplicateJob>(std::move(settings), std::move(events));
}

}  // namespace velmora::control
