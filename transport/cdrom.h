// The command transport as the control and the drive manager see it: drive
// letters and identifiers in, drive objects (transport/drive.h) underneath.
// It keeps the table of the machine's drives, the interface choice (ASPI or
// pass-through) and one drive object per drive; commands go to the drive
// objects, which return each command's outcome. ExecCMD and the sense triple
// remain for callers that address a drive by its identifier; the triple is
// that of the last command sent through ExecCMD.
//
// Thread safety: every member may be called from several threads (one control
// per thread, or a burn job's worker beside the host's queries).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/host_yield.h"
#include "transport/drive.h"
#include "transport/misc.h"
#include "transport/platform/device_table.h"
#include "transport/platform/system_drives.h"

namespace velmora::transport {

namespace platform {
class AspiLibrary;
}

class cCDROM {
public:
    struct Options {
        platform::DeviceTable devices;              // the drives pass-through sees
        std::string aspiLibrary = platform::systemAspiLibrary();  // a name for the loader's search, or a path
        HostYield hostYield;                         // called while a long ASPI command is pending
    };

    // The drives of this machine (platform::DeviceTable::fromSystem) and the usual ASPI library.
    cCDROM();
    explicit cCDROM(Options options);
    ~cCDROM();
    cCDROM(const cCDROM&) = delete;
    cCDROM& operator=(const cCDROM&) = delete;

    // True when the command completed with GOOD status. `CDB` holds at least `CDBLen` (1-16) bytes.
    // An empty `DrvID`, a `CDBLen` outside 1-16, a negative `BufferLength` or a missing buffer
    // for a transfer raise an invalid-argument failure (5).
    [[nodiscard]] bool ExecCMD(const std::string& DrvID, const uint8_t* CDB, int16_t CDBLen, bool LongWait,
                               int32_t Direction, uint8_t* BufferAddress, int32_t BufferLength,
                               int32_t TimeoutSeconds);

    // The drive object for a drive identifier (the letter under pass-through; host adapter and
    // target under ASPI). The same object answers as long as the drive is attached and the handles
    // stay open; a drive whose device does not open fails every command unsent. An empty
    // identifier raises failure 5.
    std::shared_ptr<Drive> drive(const std::string& DrvID);
    // The drive object of a drive letter string: DrvIDFromDrvChr, then drive().
    std::shared_ptr<Drive> driveOfLetter(const std::string& letter);

    // Sense key, ASC and ASCQ of the last command sent through ExecCMD; 0 after success.
    int16_t LastSK() const;
    int16_t LastASC() const;
    int16_t LastASCQ() const;
    // Bytes the last command sent through ExecCMD moved (its transfer length minus the residual).
    int32_t LastTransferred() const;

    // ASPI when it is available; then pass-through when it is available and ASPI is not forced.
    // True when either works. With no CD drive at all the pass-through test raises failure 5.
    bool ChooseInterface(bool ForceASPI = false);
    int32_t CurrentInterface() const;  // 1 ASPI, 2 pass-through
    bool InterfaceAvailable(int32_t i);
    // Closes every device handle; the next pass-through command opens them again.
    void Goodbye();

    // Drive identifiers (only the first character of a drive letter string counts).
    // DrvIDFromDrvChr raises kNoSuchDrive (68) for a letter that names no drive.
    std::string DrvIDFromDrvChr(const std::string& s);
    std::string DrvChrFromDrvID(const std::string& strDrvID);
    std::string HAIDFromDrvChr(const std::string& d);
    bool IsCDROM(const std::string& strDrv) const;
    // flags: 1 vendor (8 characters), 2 product (16), 4 revision (4), run together.
    std::string CDROMGetName(const std::string& strDrvID, int32_t flags);
    using Identity = transport::Identity;
    // Nothing when the drive does not answer INQUIRY.
    std::optional<Identity> Identify(const std::string& strDrvID);
    // INQUIRY (SPC-4 6.4): 56 bytes asked for in a 57-byte transfer into `data` (at least 57 bytes).
    [[nodiscard]] bool Inquiry(const std::string& strDrvID, uint8_t* data, bool LongWait, int32_t TimeoutSeconds);

