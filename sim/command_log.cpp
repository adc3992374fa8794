/*
 * Keeps the commands given to a simulated recorder in the order they were added and renders an
 * entry as one text line. A new entry is first formatted for the mirror stream, when one is set,
 * and then moved into the list.
 */
#include "sim/command_log.h"

#include "sim/recorder.h"

namespace velmora::sim {

std::vector<LoggedCommand> CommandLog::withOpcode(uint8_t opcode) const {
    std::vector<LoggedCommand> out;
    for (const LoggedCommand& e : entries_)
        if (e.opcode() == opcode) out.push_back(e);
    return out;
}

void CommandLog::add(LoggedCommand entry) {
    if (mirror_) {
        std::string line = format(entry);
        std::fprintf(mirror_, "%s\n", line.c_str());
        // Flushed per entry, so the lines so far are already out if the process dies in a later
        // command.
        std::fflush(mirror_);
    }
    entries_.push_back(std::move(entry));
}

std::string CommandLog::format(const LoggedCommand& e) {
    std::string out;
    char buf[64];
    for (uint8_t i = 0; i < e.cdbLength; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", e.cdbBytes[i]);
        out += buf;
    }
    const char* dir = e.direction == DataDirection::ToHost ? "in" : e.direction == DataDirection::ToDevice ? "out"
                                                                                                          : "none";
    std::snprintf(buf, sizeof buf, " | %s %u | ", dir, unsigned(e.length));
    out += buf;
    // A failed command shows its sense only; bytes moved before the failure are not printed.
    if (e.status == 0)
        std::snprintf(buf, sizeof buf, "GOOD %u", unsigned(e.transferred));
    else
        std::snprintf(buf, sizeof buf, "CHECK %X/%02X/%02X", e.key, e.asc, e.ascq);
    return out + buf;
}

}  // namespace velmora::sim
