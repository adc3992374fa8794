// One opened drive: what it is reached through (its device under pass-through,
// its host adapter and target under ASPI), its identifier, and the outcome of
// its last command. Every drive command of the component goes through one of
// these; the outcome comes back with the command, so two drives (or two jobs)
// never read each other's sense.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/host_yield.h"
#include "transport/sense.h"

namespace velmora::transport {

namespace platform {
class AspiLibrary;
class Device;
}

// Data direction of a command.
inline constexpr int32_t kDirectionIn = 8;    // drive to host, also for commands without data
inline constexpr int32_t kDirectionOut = 16;  // host to drive

// Interface numbers.
inline constexpr int32_t kInterfaceASPI = 1;
inline constexpr int32_t kInterfacePassThrough = 2;

// The outcome of one command.
struct Reply {
    bool reached = false;   // the command reached the drive and came back
    bool good = false;      // ... with GOOD status
    Sense sense;            // the drive's sense when it did not end well; no sense (0/0/0) otherwise
    int32_t moved = 0;      // bytes the transfer moved
    std::string failure;    // why it did not reach the drive; empty when it did

    explicit operator bool() const { return good; }
    // The drive's answer in words: "2/3A/02 not ready: medium not present - tray open", or why the
    // command did not reach the drive.
    std::string describe() const;
};

// What one INQUIRY tells of a drive: its peripheral device type and its identification,
// fixed-width fields with the drive's padding blanks.
struct Identity {
    uint8_t deviceType = 0;   // 5: a CD/DVD drive
    std::string vendor;       // 8 characters
    std::string product;      // 16
    std::string revision;     // 4
};

class Drive {
public:
    // A drive behind a device that pass-through sends to; without a device every command fails
    // unsent, with `whyNotOpen` as its failure.
    static std::shared_ptr<Drive> passThrough(char letter, std::shared_ptr<platform::Device> device,
                                              std::string whyNotOpen = {});
    // A drive the ASPI library addresses by host adapter and target (logical unit 0), known to the
    // system by `letter`.
    static std::shared_ptr<Drive> aspi(std::shared_ptr<platform::AspiLibrary> library, uint8_t hostAdapter,
                                       uint8_t target, char letter);
    virtual ~Drive() = default;
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    // Sends one command block (1-16 bytes) and waits for it: without `longWait` at most
    // `timeoutSeconds` (10 when 0 or less). `data` holds `length` bytes. An empty block, a length
    // outside 1-16, a negative length or a missing buffer for a transfer raise failure 5.
    // One command is in flight per drive: commands from several threads take turns.
    [[nodiscard]] Reply execute(const uint8_t* cdb, int16_t cdbLength, bool longWait, int32_t direction,
                                uint8_t* data, int32_t length, int32_t timeoutSeconds);
    // The outcome of this drive's last command.
    Reply last() const;

    // What the transport addresses the drive by: the letter under pass-through, two characters
    // whose codes are the host adapter and the target under ASPI.
    const std::string& id() const { return id_; }
    int32_t interfaceNumber() const { return interface_; }
    // The drive letter the system knows the drive by, upper case, for messages.
    char letter() const { return letter_; }
    // Host adapter (or SCSI host) and target of the drive; nothing when the system cannot tell.
    struct BusAddress {
        uint8_t hostAdapter = 0;
        uint8_t target = 0;
    };
    virtual std::optional<BusAddress> busAddress() = 0;
    // Called while a long command waits (ASPI); the pass-through call blocks instead.
    void setHostYield(HostYield yield);

    // INQUIRY (SPC-4 6.4): 56 bytes asked for in a 57-byte transfer into `data` (at least 57 bytes).
    [[nodiscard]] Reply inquiry(uint8_t* data, bool longWait, int32_t timeoutSeconds);
    // Nothing when the drive does not answer INQUIRY.
    std::optional<Identity> identify();
    // flags: 1 vendor (8 characters), 2 product (16), 4 revision (4), run together; NULs when the
    // drive does not answer.
    std::string name(int32_t flags);

protected:
    Drive(std::string id, int32_t interfaceNumber, char letter)
        : id_(std::move(id)), interface_(interfaceNumber), letter_(letter) {}
    virtual Reply send(const uint8_t* cdb, int16_t cdbLength, bool longWait, int32_t direction, uint8_t* data,
                       int32_t length, int32_t timeoutSeconds, const HostYield& yield) = 0;

private:
    const std::string id_;
    const int32_t interface_;
    const char letter_;
    // One command at a time; guards `last_` and `yield_`. Recursive: a host that runs inside an
    // ASPI command's wait may ask the same drive something.
    mutable std::recursive_mutex mutex_;
    Reply last_;
    HostYield yield_;
};

}  // namespace velmora::transport
