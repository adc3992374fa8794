// CD/DVD drives of a Windows machine: the drive letters whose type is CD-ROM,
// opened as \\.\X: and driven through SCSI pass-through direct
// (IOCTL_SCSI_PASS_THROUGH_DIRECT); the bus address from IOCTL_SCSI_GET_ADDRESS.
//
// The request block is the system's SCSI_PASS_THROUGH_DIRECT followed by a
// double word of filler and the sense buffer. On 32-bit Windows that is the
// classic 80-byte block (Length 44, data pointer at 20, sense at 48). On 64-bit
// Windows the structure holds an 8-byte pointer, so the system's own layout is
// kept: Length 56, pointer at 24, sense offset field at 32, command block at 36,
// sense at 60, and the block is 96 bytes.
#include <windows.h>
#include <ntddscsi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "transport/platform/system_drives.h"
#include "common/windows_error.h"

namespace velmora::transport::platform {

namespace {

constexpr UCHAR kSenseInfoLength = 31;
constexpr UCHAR kDataIn = 1;   // SCSI_IOCTL_DATA_IN
constexpr UCHAR kDataOut = 0;  // SCSI_IOCTL_DATA_OUT
constexpr const char kDevicePrefix[] = "\\\\.\\";

static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014);
static_assert(IOCTL_SCSI_GET_ADDRESS == 0x41018);
static_assert(sizeof(SCSI_ADDRESS) == 8);

struct PassThroughBlock {
    SCSI_PASS_THROUGH_DIRECT request;
    ULONG filler;
    UCHAR sense[32];
};

static_assert(sizeof(void*) != 4 ||
                  (sizeof(SCSI_PASS_THROUGH_DIRECT) == 44 && offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 20 &&
                   offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 24 &&
                   offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 28 && offsetof(PassThroughBlock, sense) == 48 &&
                   sizeof(PassThroughBlock) == 80),
              "the 32-bit pass-through block is the classic 80-byte one");
static_assert(sizeof(void*) != 8 ||
                  (sizeof(SCSI_PASS_THROUGH_DIRECT) == 56 && offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 24 &&
                   offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 36 && offsetof(PassThroughBlock, sense) == 60),
              "the 64-bit pass-through block keeps the system's layout");

// NT 5 (2000) and later need write access for MMC write commands; older systems open for reading.
bool openForWriting() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExA(&version)) return true;
#pragma GCC diagnostic pop
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5;
}

class SptiDevice : public Device {
public:
    SptiDevice(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~SptiDevice() override { ::CloseHandle(handle_); }

    Outcome execute(std::span<const uint8_t> cdb, Direction direction, std::span<uint8_t> data,
                    uint32_t timeoutMs) override {
        Outcome out;
        PassThroughBlock block{};
        SCSI_PASS_THROUGH_DIRECT& r = block.request;
        r.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
        r.CdbLength = UCHAR(std::min<size_t>(cdb.size(), sizeof r.Cdb));
        r.SenseInfoLength = kSenseInfoLength;
        r.DataIn = direction == Direction::ToDevice ? kDataOut : kDataIn;
        r.DataTransferLength = ULONG(data.size());
        r.TimeOutValue = ULONG(std::max<uint32_t>(1, (timeoutMs + 999) / 1000));
        r.DataBuffer = data.empty() ? nullptr : data.data();
        r.SenseInfoOffset = offsetof(PassThroughBlock, sense);
        std::memcpy(r.Cdb, cdb.data(), r.CdbLength);
        DWORD returned = 0;
        if (!::DeviceIoControl(handle_, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block, &block, sizeof block,
                               &returned, nullptr)) {
            out.failure = "DeviceIoControl on " + path_ + ": " + windowsErrorText(::GetLastError());
            return out;
        }
        out.completed = true;
        out.status = r.ScsiStatus;
        // The sense bytes are read whatever the status: the block was zeroed, so a good command gives zeros.
        std::memcpy(out.sense.data(), block.sense, kSenseInfoLength);
        out.senseLength = kSenseInfoLength;
        out.residual = r.DataTransferLength < data.size() ? uint32_t(data.size() - r.DataTransferLength) : 0;
        return out;
    }

    // The address comes back in the output buffer alone: the query takes no input (Windows
    // ignores one, Wine refuses one with ERROR_INVALID_PARAMETER).
    std::optional<ScsiAddress> address() override {
        SCSI_ADDRESS a{};
        a.Length = sizeof a;
        DWORD returned = 0;
        if (!::DeviceIoControl(handle_, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &a, sizeof a, &returned, nullptr))
            return std::nullopt;
        return ScsiAddress{a.PortNumber, a.PathId, a.TargetId, a.Lun};
    }

private:
    HANDLE handle_;
    std::string path_;
};

std::string remedyFor(DWORD error) {
    if (error == ERROR_ACCESS_DENIED) return "run the program as a user who may use the drive (an administrator)";
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return "check that the drive is connected";
    if (error == ERROR_SHARING_VIOLATION) return "close the program that holds the drive";
    return {};
}

}  // namespace

// Every letter the system lists whose root is of the CD-ROM type (GetDriveTypeA = 5).
std::vector<SystemDrive> systemCdDrives() {
    std::vector<SystemDrive> drives;
    char roots[26 * 4 + 2] = {};
    const DWORD length = ::GetLogicalDriveStringsA(sizeof roots, roots);
    if (length == 0 || length >= sizeof roots) return drives;
    for (const char* root = roots; *root; root += std::strlen(root) + 1) {
        const char letter = char(std::toupper(static_cast<unsigned char>(root[0])));
        if (letter < 'A' || letter > 'Z' || ::GetDriveTypeA(root) != DRIVE_CDROM) continue;
        drives.push_back({letter, std::string(kDevicePrefix) + letter + ":"});
    }
    std::sort(drives.begin(), drives.end(), [](const SystemDrive& a, const SystemDrive& b) { return a.letter < b.letter; });
    return drives;
}

// A Windows drive has one device path.
std::string systemDrivePath(const std::string& path) { return path; }

bool looksLikeDevicePath(const std::string& text) { return text.rfind(kDevicePrefix, 0) == 0 && text.size() > 4; }

const char* systemAspiLibrary() { return "wnaspi32.dll"; }

OpenResult openSystemDevice(const std::string& path) {
    OpenResult result;
    static const bool writing = openForWriting();
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | (writing ? GENERIC_WRITE : 0),
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        result.problem = "cannot open " + path + ": " + windowsErrorText(error);
        result.remedy = remedyFor(error);
        return result;
    }
    result.device = std::make_unique<SptiDevice>(handle, path);
    return result;
}

}  // namespace velmora::transport::platform
