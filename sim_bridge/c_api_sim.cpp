// The simulated recorder's part of the C interface: making simulated discs, and
// letting sim:DISC drives open in every control.
#include "control/c_api_support.h"
#include "sim/disc.h"
#include "sim/faults.h"
#include "sim_bridge/simulated_drives.h"

using namespace velmora::control::capi;

// Leaves out the argument, so the sim loader goes into the default, the shared transport; other
// transports and tables need a call of their own.
void velmora::control::capi::registerDriveKinds() { velmora::sim_bridge::useSimulatedDrives(); }

extern "C" {

int32_t velmora_sim_create_disc(velmora_control* c, const char* path, const char* kind, const char* faults) {
    return guarded(c, [&] {
        constexpr const char* kSource = "velmora C interface";
        if (text(path).empty()) velmora::raise(velmora::kInvalidArgument, kSource, "no path given for the disc");
        velmora::sim::DiscSpec spec;
        const std::optional<velmora::sim::MediumKind> medium = velmora::sim::mediumKindFromName(text(kind));
        // A known kind can still be refused here: CdRom gets the same error as a misspelt name.
        if (!medium || *medium == velmora::sim::MediumKind::CdRom)
            velmora::raise(velmora::kInvalidArgument, kSource,
                           "unknown simulated disc kind '" + text(kind) + "' (cd-r, cd-rw, dvd, none)");
        spec.kind = *medium;
        // Parsed before createDisc runs, so anything raised over the fault text leaves no disc
        // made.
        spec.faults = velmora::sim::parseFaultRules(text(faults));
        velmora::sim::createDisc(text(path), spec);
    });
}

}  // extern "C"
