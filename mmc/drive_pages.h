// What a drive reports about itself: the CD capabilities and mechanical status
// page (2Ah) with the write modes it accepts, its physical interface, and the
// power timers of the CD device parameters page (0Dh) and the power condition
// page (1Ah).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "mmc/command.h"
#include "mmc/speeds.h"

namespace velmora::mmc {

// Physical interface codes.
inline constexpr int32_t kInterfaceSCSI = 0;
inline constexpr int32_t kInterfaceATAPI = 1;
inline constexpr int32_t kInterfaceIEEE1394 = 2;
inline constexpr int32_t kInterfaceUSB = 3;
inline constexpr int32_t kInterfaceOther = 4;

// Loading mechanism codes.
inline constexpr int32_t kLoadingCaddy = 0;
inline constexpr int32_t kLoadingTray = 1;
inline constexpr int32_t kLoadingPopUp = 2;
inline constexpr int32_t kLoadingChanger = 3;
inline constexpr int32_t kLoadingOther = 4;

struct DriveCapabilities {
    // The drive gave its capabilities page: without it every field below is what zeros give.
    bool PageReported = false;
    // Reading (page 2Ah bytes 2, 4, 5 and 7).
    bool CDRRead = false;
    bool CDRWRead = false;
    bool DVDRRead = false;
    bool DVDROMRead = false;
    bool DVDRAMRead = false;
    bool RWSupported = false;          // R-W sub-channel
    bool RWDeinterleaved = false;      // R-W de-interleaved and corrected
    bool RWInLeadIn = false;
    bool C2Pointers = false;
    bool ISRC = false;
    bool UPC = false;
    bool BarCode = false;
    bool Mode2Form1 = false;
    bool Mode2Form2 = false;
    bool MultiSession = false;
    bool CDDACommands = false;
    // Writing (page 2Ah bytes 3 and 4).
    bool CDRWrite = false;
    bool CDRWWrite = false;
    bool DVDRWrite = false;
    bool DVDRAMWrite = false;
    bool TestWrite = false;
    bool BufferUnderrunProtection = false;
    // Write modes the drive accepted in a write parameters page.
    bool RAW96 = false;
    bool RAW16 = false;
    bool SessionAtOnce = false;
    bool TrackAtOnce = false;
    bool RAW96Test = false;
    bool RAW16Test = false;
    bool SessionAtOnceTest = false;
    bool TrackAtOnceTest = false;
    DriveSpeeds Speeds;
    bool AnalogAudioPlayback = false;
    bool CDDAStreamAccurate = false;
    int32_t BufferSizeKB = 0;
    bool Lockable = false;
    int32_t LoadingMechanism = kLoadingCaddy;
    int32_t PhysicalInterface = kInterfaceSCSI;
};
// The page bits and fields of a MODE SENSE(10) answer for page 2Ah (block
// descriptors off). Speeds, write-mode probes and the interface stay unset.
DriveCapabilities capabilitiesFromPage(std::span<const uint8_t> answer);
// Bits 7-5 of page 2Ah byte 6 to a loading mechanism code.
int32_t loadingMechanismFromType(uint8_t type);
// The Core feature's physical interface standard (MMC table 92) to an interface code.
int32_t interfaceFromStandard(uint32_t standard);
// The physical interface standard in a GET CONFIGURATION answer for the Core feature.
uint32_t interfaceStandardFromAnswer(std::span<const uint8_t> answer);
// Page 0Dh byte 3 (reserved bits and inactivity timer multiplier) from a MODE SENSE(10) answer.
uint8_t inactivityTimerFromAnswer(std::span<const uint8_t> answer);
// Idle and standby condition timers (100 ms units) from a MODE SENSE(10) answer
// for page 1Ah; a timer beyond the signed 32-bit range reads as the largest one.
int32_t idleTimerFromAnswer(std::span<const uint8_t> answer);
int32_t standbyTimerFromAnswer(std::span<const uint8_t> answer);
// True when a GET CONFIGURATION answer carries a descriptor of `feature`
// (judged by the low byte of its code).
bool featureReported(std::span<const uint8_t> answer, uint16_t feature);
// Byte 4 of the first feature descriptor (its first data byte); 0 when no
// descriptor arrived.
uint8_t featureDataByte(std::span<const uint8_t> answer);

// --- Queries of a drive. None of them tests its page read: a drive that
// rejects a page gives the values zeros give. ---
// Reads page 2Ah, probes eight write modes (the last one accepted stays the
// drive's current write parameters page), then reads the speeds and the interface.
DriveCapabilities GetDriveCapabilities(transport::Drive& drive);
// Page 2Ah alone, as capabilitiesFromPage reads it, with PageReported set when
// the drive gave it: what a drive reads and writes without any write-mode probe.
DriveCapabilities ReadCapabilitiesPage(transport::Drive& drive);
// The drive says it records without buffer underruns (page 2Ah BUF, or the BUF bit of
// feature 002Dh): only then may a write parameters page ask for it (BUFE).
bool ReportsUnderrunProtection(transport::Drive& drive);
int32_t GetPhysicalInterface(transport::Drive& drive);
// Page 0Dh byte 3 whole.
uint8_t GetInactivityTimer(transport::Drive& drive);
// 0 when the page cannot be read.
int32_t GetIdleTimer(transport::Drive& drive);
int32_t GetStandbyTimer(transport::Drive& drive);

}  // namespace velmora::mmc
