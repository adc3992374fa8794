// The command transport: sends one command block to one drive and keeps the
// sense triple of the last command that reached a drive.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::transport {

// Data direction of ExecCMD.
inline constexpr int32_t kDirectionIn = 8;    // drive to host, also for commands without data
inline constexpr int32_t kDirectionOut = 16;  // host to drive

class cCDROM {
public:
    // True when the command completed with GOOD status. `CDB` holds at least `CDBLen` (1-16) bytes.
    bool ExecCMD(const std::string& DrvID, const uint8_t* CDB, int16_t CDBLen, bool LongWait, int32_t Direction,
                 uint8_t* BufferAddress, int32_t BufferLength, int32_t TimeoutSeconds);

    int16_t LastSK() const;
    int16_t LastASC() const;
    int16_t LastASCQ() const;
};

// The one transport object of the component, created on first use.
cCDROM& sharedCDROM();

}  // namespace velmora::transport
