// Commands that put data on a recordable medium and finish it, the retrying
// block writer, and the write-mode probe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/clock.h"
#include "common/host_yield.h"
#include "mmc/command.h"

namespace velmora::mmc {

inline constexpr int32_t kBlockSize = 2048;
inline constexpr int32_t kCloseTrack = 1;
inline constexpr int32_t kCloseSession = 2;

// What a write-mode probe asks the drive to accept (write parameters page, MMC 7.5.4).
struct WriteModeProbe {
    bool TestWrite = false;
    bool BUFE = false;
    int32_t AudioPause = 0;      // frames
    uint8_t WriteType = 0;
    uint8_t TrackMode = 0;
    uint8_t DataBlockType = 0;
    bool MultiSession = false;
};

// READ BUFFER CAPACITY answer fields.
struct BufferCapacity {
    uint32_t Total = 0;   // length of the drive's buffer in bytes
    uint32_t Free = 0;    // blank length of the buffer in bytes
};

inline constexpr int32_t kWriteModeProbeLength = 60;
inline constexpr int32_t kBufferCapacityLength = 12;

// --- Pure builders and readers. ---
// n is the upper index of the data (its size minus one); -1 sends no data.
Command buildWrite10(int32_t LBA, int32_t Blocks, int32_t n);
Command buildReadBufferCapacity(int32_t n);
Command buildSynchronizeCache();
Command buildCloseTrackSession(int32_t CloseFunction, int32_t Track);
std::array<uint8_t, kWriteModeProbeLength> buildWriteModeProbe(const WriteModeProbe& probe);
BufferCapacity bufferCapacityFromAnswer(std::span<const uint8_t> answer);
// True when a refused write is worth retrying: the drive's buffer still holds data.
bool bufferIsDraining(const BufferCapacity& capacity);

// --- Commands sent to a drive: True when the drive reported GOOD status. ---
[[nodiscard]] transport::Reply Write10(transport::Drive& drive, int32_t LBA, int32_t Blocks, std::span<const uint8_t> Buffer,
                           int32_t n);
// WRITE(10), retried every 50 ms (on `clock`, yielding to the host after each
// pause) for up to 600 pauses while the drive refuses it with data still in
// its buffer.
[[nodiscard]] transport::Reply WriteBlocks(transport::Drive& drive, int32_t LBA, int32_t Blocks,
                               std::span<const uint8_t> Buffer, int32_t n, Clock& clock = realClock(),
                               const HostYield& yield = {});
[[nodiscard]] transport::Reply ReadBufferCapacity(transport::Drive& drive, std::span<uint8_t> Buffer, int32_t n);
transport::Reply SynchronizeCache(transport::Drive& drive);
// CloseFunction: kCloseTrack or kCloseSession; Track at most 255.
transport::Reply CloseTrackSession(transport::Drive& drive, int32_t CloseFunction, int32_t Track);
// Sends the probe page with MODE SELECT(10); True when the drive accepts it.
// An accepted page stays in force in the drive.
[[nodiscard]] transport::Reply ProbeWriteMode(transport::Drive& drive, bool TestWrite, bool BUFE, int32_t AudioPause,
                                  uint8_t WriteType, uint8_t TrackMode, uint8_t DataBlockType, bool MultiSession);

}  // namespace velmora::mmc
