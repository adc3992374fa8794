// The failure being handled, whatever was thrown: a velmora::Failure as it is,
// anything else with the run-time number that describes it.
#pragma once

#include "common/failure.h"

namespace velmora::control {

// Call only inside a catch block.
Failure caughtFailure();

}  // namespace velmora::control