    // The address and bit helpers, on the transport object as well.
    static bool IsBitSet(uint8_t InByte, uint8_t Bit) { return clsMISC::IsBitSet(InByte, Bit); }
    static int32_t RShift(int32_t lThis, int32_t lBits) { return clsMISC::RShift(lThis, lBits); }
    static int32_t LShift(int32_t lThis, int32_t lBits) { return clsMISC::LShift(lThis, lBits); }
    static int32_t MSF2LBA(int32_t mins, int32_t secs, int32_t frames, bool positive = false) {
        return clsMISC::MSF2LBA(mins, secs, frames, positive);
    }
    static std::string LBA2MSF(int32_t lba) { return clsMISC::LBA2MSF(lba); }

    // --- The drives behind the letters. ---
    const platform::DeviceTable& devices() const { return devices_; }
    // Attaching or detaching takes effect at once, also while the handles are open.
    void attach(char letter, const platform::DriveSource& source);
    void attach(char letter, std::shared_ptr<platform::LocalDrive> drive, const platform::DriveSource& shownAs);
    // Sources of `kind` open through `loader` from now on (the simulated recorder's bridge registers "sim").
    void registerLoader(const std::string& kind, platform::DriveLoader loader);
    // The letter given to `source` (an existing one when it is already attached).
    char attachAnywhere(const platform::DriveSource& source);
    void detach(char letter);
    // Why the drive at `letter` has no handle ("cannot open /dev/sr0: ...") and what to do; empty when
    // it has one or is no drive. Fills the handle table when it is not open.
    struct OpenProblem {
        std::string problem;
        std::string remedy;
        int failure = 0;  // the loader's failure number for a drive that could not be loaded
    };
    OpenProblem openProblem(char letter);
    // A drive as a person names it on a command line, looked up once: a letter ("e", "E:") or a
    // device path or sim:DISC, which is attached to a letter first. Only device nodes and drives of
    // registered kinds open: a plain file named as a drive has its open problem and is never
    // opened. Raises failure 5 for text that names no drive in any of these ways.
    struct FoundDrive {
        char letter = 0;                              // upper case
        std::optional<platform::DriveSource> source;  // what stands at the letter; nothing when no drive does
        OpenProblem problem;                          // why it does not open; empty when it does
    };
    FoundDrive findDrive(const std::string& argument);

    // Called while a long ASPI command waits, by the drives handed out from now on and before.
    void setHostYield(HostYield hostYield);

private:
    struct Handle {
        std::shared_ptr<platform::Device> device;
        std::shared_ptr<Drive> drive;
        OpenProblem problem;
    };

    bool aspiAvailable();
    bool passThroughAvailable();
    void openHandles();
    void openHandle(int index);
    // The open handle of a letter string's first character; nullptr for no letter.
    Handle* handleFor(const std::string& DrvID);
    // The drive object of an open handle, made on first use.
    std::shared_ptr<Drive> passThroughDrive(Handle& handle);
    // ASPI address lookup of a letter: (host adapter, target), nothing when no drive matches.
    std::optional<std::pair<uint8_t, uint8_t>> aspiAddressOf(char letter);
    bool aspiIsCdRom(uint8_t hostAdapter, uint8_t target);
    // The letter a get disk information request gives for this host adapter and target.
    uint8_t aspiDiskLetter(uint8_t hostAdapter, uint8_t target);

    mutable std::recursive_mutex mutex_;
    platform::DeviceTable devices_;
    std::shared_ptr<platform::AspiLibrary> aspi_;
    std::map<std::string, std::shared_ptr<Drive>> aspiDrives_;
    HostYield hostYield_;
    bool useASPI_ = false;
    int16_t lastSK_ = 0;
    int16_t lastASC_ = 0;
    int16_t lastASCQ_ = 0;
    int32_t lastTransferred_ = 0;
    std::array<Handle, 26> handles_;
    bool handlesOpen_ = false;
};

// The one transport object of the component, created on first use: the facade over the
// machine's drives that the control and the drive manager use.
cCDROM& sharedCDROM();

}  // namespace velmora::transport
