// Commands that query or change the state of the unit itself: readiness,
// medium presence, tray and lock state, load and eject, the removal lock,
// event status, mode sense and select, and the rotation speed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/clock.h"
#include "mmc/command.h"

namespace velmora::mmc {

// --- Pure builders: the command block and transfer of each command. ---
Command buildTestUnitReady();
Command buildLoadMedium();
Command buildEjectMedium();
Command buildPreventRemoval();
Command buildAllowRemoval();
// n is the allocation length (at most 255) and the transfer length.
Command buildGetEventStatus(uint8_t ClassMask, int32_t n);
// n is the upper index of the caller's buffer: allocation length n, transfer n + 1.
Command buildModeSense10(uint8_t PageCode, int32_t n, bool DBD, bool CurrentValues);
// n is the parameter list length and the transfer length.
Command buildModeSelect10(int32_t n);
// Speeds in kB/s; 65535 or more asks for the drive's highest speed.
Command buildSetCDSpeed(int32_t ReadSpeed, int32_t WriteSpeed, bool CAV);

// --- Pure answer readers. ---
// Tray code from a media-class GET EVENT STATUS NOTIFICATION answer: -1 when
// it carries no event data, else 1 when the tray is open and 0 when closed.
int32_t trayStateFromEventStatus(std::span<const uint8_t> answer);
// Media Present from such an answer; false when it carries no event data.
bool hasEventData(std::span<const uint8_t> answer);
bool mediumPresentFromEventStatus(std::span<const uint8_t> answer);

// --- Commands sent to a drive. ---
transport::Reply LoadMedium(transport::Drive& drive);
transport::Reply EjectMedium(transport::Drive& drive);
transport::Reply PreventRemoval(transport::Drive& drive);
transport::Reply AllowRemoval(transport::Drive& drive);
[[nodiscard]] transport::Reply GetEventStatus(transport::Drive& drive, uint8_t ClassMask, std::span<uint8_t> Buffer, int32_t n);
[[nodiscard]] transport::Reply ModeSense10(transport::Drive& drive, uint8_t PageCode, std::span<uint8_t> Buffer, int32_t n,
                 bool DBD, bool CurrentValues);
[[nodiscard]] transport::Reply ModeSelect10(transport::Drive& drive, std::span<const uint8_t> Buffer, int32_t n);
transport::Reply SetCDSpeed(transport::Drive& drive, int32_t ReadSpeed, int32_t WriteSpeed, bool CAV);

// True when the unit is ready; waits up to five pauses of one second on
// `clock` while the drive reports that it is becoming ready.
transport::Reply TestUnitReadyWait(transport::Drive& drive, Clock& clock = realClock());
bool IsMediumPresent(transport::Drive& drive, Clock& clock = realClock());
// 0 closed, -1 or 1 open.
int32_t GetTrayState(transport::Drive& drive, Clock& clock = realClock());
// True when the medium is locked, and when the capabilities page cannot be read.
bool IsMediumLocked(transport::Drive& drive);

// The command set's own bit test; same behaviour as transport::clsMISC::IsBitSet.
bool IsBitSet(uint8_t InByte, uint8_t Bit);

}  // namespace velmora::mmc
