// The Windows-only platform parts, checked on the running system (under Wine in the
// suite, with a simulated recorder at D:, the CD-ROM drive of the prefix): drive letters,
// the pass-through block as the system reads it, our wnaspi32.dll beside this program
// with its request blocks, the temporary folder, the work folders of ended processes and
// the overlapped reads of the stream files. Plain checks (no test framework for mingw in Debian): each failure is printed
// with what was expected, the program ends in 1 after a failure, and the last line is
// "ok" only when everything held (Wine may end a program that could not run with 0).
#include <windows.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "transport/cdrom.h"
#include "transport/misc.h"
#include "transport/platform/files.h"
#include "transport/platform/stream_files.h"
#include "transport/platform/system_drives.h"

namespace platform = velmora::transport::platform;

namespace {

int failures = 0;

void check(bool holds, const std::string& what) {
    if (!holds) {
        ++failures;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    return text;
}

constexpr bool k32Bit = sizeof(void*) == 4;
constexpr uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};
constexpr uint8_t kUnknownCommand[6] = {0xFF, 0, 0, 0, 0, 0};  // the drive answers 5/20/00
constexpr const char kVendor[] = "VELMORA ";

void put16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); }
void put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }
void putPointer(uint8_t* at, const void* p) { std::memcpy(at, &p, sizeof p); }

// GetLogicalDriveStringsA lists D:\ among the roots and GetDriveTypeA calls it a CD-ROM
// drive, with and without the backslash; the platform layer lists it as its only CD drive.
void driveLetters() {
    char roots[26 * 4 + 2] = {};
    const DWORD length = ::GetLogicalDriveStringsA(sizeof roots, roots);
    check(length > 0 && length < sizeof roots, "GetLogicalDriveStringsA gives the roots");
    bool listed = false;
    for (const char* root = roots; *root; root += std::strlen(root) + 1) listed |= std::strcmp(root, "D:\\") == 0;
    check(listed, "GetLogicalDriveStringsA lists D:\\");
    check(::GetDriveTypeA("D:\\") == DRIVE_CDROM, "GetDriveTypeA(\"D:\\\") is 5, got " + hex(::GetDriveTypeA("D:\\")));
    check(::GetDriveTypeA("D:") == DRIVE_CDROM, "GetDriveTypeA(\"D:\") is 5, got " + hex(::GetDriveTypeA("D:")));
    check(::GetDriveTypeA("C:\\") == DRIVE_FIXED, "GetDriveTypeA(\"C:\\\") is a fixed disk");
    const std::vector<platform::SystemDrive> drives = platform::systemCdDrives();
    check(drives.size() == 1 && drives[0].letter == 'D' && drives[0].path == "\\\\.\\D:",
          "the platform lists D: at \\\\.\\D: as the one CD drive");
}

// The pass-through block as the system reads it, built byte by byte: on 32-bit Windows the
// 80-byte block of SCSI_PASS_THROUGH_DIRECT (Length 44, data pointer at 20, sense offset at
// 24, command at 28) with the sense at 48; on 64-bit Windows the system's own layout (Length
// 56, pointer at 24, sense offset at 32, command at 36, sense at 60). The data arrives
// through the pointer, and the sense where the offset says.
struct PassThroughLayout {
    size_t length, dataBuffer, senseOffset, cdb, sense, size;
};
constexpr PassThroughLayout kLayout = k32Bit ? PassThroughLayout{44, 20, 24, 28, 48, 80}
                                             : PassThroughLayout{56, 24, 32, 36, 60, 96};

bool passThrough(HANDLE drive, const uint8_t* cdb, uint8_t* data, uint32_t length, uint8_t& status,
                 uint8_t (&sense)[32]) {
    std::vector<uint8_t> block(kLayout.size, 0);
    put16(&block[0], uint16_t(kLayout.length));
    block[6] = 6;   // CdbLength
    block[7] = 31;  // SenseInfoLength
    block[8] = SCSI_IOCTL_DATA_IN;
    put32(&block[12], length);
    put32(&block[16], 10);  // seconds
    putPointer(&block[kLayout.dataBuffer], data);
    put32(&block[kLayout.senseOffset], uint32_t(kLayout.sense));
    std::memcpy(&block[kLayout.cdb], cdb, 6);
    DWORD returned = 0;
    if (!::DeviceIoControl(drive, IOCTL_SCSI_PASS_THROUGH_DIRECT, block.data(), DWORD(block.size()), block.data(),
                           DWORD(block.size()), &returned, nullptr))
        return false;
    status = block[2];
    std::memcpy(sense, &block[kLayout.sense], sizeof sense);
    return true;
}

