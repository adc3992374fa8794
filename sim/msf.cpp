/*
 * Turns text such as 00:02:00 into a range-checked CD time address and back into two-digit fields.
 */
#include "sim/msf.h"

#include <cstdio>

namespace velmora::sim {

std::optional<Msf> parseMsf(const std::string& text) {
    unsigned m = 0, s = 0, f = 0;
    char tail = 0;
    // A fourth conversion means leftover text, so 00:02:00x is refused.
    if (std::sscanf(text.c_str(), "%u:%u:%u%c", &m, &s, &f, &tail) != 3) return std::nullopt;
    if (m > 99 || s > 59 || f > 74) return std::nullopt;
    return Msf{uint8_t(m), uint8_t(s), uint8_t(f)};
}

std::string formatMsf(Msf msf) {
    char out[16];
    std::snprintf(out, sizeof out, "%02u:%02u:%02u", unsigned(msf.m), unsigned(msf.s), unsigned(msf.f));
    return out;
}

}  // namespace velmora::sim
