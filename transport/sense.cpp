#include "transport/sense.h"

#include <algorithm>
#include <cstdio>

namespace velmora::transport {

namespace {

// Lets parse use fixed positions without checking the length first: a 4-byte fixed-format answer
// still yields its key, with ASC and ASCQ 0.
uint8_t at(std::span<const uint8_t> bytes, size_t i) { return i < bytes.size() ? bytes[i] : 0; }

// SPC-4 table 27: sense keys.
constexpr const char* kKeyTexts[16] = {
    "no sense",       "recovered error", "not ready",       "medium error",
    "hardware error", "illegal request", "unit attention",  "data protect",
    "blank check",    "vendor specific", "copy aborted",    "aborted command",
    "reserved",       "volume overflow", "miscompare",      "completed",
};

// One row of the table below. Rows are matched by value, so their order carries no meaning, but a
// second row with the same pair would never be found.
struct AdditionalSense {
    uint8_t asc;
    uint8_t ascq;
    const char* text;
};

// SPC-4 annex D and MMC-6 annex F: the codes CD recorders report.
constexpr AdditionalSense kAdditionalSense[] = {
    {0x00, 0x00, "no additional sense information"},
    {0x00, 0x06, "I/O process terminated"},
    {0x00, 0x16, "operation in progress"},
    {0x02, 0x00, "no seek complete"},
    {0x03, 0x00, "peripheral device write fault"},
    {0x04, 0x00, "logical unit not ready, cause not reportable"},
    {0x04, 0x01, "logical unit is in process of becoming ready"},
    {0x04, 0x02, "logical unit not ready, initializing command required"},
    {0x04, 0x03, "logical unit not ready, manual intervention required"},
    {0x04, 0x04, "logical unit not ready, format in progress"},
    {0x04, 0x07, "logical unit not ready, operation in progress"},
    {0x04, 0x08, "logical unit not ready, long write in progress"},
    {0x05, 0x00, "logical unit does not respond to selection"},
    {0x06, 0x00, "no reference position found"},
    {0x08, 0x00, "logical unit communication failure"},
    {0x08, 0x01, "logical unit communication time-out"},
    {0x09, 0x00, "track following error"},
    {0x0C, 0x00, "write error"},
    {0x0C, 0x07, "write error - recovery needed"},
    {0x0C, 0x09, "write error - loss of streaming"},
    {0x0C, 0x0A, "write error - padding blocks added"},
    {0x11, 0x00, "unrecovered read error"},
    {0x11, 0x05, "L-EC uncorrectable error"},
    {0x11, 0x06, "CIRC unrecovered error"},
    {0x15, 0x00, "random positioning error"},
    {0x1A, 0x00, "parameter list length error"},
    {0x20, 0x00, "invalid command operation code"},
    {0x21, 0x00, "logical block address out of range"},
    {0x21, 0x02, "invalid address for write"},
    {0x24, 0x00, "invalid field in CDB"},
    {0x25, 0x00, "logical unit not supported"},
    {0x26, 0x00, "invalid field in parameter list"},
    {0x26, 0x01, "parameter not supported"},
    {0x26, 0x02, "parameter value invalid"},
    {0x27, 0x00, "write protected"},
    {0x28, 0x00, "not ready to ready change, medium may have changed"},
    {0x29, 0x00, "power on, reset, or bus device reset occurred"},
    {0x2A, 0x00, "parameters changed"},
    {0x2A, 0x01, "mode parameters changed"},
    {0x2C, 0x00, "command sequence error"},
    {0x2E, 0x00, "insufficient time for operation"},
    {0x30, 0x00, "incompatible medium installed"},
    {0x30, 0x01, "cannot read medium - unknown format"},
    {0x30, 0x02, "cannot read medium - incompatible format"},
    {0x30, 0x05, "cannot write medium - incompatible format"},
    {0x30, 0x06, "cannot format medium - incompatible medium"},
    {0x31, 0x00, "medium format corrupted"},
    {0x3A, 0x00, "medium not present"},
    {0x3A, 0x01, "medium not present - tray closed"},
    {0x3A, 0x02, "medium not present - tray open"},
    {0x3E, 0x00, "logical unit has not self-configured yet"},
    {0x44, 0x00, "internal target failure"},
    {0x47, 0x00, "SCSI parity error"},
    {0x4E, 0x00, "overlapped commands attempted"},
    {0x51, 0x00, "erase failure"},
    {0x53, 0x00, "media load or eject failed"},
    {0x53, 0x02, "medium removal prevented"},
    {0x57, 0x00, "unable to recover table-of-contents"},
    {0x5A, 0x01, "operator medium removal request"},
    {0x5D, 0x00, "failure prediction threshold exceeded"},
    {0x63, 0x00, "end of user area encountered on this track"},
    {0x63, 0x01, "packet does not fit in available space"},
    {0x64, 0x00, "illegal mode for this track"},
    {0x64, 0x01, "invalid packet size"},
    {0x6F, 0x00, "copy protection key exchange failure - authentication failure"},
    {0x72, 0x00, "session fixation error"},
    {0x72, 0x01, "session fixation error writing lead-in"},
    {0x72, 0x02, "session fixation error writing lead-out"},
    {0x72, 0x03, "session fixation error - incomplete track in session"},
    {0x72, 0x04, "empty or partially written reserved track"},
    {0x72, 0x05, "no more track reservations allowed"},
    {0x73, 0x00, "CD control error"},
    {0x73, 0x01, "power calibration area almost full"},
    {0x73, 0x02, "power calibration area is full"},
    {0x73, 0x03, "power calibration area error"},
    {0x73, 0x04, "program memory area update failure"},
    {0x73, 0x05, "program memory area is full"},
};

// The sense-key specific field: fixed format bytes 15-17; descriptor format the descriptor of
// type 02h (its bytes 4-6), descriptors following the 8-byte header. Valid with SKSV (bit 7).
std::optional<uint16_t> progressIndication(std::span<const uint8_t> bytes, Sense::Format format) {
    constexpr uint8_t kSksv = 0x80;
    size_t field = 15;
    if (format == Sense::Format::Descriptor) {
        constexpr uint8_t kSenseKeySpecific = 0x02;
        const size_t end = std::min<size_t>(bytes.size(), 8 + size_t(at(bytes, 7)));
        field = 0;
        for (size_t d = 8; d + 1 < end; d += 2 + size_t(at(bytes, d + 1)))
            if (at(bytes, d) == kSenseKeySpecific) {
                field = d + 4;
                break;
            }
        if (field == 0) return std::nullopt;
    }
    if (!(at(bytes, field) & kSksv)) return std::nullopt;
    return uint16_t(at(bytes, field + 1) << 8 | at(bytes, field + 2));
}

}  // namespace

Sense Sense::parse(std::span<const uint8_t> bytes) {
    Sense s;
    const uint8_t code = at(bytes, 0) & 0x7F;
    if (code == 0x70 || code == 0x71) {
        s.format_ = Format::Fixed;
        s.key_ = at(bytes, 2) & 0x0F;
        s.asc_ = at(bytes, 12);
        s.ascq_ = at(bytes, 13);
    } else if (code == 0x72 || code == 0x73) {
        s.format_ = Format::Descriptor;
        s.key_ = at(bytes, 1) & 0x0F;
        s.asc_ = at(bytes, 2);
        s.ascq_ = at(bytes, 3);
    } else {
        return s;
    }
    s.deferred_ = code == 0x71 || code == 0x73;
    if (s.key_ == sense_code::kKeyNotReady) s.progress_ = progressIndication(bytes, s.format_);
    return s;
}

bool Sense::becomingReady() const {
    using namespace sense_code;
    return (asc_ == kAscNotReady && ascq_ == kAscqBecomingReady) ||
           (key_ == kKeyUnitAttention && asc_ == kAscNotReadyToReadyChange);
}

std::string Sense::describe() const {
    char codes[16];
    // The longest result, FF/FF/FF, is 8 characters plus the terminator, so it fits. The numbers
    // go in front so that the exact codes survive even when the text is generic.
    std::snprintf(codes, sizeof codes, "%X/%02X/%02X", key_, asc_, ascq_);
    return std::string(codes) + " " + senseKeyText(key_) + ": " + additionalSenseText(asc_, ascq_);
}

// The mask keeps the index within the 16 entries for keys given straight to the constructor, which
// does not limit them: 12h reads as key 2.
const char* senseKeyText(uint8_t key) { return kKeyTexts[key & 0x0F]; }

// Tries the exact pair, then the general entry of the same ASC, then plain numbers, from the most
// to the least specific.
std::string additionalSenseText(uint8_t asc, uint8_t ascq) {
    for (const AdditionalSense& entry : kAdditionalSense)
        if (entry.asc == asc && entry.ascq == ascq) return entry.text;
    // Only a nonzero qualifier can match here, because a pair with ASCQ 0 in the table was
    // returned above. 3A/10 becomes "medium not present (qualifier 16)": the qualifier is printed
    // in decimal, unlike the codes elsewhere.
    for (const AdditionalSense& entry : kAdditionalSense)
        if (entry.asc == asc && entry.ascq == 0) return std::string(entry.text) + " (qualifier " +
                                                         std::to_string(ascq) + ")";
    // Reached when the ASC has no row with qualifier 0. 5A/02 ends here although 5A/01 is listed,
    // and gives "additional sense 5Ah/02h".
    char codes[40];
    std::snprintf(codes, sizeof codes, "additional sense %02Xh/%02Xh", asc, ascq);
    return codes;
}

}  // namespace velmora::transport
