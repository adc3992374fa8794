// The command transport: interface choice, the handle table and the
// pass-through execution. The ASPI execution is in cdrom_aspi.cpp, the drive
// identifiers in cdrom_ids.cpp.
#include "transport/cdrom.h"

#include <algorithm>

#include "common/failure.h"
#include "transport/platform/aspi_loader.h"
#include "transport/sense.h"

namespace velmora::transport {

namespace {

constexpr const char* kSource = "cCDROM";
// Used instead of the caller's limit when LongWait is set. 9999 seconds is about 2 h 47 min, and
// as 9,999,000 ms it still fits the 32-bit limit.
constexpr int32_t kLongWaitSeconds = 9999;
constexpr int32_t kDefaultSeconds = 10;
constexpr int16_t kMaxCdbLength = 16;

// Only kDirectionIn (8) reads from the drive; any other value, 0 included, is passed on as a
// transfer to the device.
platform::Direction passThroughDirection(int32_t Direction) {
    return Direction == kDirectionIn ? platform::Direction::ToHost : platform::Direction::ToDevice;
}

}  // namespace

cCDROM::cCDROM() : cCDROM(Options{platform::DeviceTable::fromSystem(), platform::systemAspiLibrary(), {}}) {}

// No handle is opened here: the first handleFor or openProblem fills the table. Commands go
// through pass-through until ChooseInterface selects ASPI.
cCDROM::cCDROM(Options options)
    : devices_(std::move(options.devices)),
      aspi_(std::make_unique<platform::AspiLibrary>(std::move(options.aspiLibrary))),
      hostYield_(std::move(options.hostYield)) {}

// aspiAvailable gives the ASPI library a pointer to devices_, so it is withdrawn here while
// devices_ still exists.
cCDROM::~cCDROM() { aspi_->useDrives(&devices_, false); }

// The arguments are checked before either interface is used, so a call that raises leaves the last
// sense and transfer count as they were.
bool cCDROM::ExecCMD(const std::string& DrvID, const uint8_t* CDB, int16_t CDBLen, bool LongWait, int32_t Direction,
                     uint8_t* BufferAddress, int32_t BufferLength, int32_t TimeoutSeconds) {
    if (DrvID.empty()) raise(kInvalidArgument, kSource, "ExecCMD: no drive identifier given");
    if (!CDB || CDBLen < 1 || CDBLen > kMaxCdbLength)
        raise(kInvalidArgument, kSource, "ExecCMD: the command block must hold 1 to 16 bytes");
    if (BufferLength < 0 || (BufferLength > 0 && !BufferAddress))
        raise(kInvalidArgument, kSource, "ExecCMD: a transfer of " + std::to_string(BufferLength) +
                                             " bytes needs a buffer of that size");
    if (useASPI_) {
        // The ASPI path takes 16-bit seconds. Without this check 40000 would narrow to -25536,
        // which aspiExec would treat as no limit given and replace by its default.
        if (TimeoutSeconds < INT16_MIN || TimeoutSeconds > INT16_MAX)
            raise(kOverflow, kSource, "ExecCMD: time limit of " + std::to_string(TimeoutSeconds) + " seconds");
        return aspiExec(DrvID, CDB, uint8_t(CDBLen), LongWait, Direction, BufferAddress, BufferLength,
                        int16_t(TimeoutSeconds));
    }
    return passThroughExec(DrvID, CDB, CDBLen, LongWait, Direction, BufferAddress, BufferLength, TimeoutSeconds);
}

// False means either that the letter has no open device or that the command did not end well. In
// the first case the sense triple and transfer count still belong to an earlier command.
bool cCDROM::passThroughExec(const std::string& DrvID, const uint8_t* CDB, int16_t CDBLen, bool LongWait,
                             int32_t Direction, uint8_t* BufferAddress, int32_t BufferLength,
                             int32_t TimeoutSeconds) {
    platform::Device* device = handleFor(DrvID);
    if (!device) return false;
    // LongWait overrides TimeoutSeconds; without it, zero or a negative value becomes 10 seconds.
    int32_t seconds = LongWait ? kLongWaitSeconds : (TimeoutSeconds > 0 ? TimeoutSeconds : kDefaultSeconds);
    // The devices take milliseconds in 32 bits: a longer limit is held at the largest one.
    const auto limitMs = uint32_t(std::min<int64_t>(int64_t(seconds) * 1000, UINT32_MAX));
    platform::Outcome outcome = device->execute({CDB, size_t(CDBLen)}, passThroughDirection(Direction),
                                                {BufferAddress, size_t(BufferLength)}, limitMs);
    takeSense(outcome.senseBytes());
    // The residual is capped at the buffer length so that the count cannot go negative: 2048 bytes
    // with a residual of 48 give 2000, and with a residual of 4096 give 0.
    lastTransferred_ = BufferLength - int32_t(std::min<uint32_t>(outcome.residual, uint32_t(BufferLength)));
    return outcome.good();
}

void cCDROM::takeSense(std::span<const uint8_t> bytes) {
    Sense sense = Sense::parse(bytes);
    lastSK_ = sense.key();
    lastASC_ = sense.asc();
    lastASCQ_ = sense.ascq();
}

int16_t cCDROM::LastSK() const { return lastSK_; }
int16_t cCDROM::LastASC() const { return lastASC_; }
int16_t cCDROM::LastASCQ() const { return lastASCQ_; }
int32_t cCDROM::LastTransferred() const { return lastTransferred_; }

// Pass-through is tested second and so wins when both work. If neither is usable, the previous
// choice stays in force and the result is false.
bool cCDROM::ChooseInterface(bool ForceASPI) {
    bool chosen = false;
    if (aspiAvailable()) {
        useASPI_ = true;
        chosen = true;
    }
    if (!ForceASPI && passThroughAvailable()) {
        useASPI_ = false;
        chosen = true;
    }
    return chosen;
}

int32_t cCDROM::CurrentInterface() const { return useASPI_ ? kInterfaceASPI : kInterfacePassThrough; }

// Asking about pass-through sends commands to drives and raises when no drive is listed; an
// unknown interface number is simply false.
bool cCDROM::InterfaceAvailable(int32_t i) {
    if (i == kInterfaceASPI) return aspiAvailable();
    if (i == kInterfacePassThrough) return passThroughAvailable();
    return false;
}

// Pass-through works when any listed drive opens and completes a command: one drive the
// user may not open does not hide the others.
bool cCDROM::passThroughAvailable() {
    bool anyDrive = false;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (!IsCDROM(std::string(1, letter))) continue;
        anyDrive = true;
        platform::Device* device = handleFor(std::string(1, letter));
        const uint8_t testUnitReady[6] = {};
        // Completion is enough, GOOD status is not needed: a drive without a disc answers TEST
        // UNIT READY with an error and still proves that the path works. The device is called
        // directly, so the stored sense triple is not touched.
        if (device && device->execute(testUnitReady, platform::Direction::ToHost, {}, kDefaultSeconds * 1000u).completed)
            return true;
    }
    if (!anyDrive)
        raise(kInvalidArgument, kSource,
              "no CD/DVD drive found: no /dev/sr device and none named in " + std::string(platform::kDrivesVariable));
    return false;
}

