// One drive command as data: the command block and the transport parameters
// that go with it. Every command function builds one of these with a pure
// builder (so the bytes can be checked without a drive) and hands it to send().
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "transport/drive.h"

namespace velmora::mmc {

// Time limit of every command that does not set the long-wait flag, unless noted.
inline constexpr int32_t kDefaultTimeoutSeconds = 5;

struct Command {
    const char* name = "";               // the MMC command name, for messages
    std::array<uint8_t, 12> cdb{};       // bytes not set stay zero
    int16_t cdbLen = 0;                  // 6, 10 or 12
    bool longWait = false;               // wait for completion without the normal time limit
    int32_t direction = transport::kDirectionIn;
    int32_t transferLength = 0;          // bytes moved to or from the data buffer
    int32_t timeoutSeconds = kDefaultTimeoutSeconds;

    std::span<const uint8_t> bytes() const { return {cdb.data(), size_t(cdbLen)}; }
};

// A command block of `cdbLen` bytes (6, 10 or 12) with operation code `op`, every other byte zero,
// no data, and the default time limit.
Command newCommand(const char* name, uint8_t op, int16_t cdbLen);

// Sends `cmd` to `drive`; the reply is good when the drive reported GOOD status
// and carries the drive's sense otherwise. `data` must hold at least
// `cmd.transferLength` bytes, else a subscript-out-of-range failure (9) naming
// the command is raised before anything is sent.
[[nodiscard]] transport::Reply send(transport::Drive& drive, const Command& cmd, std::span<uint8_t> data = {});
// The same for commands that carry data to the drive.
[[nodiscard]] transport::Reply sendOut(transport::Drive& drive, const Command& cmd, std::span<const uint8_t> data);

// The part of `buffer` that the command of `reply`, which succeeded, filled: no
// more than the `allocation` asked of the drive and than the transfer moved.
std::span<const uint8_t> delivered(const transport::Reply& reply, std::span<const uint8_t> buffer, int32_t allocation);

// Range checks of argument values that go into fixed-width command fields:
// a value that does not fit raises an overflow failure (6) naming the command
// and the field, never a silent wrap.
int32_t checkedField(int64_t value, int64_t max, const char* command, const char* field);

}  // namespace velmora::mmc
