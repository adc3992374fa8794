// CD time addresses (MMC-6 6.26.2.x, table "LBA to MSF translation"): 75 frames a
// second, LBA 0 = 00:02:00; minutes 90 and above address the lead-in (negative LBAs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::sim {

struct Msf {
    uint8_t m = 0, s = 0, f = 0;
};

inline Msf lbaToMsf(int32_t lba) {
    int32_t frames = lba >= -150 ? lba + 150 : lba + 450150;
    if (frames < 0) frames = 0;
    return Msf{uint8_t(frames / 4500), uint8_t(frames % 4500 / 75), uint8_t(frames % 75)};
}

inline int32_t msfToLba(Msf msf) {
    int32_t frames = (int32_t(msf.m) * 60 + msf.s) * 75 + msf.f;
    return msf.m < 90 ? frames - 150 : frames - 450150;
}

// "MM:SS:FF" with S < 60 and F < 75; nullopt when malformed.
std::optional<Msf> parseMsf(const std::string& text);
std::string formatMsf(Msf msf);

}  // namespace velmora::sim
