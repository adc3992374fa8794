// Blanking the CD-RW in a drive through the control, shown as a progress bar with the
// time left: for velmora blank, and for velmora burn --blank before its burn.
#pragma once

#include <string>

#include "control/cvelmora.h"
#include "control/event_loop.h"

namespace velmora::cli {

// Blanks the disc in `letter` (named `drive` in messages, "drive E (/dev/sr1)") and returns the exit
// code: 0 blanked, 3 when the disc cannot be blanked (a CD-R, no disc), 1 when the blank failed
// or a SIGINT/SIGTERM stopped the watch (the drive blanks on; the message says what then).
// Messages go under "velmora COMMAND:". The control's event sink is its own meanwhile, none after.
int blankDisc(control::cVelmora& velmora, control::EventLoop& loop, const std::string& letter,
              const std::string& drive, bool full, const char* command);

}  // namespace velmora::cli
