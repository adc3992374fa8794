// Sense data of a command that ended in CHECK CONDITION, decoded once: fixed
// format (response codes 70h/71h, SPC-4 4.5.3) and descriptor format (72h/73h,
// SPC-4 4.5.2). Everything that reads a sense key, ASC or ASCQ reads it here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmora::transport {

// Sense keys (SPC-4 4.5.6) and the additional sense codes the component acts on (SPC-4 table 28).
namespace sense_code {
inline constexpr uint8_t kKeyNotReady = 0x2;
inline constexpr uint8_t kKeyMediumError = 0x3;
inline constexpr uint8_t kKeyUnitAttention = 0x6;

inline constexpr uint8_t kAscNotReady = 0x04;               // logical unit not ready, ...
inline constexpr uint8_t kAscqBecomingReady = 0x01;         // ... in process of becoming ready
inline constexpr uint8_t kAscqOperationInProgress = 0x07;   // ... operation in progress
inline constexpr uint8_t kAscqLongWriteInProgress = 0x08;   // ... long write in progress
inline constexpr uint8_t kAscWriteError = 0x0C;             // write error (under key 3); busy recording (key 2)
inline constexpr uint8_t kAscNotReadyToReadyChange = 0x28;  // medium may have changed
inline constexpr uint8_t kAscMediumNotPresent = 0x3A;
inline constexpr uint8_t kAscqTrayClosed = 0x01;
inline constexpr uint8_t kAscqTrayOpen = 0x02;
}  // namespace sense_code

class Sense {
public:
    enum class Format { None, Fixed, Descriptor };

    // Bytes beyond `bytes` read as 0; an unknown response code gives no sense (0, 0, 0).
    static Sense parse(std::span<const uint8_t> bytes);
    Sense() = default;
    Sense(uint8_t key, uint8_t asc, uint8_t ascq) : format_(Format::Fixed), key_(key), asc_(asc), ascq_(ascq) {}

    Format format() const { return format_; }
    uint8_t key() const { return key_; }
    uint8_t asc() const { return asc_; }
    uint8_t ascq() const { return ascq_; }
    // Current error (70h/72h) or deferred error (71h/73h).
    bool deferred() const { return deferred_; }
    // The drive is on its way to ready: becoming ready, or a medium was just changed.
    bool becomingReady() const;
    // The progress indication of a long operation (blank, format), 0-65535 of 65536, carried in
    // the sense-key specific bytes while the drive answers NOT READY (SPC-4 4.5.2.4.3); nothing
    // when the drive gave none (SKSV clear, or no such descriptor).
    std::optional<uint16_t> progress() const { return progress_; }
    // "2/3A/02 not ready: medium not present - tray open".
    std::string describe() const;

private:
    Format format_ = Format::None;
    bool deferred_ = false;
    uint8_t key_ = 0;
    uint8_t asc_ = 0;
    uint8_t ascq_ = 0;
    std::optional<uint16_t> progress_;
};

// The text of a sense key ("not ready") and of an (ASC, ASCQ) pair
// ("medium not present - tray open"); a generic text for pairs not in the table.
const char* senseKeyText(uint8_t key);
std::string additionalSenseText(uint8_t asc, uint8_t ascq);

}  // namespace velmora::transport
