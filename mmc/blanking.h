// BLANK (MMC 6.2) of a CD-RW and the watch over it: the command goes with Immed
// set, so the drive answers at once and works on; while it blanks it answers
// NOT READY, operation in progress (2/04/07), with its progress indication in
// the sense-key specific bytes, to TEST UNIT READY and to REQUEST SENSE.
#pragma once

#include <cstdint>
#include <optional>

#include "mmc/command.h"

namespace velmora::mmc {

// Blanking types: the whole disc, or only what makes it read as blank (the PMA, the first
// session's lead-in and the first track's pre-gap).
enum class BlankType : uint8_t { Full = 0, Minimal = 1 };

inline constexpr int32_t kRequestSenseLength = 18;

// --- Pure builders. ---
Command buildBlank(BlankType type);
// n is the allocation length (at most 255) and the transfer length.
Command buildRequestSense(int32_t n);

// Where a blank stands after one look at the drive.
struct BlankStatus {
    bool done = false;                    // the drive is ready again: the blank ended
    bool inProgress = false;              // the drive still blanks
    std::optional<double> fraction;       // of the work done, 0-1, when the drive tells
    transport::Reply reply;               // the drive's answer when it is neither
};
// The answer of TEST UNIT READY (and of REQUEST SENSE when that carried no progress) read as a
// blank's state: GOOD is done; 2/04/07, 2/04/04 and 2/04/08 are in progress.
BlankStatus blankStatusFrom(const transport::Reply& ready, const std::optional<transport::Reply>& sense);

// --- Commands sent to a drive. ---
// BLANK with Immed set: the drive accepts it and blanks on its own.
[[nodiscard]] transport::Reply Blank(transport::Drive& drive, BlankType type);
// TEST UNIT READY, and REQUEST SENSE for the progress when the first carried none.
BlankStatus PollBlank(transport::Drive& drive);

}  // namespace velmora::mmc
