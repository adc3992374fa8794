// The drive object the shared transport hands out for a drive identifier (a
// letter under pass-through), for tests that send commands to a drive they
// attached. Dereference it within the expression that uses it, or keep it.
#pragma once

#include <memory>
#include <string>

#include "transport/cdrom.h"

namespace velmora::testing {

inline std::shared_ptr<transport::Drive> driveOf(const std::string& id) { return transport::sharedCDROM().drive(id); }

}  // namespace velmora::testing
