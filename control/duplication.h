// A burn onto several drives at once, as the control's hosts name it: the job of
// burn/duplicate.h, which cVelmora::makeDuplication makes.
#pragma once

#include "burn/duplicate.h"

namespace velmora::control {

using burn::DuplicateJob;
using burn::resultName;

}  // namespace velmora::control