void passThroughBlock() {
    check(sizeof(SCSI_PASS_THROUGH_DIRECT) == kLayout.length &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == kLayout.dataBuffer &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == kLayout.senseOffset &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == kLayout.cdb,
          "SCSI_PASS_THROUGH_DIRECT has the layout this test sends");
    HANDLE drive = ::CreateFileA("\\\\.\\D:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    check(drive != INVALID_HANDLE_VALUE, "\\\\.\\D: opens for reading and writing");
    if (drive == INVALID_HANDLE_VALUE) return;
    uint8_t answer[36] = {};
    uint8_t status = 0xEE, sense[32] = {};
    check(passThrough(drive, kInquiry, answer, sizeof answer, status, sense), "INQUIRY through the pass-through");
    check(status == 0 && std::memcmp(answer + 8, kVendor, 8) == 0, "INQUIRY's answer arrives through the data pointer");
    check(passThrough(drive, kUnknownCommand, nullptr, 0, status, sense),
          "a refused command still completes DeviceIoControl");
    check(status == 2 && (sense[2] & 0x0F) == 5 && sense[12] == 0x20,
          "a refused command gives CHECK CONDITION with 5/20/00 at the sense offset, got status " + hex(status) +
              " sense " + hex(sense[2]) + "/" + hex(sense[12]));
    // The address query with its output buffer alone, as the platform sends it.
    SCSI_ADDRESS address{};
    address.Length = sizeof address;
    DWORD returned = 0;
    check(::DeviceIoControl(drive, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof address, &returned, nullptr),
          "IOCTL_SCSI_GET_ADDRESS answers for D:, error " + std::to_string(::GetLastError()));
    std::printf("address of D: port %u path %u target %u lun %u\n", address.PortNumber, address.PathId,
                address.TargetId, address.Lun);
    ::CloseHandle(drive);
}

// The platform layer's device: the same two commands through windows_spti.cpp's block.
void systemDevice() {
    platform::OpenResult opened = platform::openSystemDevice("\\\\.\\D:");
    check(opened.device != nullptr, "the platform opens \\\\.\\D: (" + opened.problem + ")");
    if (!opened.device) return;
    uint8_t answer[36] = {};
    platform::Outcome out = opened.device->execute(kInquiry, platform::Direction::ToHost, answer, 10000);
    check(out.good() && std::memcmp(answer + 8, kVendor, 8) == 0, "INQUIRY through the platform's device");
    out = opened.device->execute(kUnknownCommand, platform::Direction::None, {}, 10000);
    check(out.completed && out.status == 2 && out.senseLength >= 14 && (out.sense[2] & 0x0F) == 5 &&
              out.sense[12] == 0x20,
          "a refused command through the platform's device gives its sense bytes");
    check(opened.device->address().has_value(), "the platform's device knows its address");
}

// Our wnaspi32.dll: the two entries and nothing else under their plain names.
std::vector<std::string> exportedNames(HMODULE module) {
    std::vector<std::string> names;
    auto* base = reinterpret_cast<const uint8_t*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!entry.VirtualAddress) return names;
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    auto* table = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.emplace_back(reinterpret_cast<const char*>(base + table[i]));
    return names;
}

using SupportInfo = DWORD(__cdecl*)();
using SendCommand = DWORD(__cdecl*)(void*);

// The execute request as ASPI hosts build it: 80 bytes, command 2 at 0, status at 1, host
// adapter at 2, flags at 3, target at 8, length at 12, data pointer at 16, sense length at
// 20, command length at 21, adapter and target status at 22 and 23, the event at 24, the
// command at 48 and the sense at 64. A 64-bit pointer's high half goes to offset 4.
struct Execute {
    alignas(8) uint8_t block[80] = {};
    uint8_t status() const { return reinterpret_cast<const volatile uint8_t*>(block)[1]; }
};

