#include "mmc/command.h"

#include <algorithm>

#include "common/failure.h"

namespace velmora::mmc {

namespace {

// The sign is tested first, because a negative length cast to size_t would become huge.
void requireBuffer(const Command& cmd, size_t size) {
    if (cmd.transferLength < 0 || size_t(cmd.transferLength) > size)
        raise(kSubscriptOutOfRange, "mdlMMC",
              std::string(cmd.name) + ": the data buffer holds " + std::to_string(size) + " bytes, the command moves " +
                  std::to_string(cmd.transferLength));
}

transport::Reply exec(transport::Drive& drive, const Command& cmd, uint8_t* data) {
    return drive.execute(cmd.cdb.data(), cmd.cdbLen, cmd.longWait, cmd.direction,
                         cmd.transferLength > 0 ? data : nullptr, cmd.transferLength, cmd.timeoutSeconds);
}

}  // namespace

transport::Reply send(transport::Drive& drive, const Command& cmd, std::span<uint8_t> data) {
    requireBuffer(cmd, data.size());
    return exec(drive, cmd, data.data());
}

transport::Reply sendOut(transport::Drive& drive, const Command& cmd, std::span<const uint8_t> data) {
    requireBuffer(cmd, data.size());
    // The transport only reads a data-out buffer; its one signature takes a
    // writable pointer for both directions.
    return exec(drive, cmd, const_cast<uint8_t*>(data.data()));
}

std::span<const uint8_t> delivered(const transport::Reply& reply, std::span<const uint8_t> buffer, int32_t allocation) {
    const int32_t moved = std::min(allocation, reply.moved);
    return buffer.first(std::min(buffer.size(), size_t(std::max(moved, 0))));
}

Command newCommand(const char* name, uint8_t op, int16_t cdbLen) {
    Command c;
    c.name = name;
    c.cdb[0] = op;
    c.cdbLen = cdbLen;
    return c;
}

// Takes 64 bits so that a value is compared before it is narrowed; both 0 and max are accepted.
int32_t checkedField(int64_t value, int64_t max, const char* command, const char* field) {
    if (value < 0 || value > max)
        raise(kOverflow, "mdlMMC",
              std::string(command) + ": " + field + " " + std::to_string(value) + " does not fit (0 to " +
                  std::to_string(max) + ")");
    return int32_t(value);
}

}  // namespace velmora::mmc