// Assigning an empty Handle destroys its device, so pointers obtained from handleFor are invalid
// afterwards.
void cCDROM::Goodbye() {
    for (Handle& handle : handles_) handle = Handle{};
    handlesOpen_ = false;
}

// The old device is released before the new one is opened. A letter without a drive keeps an empty
// handle with no problem text.
void cCDROM::openHandle(int index) {
    Handle& handle = handles_[size_t(index)];
    handle = Handle{};
    const char letter = char('A' + index);
    if (!devices_.contains(letter)) return;
    platform::OpenResult opened = devices_.open(letter);
    handle.device = std::move(opened.device);
    handle.problem = {std::move(opened.problem), std::move(opened.remedy), opened.failure};
}

void cCDROM::openHandles() {
    for (int i = 0; i < int(handles_.size()); ++i) openHandle(i);
    handlesOpen_ = true;
}

// The returned pointer is borrowed from handles_. Only the first character counts, so "E:" gives
// index 4; null means no letter or no open device.
platform::Device* cCDROM::handleFor(const std::string& DrvID) {
    if (DrvID.empty()) raise(kInvalidArgument, kSource, "no drive letter given");
    if (!handlesOpen_) openHandles();
    int index = platform::letterIndex(DrvID[0]);
    return index < 0 ? nullptr : handles_[size_t(index)].device.get();
}

bool cCDROM::IsCDROM(const std::string& strDrv) const { return !strDrv.empty() && devices_.contains(strDrv[0]); }

void cCDROM::attach(char letter, const platform::DriveSource& source) {
    devices_.attach(letter, source);
    if (handlesOpen_) openHandle(platform::letterIndex(letter));
}

void cCDROM::attach(char letter, std::shared_ptr<platform::LocalDrive> drive, const platform::DriveSource& shownAs) {
    devices_.attach(letter, std::move(drive), shownAs);
    if (handlesOpen_) openHandle(platform::letterIndex(letter));
}

void cCDROM::registerLoader(const std::string& kind, platform::DriveLoader loader) {
    devices_.registerLoader(kind, std::move(loader));
    if (!handlesOpen_) return;
    for (const platform::DriveEntry& entry : devices_.entries()) {
        const int index = platform::letterIndex(entry.letter);
        // Only drives of this kind that have no device are tried again; a handle already open is
        // kept.
        if (entry.source.kind == kind && !handles_[size_t(index)].device) openHandle(index);
    }
}

char cCDROM::attachAnywhere(const platform::DriveSource& source) {
    char letter = devices_.attachAnywhere(source);
    const int index = platform::letterIndex(letter);
    // The source may already stand at a letter, and its open device is then left alone.
    if (handlesOpen_ && !handles_[size_t(index)].device) openHandle(index);
    return letter;
}

void cCDROM::detach(char letter) {
    devices_.detach(letter);
    int index = platform::letterIndex(letter);
    // Clearing the handle closes the device at once; otherwise handleFor would still return it for
    // a detached letter.
    if (index >= 0) handles_[size_t(index)] = Handle{};
}

cCDROM::FoundDrive cCDROM::findDrive(const std::string& argument) {
    const platform::DriveArgument named = platform::parseDriveArgument(argument);
    FoundDrive found;
    found.letter = named.source ? attachAnywhere(*named.source) : named.letter;
    // A letter that names no drive leaves source and problem empty. For a listed drive,
    // openProblem may open the whole handle table first.
    if (const std::optional<platform::DriveEntry> entry = devices_.find(found.letter)) {
        found.source = entry->source;
        found.problem = openProblem(found.letter);
    }
    return found;
}

cCDROM::OpenProblem cCDROM::openProblem(char letter) {
    int index = platform::letterIndex(letter);
    if (index < 0 || !devices_.contains(letter)) return {};
    if (!handlesOpen_) openHandles();
    return handles_[size_t(index)].problem;
}

// Callers share one interface choice, handle table and sense triple, so LastSK must be read before
// anyone else sends a command.
cCDROM& sharedCDROM() {
    static cCDROM shared;
    return shared;
}

}  // namespace velmora::transport
