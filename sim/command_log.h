// The command log of a simulated recorder: every command block with its
// direction, data length and answer, for tests that check bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velmora::sim {

enum class DataDirection;

struct LoggedCommand {
    std::array<uint8_t, 16> cdbBytes{};
    uint8_t cdbLength = 0;
    DataDirection direction{};
    uint32_t length = 0;          // size of the data buffer the host gave
    uint8_t status = 0;           // SCSI status answered
    uint8_t key = 0, asc = 0, ascq = 0;   // sense when status is CHECK CONDITION
    uint32_t transferred = 0;     // bytes moved
    int64_t timeMs = 0;           // recorder clock when the command arrived
    // Data moved, for every command except READ/WRITE (their data is bulk and not kept).
    std::vector<uint8_t> data;

    uint8_t opcode() const { return cdbBytes[0]; }
    std::vector<uint8_t> cdb() const { return {cdbBytes.begin(), cdbBytes.begin() + cdbLength}; }
    bool good() const { return status == 0; }
};

class CommandLog {
public:
    const std::vector<LoggedCommand>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    const LoggedCommand& back() const { return entries_.back(); }
    void clear() { entries_.clear(); }
    // Entries with this opcode, in order.
    std::vector<LoggedCommand> withOpcode(uint8_t opcode) const;
    // Also write each entry as a text line to `out` (nullptr stops).
    void mirrorTo(std::FILE* out) { mirror_ = out; }
    void add(LoggedCommand entry);

    // One line: "2A 00 00 00 00 00 00 00 14 00 | out 40960 | GOOD 40960" or "... | CHECK 5/21/02".
    static std::string format(const LoggedCommand& entry);

private:
    std::vector<LoggedCommand> entries_;
    std::FILE* mirror_ = nullptr;
};

}  // namespace velmora::sim
