#include "mmc/writing.h"

#include "common/bytes.h"
#include "mmc/device_control.h"

namespace velmora::mmc {

namespace {

// Operation codes (MMC).
constexpr uint8_t kOpWrite10 = 0x2A;
constexpr uint8_t kOpSynchronizeCache = 0x35;
constexpr uint8_t kOpCloseTrackSession = 0x5B;
constexpr uint8_t kOpReadBufferCapacity = 0x5C;

// WRITE(10).
constexpr size_t kWriteLBAOffset = 2;               // bytes 2-5
constexpr size_t kWriteBlocksOffset = 7;            // bytes 7-8
constexpr int32_t kMaxBlocks = 0xFFFF;

// READ BUFFER CAPACITY: byte 8 allocation length; answer fields (MMC 6.20).
constexpr size_t kBufferAllocationOffset = 8;
constexpr int32_t kMaxBufferAllocation = 255;
constexpr size_t kBufferLengthOffset = 4;           // bytes 4-7
constexpr size_t kBlankLengthOffset = 8;            // bytes 8-11

// CLOSE TRACK/SESSION.
constexpr size_t kCloseFunctionOffset = 2;
constexpr size_t kCloseTrackOffset = 5;
constexpr int32_t kMaxByte = 0xFF;

// Write parameters page (MMC 7.5.4) behind an 8-byte mode parameter header
// without block descriptors.
constexpr size_t kProbePageCodeOffset = 8;
constexpr uint8_t kWriteParametersPage = 0x05;
constexpr size_t kProbePageLengthOffset = 9;
// Counts the 50 bytes after this one, list bytes 10 to 59.
constexpr uint8_t kWriteParametersPageLength = 0x32;
constexpr size_t kProbeWriteTypeOffset = 10;
constexpr uint8_t kTestWriteFlag = 0x10;
constexpr uint8_t kBUFEFlag = 0x40;
constexpr size_t kProbeTrackModeOffset = 11;
constexpr uint8_t kMultiSessionField = 0xC0;
constexpr size_t kProbeDataBlockTypeOffset = 12;
constexpr size_t kProbeAudioPauseOffset = 22;       // bytes 22-23
constexpr uint8_t kLowNibble = 0x0F;

// WriteBlocks: sense that ends the retries at once, the answer of a full buffer, and the retry pacing.
constexpr int kMaxWriteRetries = 600;
constexpr int32_t kWriteRetryPauseMs = 50;

}  // namespace

Command buildWrite10(int32_t LBA, int32_t Blocks, int32_t n) {
    Command c = newCommand("WRITE(10)", kOpWrite10, 10);
    // Not range-checked, unlike the block count: a negative address goes out in two's complement,
    // so -150 is sent as FF FF FF 6A.
    bytes::putBe32(&c.cdb[kWriteLBAOffset], uint32_t(LBA));
    bytes::putBe16(&c.cdb[kWriteBlocksOffset], uint16_t(checkedField(Blocks, kMaxBlocks, c.name, "block count")));
    c.direction = transport::kDirectionOut;
    // n is the last index of the data, not its size: one 2048-byte block needs n = 2047. Widening
    // first keeps n + 1 from overflowing at INT32_MAX. Nothing here ties n to Blocks, so the
    // caller must keep them in step.
    c.transferLength = checkedField(int64_t(n) + 1, INT32_MAX, c.name, "data length");
    c.longWait = true;
    return c;
}

Command buildReadBufferCapacity(int32_t n) {
    Command c = newCommand("READ BUFFER CAPACITY", kOpReadBufferCapacity, 10);
    c.cdb[kBufferAllocationOffset] = uint8_t(checkedField(n, kMaxBufferAllocation, c.name, "allocation length"));
    // Here n is the byte count itself, without the + 1 of buildWrite10.
    c.transferLength = n;
    return c;
}

Command buildSynchronizeCache() {
    Command c = newCommand("SYNCHRONIZE CACHE", kOpSynchronizeCache, 10);
    c.direction = transport::kDirectionOut;
    // The Immed bit is not set here, so the drive answers only once its cache is on the disc,
    // which can take long.
    c.longWait = true;
    return c;
}

Command buildCloseTrackSession(int32_t CloseFunction, int32_t Track) {
    Command c = newCommand("CLOSE TRACK/SESSION", kOpCloseTrackSession, 10);
    c.cdb[kCloseFunctionOffset] = uint8_t(checkedField(CloseFunction, kMaxByte, c.name, "close function"));
    c.cdb[kCloseTrackOffset] = uint8_t(checkedField(Track, kMaxByte, c.name, "track number"));
    c.direction = transport::kDirectionOut;
    c.longWait = true;
    return c;
}

std::array<uint8_t, kWriteModeProbeLength> buildWriteModeProbe(const WriteModeProbe& probe) {
    std::array<uint8_t, kWriteModeProbeLength> list{};
    // Bytes 0-1, the mode data length, are reserved in MODE SELECT and stay zero: strict drives
    // refuse a list that sets them (5/26/00).
    list[kProbePageCodeOffset] = kWriteParametersPage;
    list[kProbePageLengthOffset] = kWriteParametersPageLength;
    list[kProbeWriteTypeOffset] = uint8_t((probe.WriteType & kLowNibble) | (probe.TestWrite ? kTestWriteFlag : 0) |
                                          (probe.BUFE ? kBUFEFlag : 0));
    list[kProbeTrackModeOffset] = uint8_t((probe.TrackMode & kLowNibble) | (probe.MultiSession ? kMultiSessionField : 0));
    list[kProbeDataBlockTypeOffset] = uint8_t(probe.DataBlockType & kLowNibble);
    bytes::putBe16(&list[kProbeAudioPauseOffset],
                   uint16_t(checkedField(probe.AudioPause, 0xFFFF, "MODE SELECT(10)", "audio pause length")));
    return list;
}

BufferCapacity bufferCapacityFromAnswer(std::span<const uint8_t> answer) {
    BufferCapacity cap;
    // Both fields are read or neither: a shorter answer leaves the defaults of BufferCapacity.
    if (answer.size() >= size_t(kBufferCapacityLength)) {
        cap.Total = bytes::getBe32(&answer[kBufferLengthOffset]);
        cap.Free = bytes::getBe32(&answer[kBlankLengthOffset]);
    }
    return cap;
}

// A total of 0 says nothing about the fill level and counts as not draining. Free equal to Total
// means an empty buffer, where waiting cannot make more room.
bool bufferIsDraining(const BufferCapacity& capacity) {
    return capacity.Total != 0 && capacity.Free < capacity.Total;
}

// A transfer of no blocks is legal, but some drives and bridges mishandle it: it is never sent,
// and has done all it had to.
static transport::Reply nothingToWrite() {
    transport::Reply done;
    done.reached = done.good = true;
    return done;
}

transport::Reply Write10(transport::Drive& drive, int32_t LBA, int32_t Blocks, std::span<const uint8_t> Buffer, int32_t n) {
    if (Blocks == 0) return nothingToWrite();
    return sendOut(drive, buildWrite10(LBA, Blocks, n), Buffer);
}

transport::Reply WriteBlocks(transport::Drive& drive, int32_t LBA, int32_t Blocks, std::span<const uint8_t> Buffer, int32_t n,
                 Clock& clock, const HostYield& yield) {
    using namespace transport::sense_code;
    if (Blocks == 0) return nothingToWrite();
    const Command write = buildWrite10(LBA, Blocks, n);
    for (int retries = 0;; ++retries) {
        const transport::Reply written = sendOut(drive, write, Buffer);
        if (written) return written;
        const transport::Sense& sense = written.sense;
        if (sense.key() == kKeyMediumError && sense.asc() == kAscWriteError) return written;
        if (retries == kMaxWriteRetries) return written;
        const bool bufferFull =
            sense.key() == kKeyNotReady && sense.asc() == kAscNotReady && sense.ascq() == kAscqLongWriteInProgress;
        // A refused write is worth repeating only while the drive still has
        // data in its buffer to drain. A drive that cannot tell (it refuses READ
        // BUFFER CAPACITY) is taken at its word while it says its buffer is full.
        std::array<uint8_t, kBufferCapacityLength> answer{};
        if (ReadBufferCapacity(drive, answer, kBufferCapacityLength)) {
            if (!bufferIsDraining(bufferCapacityFromAnswer(answer))) return written;
        } else if (!bufferFull) {
            return written;
        }
        clock.sleepMs(kWriteRetryPauseMs);
        yieldToHost(yield);
    }
}

transport::Reply ReadBufferCapacity(transport::Drive& drive, std::span<uint8_t> Buffer, int32_t n) {
    return send(drive, buildReadBufferCapacity(n), Buffer);
}

transport::Reply SynchronizeCache(transport::Drive& drive) { return send(drive, buildSynchronizeCache()); }

transport::Reply CloseTrackSession(transport::Drive& drive, int32_t CloseFunction, int32_t Track) {
    return send(drive, buildCloseTrackSession(CloseFunction, Track));
}

transport::Reply ProbeWriteMode(transport::Drive& drive, bool TestWrite, bool BUFE, int32_t AudioPause, uint8_t WriteType,
                    uint8_t TrackMode, uint8_t DataBlockType, bool MultiSession) {
    const auto list = buildWriteModeProbe({TestWrite, BUFE, AudioPause, WriteType, TrackMode, DataBlockType,
                                           MultiSession});
    return ModeSelect10(drive, list, kWriteModeProbeLength);
}

}  // namespace velmora::mmc