void fillExecute(Execute& r, const uint8_t* cdb, uint8_t flags, void* data, uint32_t length, HANDLE event) {
    r.block[0] = 2;
    r.block[2] = 0;  // host adapter 0, target 0: the first drive
    r.block[3] = flags;
    r.block[8] = 0;
    put32(&r.block[12], length);
    const uint64_t pointer = reinterpret_cast<uintptr_t>(data);
    put32(&r.block[16], uint32_t(pointer));
    put32(&r.block[4], uint32_t(pointer >> 32));
    r.block[20] = 14;
    r.block[21] = 6;
    put32(&r.block[24], uint32_t(reinterpret_cast<uintptr_t>(event)));
    std::memcpy(&r.block[48], cdb, 6);
}

// Sends the request and waits for its event; the status is in place when the event is set.
DWORD sendAndWait(SendCommand send, Execute& r, HANDLE event) {
    const DWORD sent = send(r.block);
    if (sent == 0) {
        check(::WaitForSingleObject(event, 10000) == WAIT_OBJECT_0, "the request's event is set");
        check(r.status() != 0, "the status is in place when the event is set");
    }
    return r.status();
}

void aspiProvider() {
    HMODULE library = ::LoadLibraryA("wnaspi32.dll");
    check(library != nullptr, "wnaspi32.dll loads from this program's folder");
    if (!library) return;
    const std::vector<std::string> names = exportedNames(library);
    check(names == std::vector<std::string>{"GetASPI32SupportInfo", "SendASPI32Command"},
          "wnaspi32.dll exports exactly GetASPI32SupportInfo and SendASPI32Command");
    auto info = reinterpret_cast<SupportInfo>(reinterpret_cast<void*>(::GetProcAddress(library, "GetASPI32SupportInfo")));
    auto send = reinterpret_cast<SendCommand>(reinterpret_cast<void*>(::GetProcAddress(library, "SendASPI32Command")));
    if (!info || !send) return;
    const DWORD support = info();
    check((support >> 8 & 0xFF) == 1 && (support & 0xFF) == 1, "one host adapter, status 1: got " + hex(support));

    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Execute inquiry;
    uint8_t answer[36] = {};
    fillExecute(inquiry, kInquiry, 0x08 | 0x40, answer, sizeof answer, event);
    check(sendAndWait(send, inquiry, event) == 1 && std::memcmp(answer + 8, kVendor, 8) == 0,
          "INQUIRY through wnaspi32.dll completes with the answer in the buffer");

    ::ResetEvent(event);
    Execute refused;
    fillExecute(refused, kUnknownCommand, 0x08 | 0x40, nullptr, 0, event);
    check(sendAndWait(send, refused, event) == 4 && refused.block[23] == 2 && (refused.block[64 + 2] & 0x0F) == 5 &&
              refused.block[64 + 12] == 0x20,
          "a refused command ends in error with target status 2 and its sense at 64");

    // What is not an event of this process ends the request at once, as an error: a
    // process, a thread, a file, a semaphore, a handle number that is not open. That number
    // is one far past those the process opens, not the number of a handle just closed: the
    // next handle any thread opens (the drive's worker, the system's own) takes that one, and
    // it may be an event.
    HANDLE file = ::CreateFileA("NUL", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE semaphore = ::CreateSemaphoreA(nullptr, 0, 1, nullptr);
    HANDLE notOpen = reinterpret_cast<HANDLE>(uintptr_t(0x3FFFFFC));
    DWORD flags = 0;
    check(!::GetHandleInformation(notOpen, &flags), "the handle number " + hex(0x3FFFFFC) + " is not open");
    const struct {
        const char* name;
        HANDLE handle;
    } notEvents[] = {{"the process", ::GetCurrentProcess()}, {"the thread", ::GetCurrentThread()},
                     {"a file", file}, {"a semaphore", semaphore}, {"a handle that is not open", notOpen}};
    for (const auto& c : notEvents) {
        Execute r;
        uint8_t buffer[36] = {};
        fillExecute(r, kInquiry, 0x08 | 0x40, buffer, sizeof buffer, c.handle);
        const DWORD sent = send(r.block);
        check(sent == 4 && r.status() == 4 && buffer[8] == 0,
              std::string("a request naming ") + c.name + " as its event ends at once in error, got " + hex(sent));
    }
    check(::WaitForSingleObject(semaphore, 0) == WAIT_TIMEOUT, "the semaphore was left alone");
    ::CloseHandle(semaphore);
    ::CloseHandle(file);
    ::CloseHandle(event);
}

// A command past its time limit under ASPI, through our wnaspi32.dll: the transport aborts the
// request (SC_ABORT_SRB) and gives False, the drive stays usable, and a long wait lets the host
// run. The recorder is paced (platform_test.sh sets VELMORA_SIM_SPEED_FACTOR) so that flushing
// twenty written blocks outlasts a one-second limit.
void aspiAbort() {
    using velmora::transport::cCDROM;
    using velmora::transport::kDirectionIn;
    using velmora::transport::kDirectionOut;
    int yields = 0;
    cCDROM cdrom({platform::DeviceTable::fromSystem(), "wnaspi32.dll", [&yields] { ++yields; }});
    check(cdrom.ChooseInterface(true), "the transport takes ASPI through wnaspi32.dll");
    const std::string drive = cdrom.DrvIDFromDrvChr("D");
    const auto exec = [&](std::vector<uint8_t> cdb, int32_t direction, std::vector<uint8_t>* data, bool longWait,
                          int32_t seconds) {
        return cdrom.ExecCMD(drive, cdb.data(), int16_t(cdb.size()), longWait, direction,
                             data ? data->data() : nullptr, data ? int32_t(data->size()) : 0, seconds);
    };
    // Track-at-once, mode 1, 2048-byte blocks (write parameters page 05h), at 1411 kB/s.
    std::vector<uint8_t> page(64);
    check(exec({0x5A, 0x08, 0x05, 0, 0, 0, 0, 0, 64, 0}, kDirectionIn, &page, false, 5), "MODE SENSE of page 05h");
    page.resize(std::min<size_t>(2 + (size_t(page[0]) << 8 | page[1]), page.size()));
    page[0] = page[1] = 0;
    page[8 + 2] = uint8_t((page[8 + 2] & 0xF0) | 0x01);
    page[8 + 3] = uint8_t((page[8 + 3] & 0xF0) | 0x04);
    page[8 + 4] = uint8_t((page[8 + 4] & 0xF0) | 0x08);
    check(exec({0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(page.size()), 0}, kDirectionOut, &page, true, 5),
          "MODE SELECT of page 05h");
    check(exec({0xBB, 0, 0xFF, 0xFF, 0x05, 0x83, 0, 0, 0, 0, 0, 0}, kDirectionOut, nullptr, false, 5), "SET CD SPEED");
    std::vector<uint8_t> blocks(20 * 2048, 0x5A);
    check(exec({0x2A, 0, 0, 0, 0, 0, 0, 0, 20, 0}, kDirectionOut, &blocks, false, 5), "WRITE (10) of 20 blocks");

    check(!exec({0xFF, 0, 0, 0, 0, 0}, kDirectionIn, nullptr, false, 5) && cdrom.LastASC() == 0x20,
          "an unknown command is refused with 5/20h");
    check(!exec({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDirectionIn, nullptr, false, 1),
          "SYNCHRONIZE CACHE past its one-second limit gives False");
    check(cdrom.LastSK() == 5 && cdrom.LastASC() == 0x20, "the sense of the command before is left (5/20h), got " +
                                                              hex(uint32_t(cdrom.LastSK())) + "/" +
                                                              hex(uint32_t(cdrom.LastASC())));
    check(exec({0, 0, 0, 0, 0, 0}, kDirectionIn, nullptr, true, 1) && cdrom.LastSK() == 0,
          "TEST UNIT READY after the abort completes once the drive is done");
    check(yields > 0, "the host ran while the long wait lasted");
}

// The temporary folder is GetTempPathA's, ending in "\", as the writer joins names to it.
void temporaryFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD n = ::GetTempPathA(sizeof path, path);
    const std::string system(path, n);
    check(!system.empty() && system.back() == '\\', "GetTempPathA ends in a backslash: " + system);
    check(platform::tempDirectory() == system, "the platform's temporary folder is GetTempPathA's");
    check(velmora::transport::clsMISC::GetTempDirectory() == system, "GetTempDirectory is GetTempPathA's");
    const DWORD attributes = ::GetFileAttributesA(system.c_str());
    check(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY), "the folder exists");
}

