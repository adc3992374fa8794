/*
 * Does the arithmetic behind CD addresses and command bytes: minute:second:frame positions to
 * block addresses and back, 32-bit shifts and a bit test. Address sums are formed in 64 bits and
 * pass through checkedLong, so a result that does not fit raises instead of wrapping. MSF2Parts
 * reads back what formatMSF writes as long as each part has two digits.
 */
#include "transport/misc.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/failure.h"
#include "common/local_path.h"
#include "transport/msf.h"
#include "transport/platform/files.h"

namespace velmora::transport {

namespace {

constexpr int64_t kFramesPerSecond = 75;
constexpr int64_t kFramesPerMinute = 60 * kFramesPerSecond;
constexpr int64_t kPregapFrames = 150;            // LBA 0 is 00:02:00
constexpr int64_t kLeadInWrapFrames = 450150;     // 100 minutes plus the 150-frame offset
constexpr int32_t kFirstLeadInMinute = 90;

int32_t checkedLong(int64_t v, const char* source) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        raise(kOverflow, source);
    return int32_t(v);
}

// The numeric value of a text as a number literal reads: leading blanks skipped,
// an optional sign, digits and a fraction up to the first other character;
// rounded to the nearest whole number, halves to even.
int32_t numericValue(const std::string& text) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return 0;
    size_t end = i;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    }
    // The copy ends where the scan stopped, so strtod cannot read on into an exponent or hex
    // digits: "1e3" gives 1. An empty copy or a lone sign gives 0.
    double v = std::strtod(text.substr(i, end - i).c_str(), nullptr);
    return checkedLong(int64_t(std::nearbyint(v)), "MSF2Parts");
}

// The text before the first ":" (all of it when there is none).
std::string beforeColon(const std::string& text) { return text.substr(0, text.find(':')); }

std::string dropThree(const std::string& text) { return text.size() > 3 ? text.substr(3) : std::string(); }

// Widening before abs gives even the lowest int32_t a magnitude. The sign goes in front of the
// padded digits, so -5 becomes "-05".
std::string twoDigits(int32_t v) {
    std::string digits = std::to_string(std::abs(int64_t(v)));
    if (digits.size() < 2) digits.insert(0, 1, '0');
    return v < 0 ? "-" + digits : digits;
}

}  // namespace

std::string formatMSF(int32_t m, int32_t s, int32_t f) {
    return twoDigits(m) + ":" + twoDigits(s) + ":" + twoDigits(f);
}

bool clsMISC::IsBitSet(uint8_t InByte, uint8_t Bit) { return Bit < 8 && (InByte & (1u << Bit)) != 0; }

// Shifting the unsigned pattern brings in zeros instead of the sign: -1 shifted by 28 gives 15.
// Counts of 32 or more are answered here because C++ leaves such shifts undefined.
int32_t clsMISC::RShift(int32_t lThis, int32_t lBits) {
    if (lBits <= 0) return lThis;
    if (lBits >= 32) return 0;
    return int32_t(uint32_t(lThis) >> lBits);
}

int32_t clsMISC::LShift(int32_t lThis, int32_t lBits) {
    if (lBits <= 0) return lThis;
    if (lBits >= 32) return 0;
    return int32_t(uint32_t(lThis) << lBits);
}

int32_t clsMISC::MSF2LBA(int32_t mins, int32_t secs, int32_t frames, bool positive) {
    // The sum must fit even before the offset comes off. For 99:59:74 it is 449999, which ends as
    // -151 with the wrap and as 449849 when `positive` is set.
    int64_t v = checkedLong((int64_t(mins) * 60 + secs) * kFramesPerSecond + frames, "MSF2LBA");
    if (!positive && mins >= kFirstLeadInMinute) return checkedLong(v - kLeadInWrapFrames, "MSF2LBA");
    return checkedLong(v - kPregapFrames, "MSF2LBA");
}

std::string clsMISC::LBA2MSF(int32_t lba) {
    // At the boundary, -150 becomes 0 and reads 00:00:00, while -151 becomes 449999 and reads
    // 99:59:74.
    int64_t v = checkedLong(int64_t(lba) + (lba < -kPregapFrames ? kLeadInWrapFrames : kPregapFrames), "LBA2MSF");
    int64_t m = v / kFramesPerMinute;
    int64_t s = (v - m * kFramesPerMinute) / kFramesPerSecond;
    int64_t f = v - m * kFramesPerMinute - s * kFramesPerSecond;
    return formatMSF(int32_t(m), int32_t(s), int32_t(f));
}

clsMSF clsMISC::MSF2Parts(const std::string& msf) {
    clsMSF parts;
    std::string rest = msf;
    parts.M(numericValue(beforeColon(rest)));
    rest = dropThree(rest);
    parts.s(numericValue(beforeColon(rest)));
    rest = dropThree(rest);
    parts.F(numericValue(rest));
    return parts;
}

std::string clsMISC::GetTempDirectory() {
    std::string dir = platform::tempDirectory();
    // The empty test must come first because back() needs a character.
    if (dir.empty() || !isLocalSeparator(dir.back())) dir += localSeparator();
    return dir;
}

}  // namespace velmora::transport
