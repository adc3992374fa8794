// ASPI request blocks (SCSI request blocks, "SRB"): command codes, status
// values and byte offsets, shared by the transport's ASPI back end and our
// provider library. Blocks are byte arrays, little-endian, zeroed before use.
//
// Pointers on a 64-bit system: a request carries at most one data pointer
// (the data buffer of an execute request, the request to abort of an abort
// request). Its specified 32-bit field holds the low half and the header's
// reserved double word (offset 4) holds the high half; on a 32-bit system the
// high half is 0 and the block is the classic one. The completion event
// fits its 32-bit field as it is: it is an event handle (see event.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace velmora::transport::platform::srb {

// Byte 0: the request.
inline constexpr uint8_t kHostAdapterInquiry = 0x00;
inline constexpr uint8_t kGetDeviceType = 0x01;
inline constexpr uint8_t kExecuteScsi = 0x02;
inline constexpr uint8_t kAbort = 0x03;
inline constexpr uint8_t kGetDiskInfo = 0x06;

// Byte 1: the request's status.
inline constexpr uint8_t kPending = 0x00;
inline constexpr uint8_t kComplete = 0x01;
inline constexpr uint8_t kAborted = 0x02;
inline constexpr uint8_t kAbortFailed = 0x03;
inline constexpr uint8_t kError = 0x04;
inline constexpr uint8_t kInvalidCommand = 0x80;
inline constexpr uint8_t kInvalidHostAdapter = 0x81;
inline constexpr uint8_t kNoDevice = 0x82;
inline constexpr uint8_t kInvalidRequest = 0xE0;
inline constexpr uint8_t kNoAdapters = 0xE8;

// Byte 3 of an execute request.
inline constexpr uint8_t kFlagDataIn = 0x08;
inline constexpr uint8_t kFlagDataOut = 0x10;
inline constexpr uint8_t kFlagEventNotify = 0x40;

// Header common to every request.
inline constexpr size_t kCommand = 0;
inline constexpr size_t kStatus = 1;
inline constexpr size_t kHostAdapter = 2;
inline constexpr size_t kFlags = 3;
inline constexpr size_t kPointerHigh = 4;
inline constexpr size_t kTarget = 8;
inline constexpr size_t kLun = 9;

// Host adapter inquiry.
inline constexpr size_t kInquirySize = 60;
inline constexpr size_t kAdapterCount = 8;
inline constexpr size_t kAdapterScsiId = 9;
inline constexpr size_t kManagerId = 10;    // 16 characters
inline constexpr size_t kAdapterName = 26;  // 16 characters
inline constexpr size_t kNameLength = 16;

// Get device type.
inline constexpr size_t kDeviceTypeSize = 16;
inline constexpr size_t kDeviceType = 10;
inline constexpr uint8_t kTypeCdRom = 5;

// Get disk information.
inline constexpr size_t kDiskInfoSize = 24;
inline constexpr uint8_t kDiskInfoFlags = 8;  // byte 3 of the request
inline constexpr size_t kDriveNumber = 11;    // 0 = A

// Execute SCSI command.
inline constexpr size_t kExecuteSize = 80;
inline constexpr size_t kBufferLength = 12;
inline constexpr size_t kBufferPointer = 16;
inline constexpr size_t kSenseLength = 20;
inline constexpr size_t kCdbLength = 21;
inline constexpr size_t kAdapterStatus = 22;
inline constexpr size_t kTargetStatus = 23;
inline constexpr size_t kPostEvent = 24;
inline constexpr size_t kCdb = 48;
inline constexpr size_t kCdbSize = 16;
inline constexpr size_t kSenseArea = 64;
inline constexpr size_t kSenseAreaSize = 16;
inline constexpr uint8_t kRequestedSense = 14;

// Abort.
inline constexpr size_t kAbortSize = 12;
inline constexpr size_t kRequestToAbort = 8;

// Host adapter status (byte 22 of an execute request).
inline constexpr uint8_t kAdapterOk = 0x00;
inline constexpr uint8_t kAdapterTimeout = 0x09;
inline constexpr uint8_t kAdapterSelectionTimeout = 0x11;  // the drive could not be reached

// The request's one pointer: low half at `field`, high half at kPointerHigh.
inline void putPointer(uint8_t* block, size_t field, const void* pointer) {
    uint64_t value = reinterpret_cast<uintptr_t>(pointer);
    bytes::putLe32(block + field, uint32_t(value));
    bytes::putLe32(block + kPointerHigh, uint32_t(value >> 32));
}
inline void* getPointer(const uint8_t* block, size_t field) {
    uint64_t value = uint64_t(bytes::getLe32(block + kPointerHigh)) << 32 | bytes::getLe32(block + field);
    return reinterpret_cast<void*>(uintptr_t(value));
}

// The status byte is written by the provider's worker while the caller polls it.
inline uint8_t loadStatus(uint8_t* block) {
    return std::atomic_ref<uint8_t>(block[kStatus]).load(std::memory_order_acquire);
}
inline void storeStatus(uint8_t* block, uint8_t status) {
    std::atomic_ref<uint8_t>(block[kStatus]).store(status, std::memory_order_release);
}

}  // namespace velmora::transport::platform::srb
