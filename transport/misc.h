// Address and bit helpers used on command blocks and CD addresses. The
// transport object and the MMC functions forward to these; there is one body.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::transport {

class clsMSF;

class clsMISC {
public:
    // True when bit `Bit` (0-7) of `InByte` is set; any larger bit is False.
    static bool IsBitSet(uint8_t InByte, uint8_t Bit);
    // Logical shifts of the 32-bit pattern; they never fail.
    static int32_t RShift(int32_t lThis, int32_t lBits);
    static int32_t LShift(int32_t lThis, int32_t lBits);
    // (M*60+S)*75+F - 150; minutes 90 and above are lead-in (negative) unless `positive`.
    // Raises overflow (6) outside the signed 32-bit range.
    static int32_t MSF2LBA(int32_t mins, int32_t secs, int32_t frames, bool positive = false);
    // The "MM:SS:FF" string of a block address; addresses below -150 wrap into the lead-in.
    static std::string LBA2MSF(int32_t lba);
    // Parses "MM:SS:FF" in fixed three-character steps; malformed parts read as 0.
    static clsMSF MSF2Parts(const std::string& msf);
    // The system temporary folder, always ending in the path separator.
    static std::string GetTempDirectory();
};

// Each part formatted with at least two digits, joined by ":".
std::string formatMSF(int32_t m, int32_t s, int32_t f);

}  // namespace velmora::transport