// Work folders name their process: the next burn removes those of a process that
// has ended, with their files, and keeps those of a running one (here, this one).
void workFolders() {
    const std::string temp = platform::tempDirectory(), prefix = "velmora-platform-work-";
    std::string problem;
    const std::optional<std::string> ours = platform::makeProcessFolder(temp, prefix, problem);
    check(ours && ours->starts_with(temp + prefix + std::to_string(::GetCurrentProcessId()) + "-"),
          "a work folder is named with this process's id: " + ours.value_or(problem));
    const std::string ended = temp + prefix + "2147483000-x";  // no process has this id
    check(::CreateDirectoryA(ended.c_str(), nullptr), "a folder of an ended process is made");
    HANDLE file = ::CreateFileA((ended + "\\temp.iso").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ::CloseHandle(file);
    if (ours) ::CloseHandle(::CreateFileA((*ours + "\\temp.iso").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    platform::removeFoldersOfEndedProcesses(temp, prefix);
    check(::GetFileAttributesA(ended.c_str()) == INVALID_FILE_ATTRIBUTES, "the folder of the ended process is removed");
    check(ours && ::GetFileAttributesA((*ours + "\\temp.iso").c_str()) != INVALID_FILE_ATTRIBUTES,
          "the folder of this process is kept");
    if (ours) {
        ::DeleteFileA((*ours + "\\temp.iso").c_str());
        ::RemoveDirectoryA(ours->c_str());
    }
    ::DeleteFileA((ended + "\\temp.iso").c_str());
    ::RemoveDirectoryA(ended.c_str());
}

// Overlapped reads at given offsets: whole chunks, a chunk across the end, at and past the end.
void streamFiles() {
    const std::string path = platform::tempDirectory() + "velmora-platform-test.bin";
    std::vector<uint8_t> content(3 * 1024 * 1024 + 1234);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + i / 4096);
    HANDLE out = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    check(out != INVALID_HANDLE_VALUE && ::WriteFile(out, content.data(), DWORD(content.size()), &written, nullptr) &&
              written == content.size(),
          "the test file is written");
    ::CloseHandle(out);

    platform::OpenedFile opened = platform::openForReading(path);
    check(opened.file != nullptr, "the file opens for overlapped reading: " + opened.problem);
    if (opened.file) {
        check(opened.file->length() == int64_t(content.size()), "its length");
        const struct {
            int64_t offset;
            size_t want, got;
        } reads[] = {{0, 1 << 20, 1 << 20}, {1 << 20, 1 << 20, 1 << 20}, {3 << 20, 1 << 20, 1234},
                     {int64_t(content.size()), 4096, 0}, {int64_t(content.size()) + 4096, 4096, 0}, {17, 40961, 40961}};
        for (const auto& r : reads) {
            std::vector<uint8_t> chunk(r.want, 0xAA);
            auto got = opened.file->readAt(r.offset, chunk);
            check(got && *got == r.got && std::memcmp(chunk.data(), content.data() + std::min<size_t>(r.offset, content.size()), r.got) == 0,
                  "the read of " + std::to_string(r.want) + " bytes at " + std::to_string(r.offset) + " gives " +
                      std::to_string(r.got) + " bytes of the file");
        }
    }
    opened = {};
    ::DeleteFileA(path.c_str());
    platform::OpenedFile missing = platform::openForReading(path);
    check(!missing.file && missing.problem.find(path) != std::string::npos,
          "a missing file is refused naming it: " + missing.problem);
}

}  // namespace

int main() {
    std::printf("velmora platform test, %d-bit\n", k32Bit ? 32 : 64);
    const struct {
        const char* name;
        void (*run)();
    } parts[] = {{"drive letters", driveLetters},       {"pass-through block", passThroughBlock},
                 {"platform device", systemDevice},     {"ASPI provider", aspiProvider},
                 {"ASPI abort", aspiAbort},
                 {"temporary folder", temporaryFolder}, {"work folders", workFolders},
                 {"stream files", streamFiles}};
    for (const auto& part : parts) {
        const int before = failures;
        part.run();
        std::printf("%s: %s\n", part.name, failures == before ? "passed" : "FAILED");
    }
    std::fflush(stdout);
    if (failures) return 1;
    std::printf("ok\n");
    return 0;
}
