// What a host learns of a burn beyond the control's events: the plan and the
// account of the last burn job (burn/report.h), the closing of a session left
// open, and the reading back of what a burn recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "burn/report.h"

namespace velmora::control {

using burn::BurnOptions;
using burn::BurnPlan;
using burn::BurnReport;
using burn::VerifyResult;
using burn::kBurnErrClosingSession;
using burn::kBurnErrClosingTrack;
using burn::kBurnErrDiscNotEmpty;
using burn::kBurnErrFileAccess;
using burn::kBurnErrFileChanged;
using burn::kBurnErrImage;
using burn::kBurnErrInvalidMedium;
using burn::kBurnErrLeftOpen;
using burn::kBurnErrNoFiles;
using burn::kBurnErrNoRoom;
using burn::kBurnErrSpeedNotSet;
using burn::kBurnErrStopped;
using burn::kBurnErrStoppedBeforeWriting;
using burn::kBurnErrSynchronizing;
using burn::kBurnErrTrackInfo;
using burn::kBurnErrWrite;
using burn::kBurnErrWriteParameters;

// The closing of a session that a burn left open.
struct SessionClose {
    bool closed = false;
    std::string problem;                     // why not, naming the drive and with its answer
};


}  // namespace velmora::control
