// The command transport: interface choice, the handle table with a drive
// object per letter, and ExecCMD over the drive objects. The ASPI side is in
// cdrom_aspi.cpp, the drive identifiers in cdrom_ids.cpp.
#include "transport/cdrom.h"

#include "common/failure.h"
#include "transport/platform/aspi_loader.h"

namespace velmora::transport {

namespace {

constexpr const char* kSource = "cCDROM";
constexpr int32_t kProbeSeconds = 10;

}  // namespace

cCDROM::cCDROM() : cCDROM(Options{platform::DeviceTable::fromSystem(), platform::systemAspiLibrary(), {}}) {}

cCDROM::cCDROM(Options options)
    : devices_(std::move(options.devices)),
      aspi_(std::make_shared<platform::AspiLibrary>(std::move(options.aspiLibrary))),
      hostYield_(std::move(options.hostYield)) {}

// Runs while devices_ still exists: the library object is shared and may outlive this one, the
// table does not.
cCDROM::~cCDROM() { aspi_->useDrives(&devices_, false); }

// The yield is handed on outside the table's lock: a drive busy with a long command holds its
// own lock while its waits let the host run, and the host may look a drive up then.
std::shared_ptr<Drive> cCDROM::drive(const std::string& DrvID) {
    if (DrvID.empty()) raise(kInvalidArgument, kSource, "no drive identifier given");
    std::shared_ptr<Drive> found;
    HostYield yield;
    {
        std::lock_guard lock(mutex_);
        yield = hostYield_;
        if (useASPI_) {
            std::shared_ptr<Drive>& known = aspiDrives_[DrvID];
            if (!known) {
                // Under ASPI the identifier is read as raw bytes: the first is the host adapter,
                // the last the target.
                const uint8_t hostAdapter = uint8_t(DrvID.front()), target = uint8_t(DrvID.back());
                known = Drive::aspi(aspi_, hostAdapter, target, char(aspiDiskLetter(hostAdapter, target)));
            }
            found = known;
        } else if (Handle* handle = handleFor(DrvID)) {
            found = passThroughDrive(*handle);
        } else {
            found = Drive::passThrough(DrvID[0], nullptr);
        }
    }
    // Set on every lookup, so a drive object that was cached earlier also takes a yield changed by
    // setHostYield.
    found->setHostYield(std::move(yield));
    return found;
}

// Makes the drive object on first use and keeps it in the table, so all users of a letter share
// one. The handle must be an element of handles_, since its position gives the letter: index 3 is
// D. A letter that did not open still gets an object, carrying the problem and its remedy as text.
// Call with mutex_ held.
std::shared_ptr<Drive> cCDROM::passThroughDrive(Handle& handle) {
    if (!handle.drive) {
        const OpenProblem& p = handle.problem;
        handle.drive = Drive::passThrough(char('A' + (&handle - handles_.data())), handle.device,
                                          p.remedy.empty() ? p.problem : p.problem + " (" + p.remedy + ")");
    }
    return handle.drive;
}

std::shared_ptr<Drive> cCDROM::driveOfLetter(const std::string& letter) { return drive(DrvIDFromDrvChr(letter)); }

bool cCDROM::ExecCMD(const std::string& DrvID, const uint8_t* CDB, int16_t CDBLen, bool LongWait, int32_t Direction,
                     uint8_t* BufferAddress, int32_t BufferLength, int32_t TimeoutSeconds) {
    if (DrvID.empty()) raise(kInvalidArgument, kSource, "ExecCMD: no drive identifier given");
    // Runs without mutex_, so a long command does not block lookups or commands to other drives;
    // the lock is taken only to store the outcome.
    const Reply reply =
        drive(DrvID)->execute(CDB, CDBLen, LongWait, Direction, BufferAddress, BufferLength, TimeoutSeconds);
    std::lock_guard lock(mutex_);
    // A command that reached no drive leaves the triple as it was.
    if (reply.reached || reply.failure.empty()) {
        lastSK_ = reply.sense.key();
        lastASC_ = reply.sense.asc();
        lastASCQ_ = reply.sense.ascq();
        lastTransferred_ = reply.moved;
    }
    return reply.good;
}

// Each getter locks for its own value: between two of them a command on another thread may replace
// the whole set.
int16_t cCDROM::LastSK() const {
    std::lock_guard lock(mutex_);
    return lastSK_;
}
int16_t cCDROM::LastASC() const {
    std::lock_guard lock(mutex_);
    return lastASC_;
}
int16_t cCDROM::LastASCQ() const {
    std::lock_guard lock(mutex_);
    return lastASCQ_;
}
int32_t cCDROM::LastTransferred() const {
    std::lock_guard lock(mutex_);
    return lastTransferred_;
}

// Tries ASPI first and lets pass-through override it, so with both available pass-through is
// chosen. ForceASPI skips the second step. With neither, the earlier choice stays and the result
// is false.
bool cCDROM::ChooseInterface(bool ForceASPI) {
    std::lock_guard lock(mutex_);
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

int32_t cCDROM::CurrentInterface() const {
    std::lock_guard lock(mutex_);
    return useASPI_ ? kInterfaceASPI : kInterfacePassThrough;
}

bool cCDROM::InterfaceAvailable(int32_t i) {
    std::lock_guard lock(mutex_);
    if (i == kInterfaceASPI) return aspiAvailable();
    if (i == kInterfacePassThrough) return passThroughAvailable();
    return false;
}

void cCDROM::setHostYield(HostYield hostYield) {
    std::lock_guard lock(mutex_);
    hostYield_ = std::move(hostYield);
}

// Pass-through works when any listed drive opens and completes a command: one drive the
// user may not open does not hide the others. The probe goes through the drive object, as
// every command does: a burn on another thread may be using the drive.
bool cCDROM::passThroughAvailable() {
    bool anyDrive = false;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        // IsCDROM takes mutex_ again on the thread that already holds it, so the mutex must be a
        // recursive one.
        if (!IsCDROM(std::string(1, letter))) continue;
        anyDrive = true;
        Handle* handle = handleFor(std::string(1, letter));
        if (!handle || !handle->device) continue;
        const uint8_t testUnitReady[6] = {};
        // The test is reached, not good: a drive that answers with an error, for instance with no
        // disc in it, still counts.
        if (passThroughDrive(*handle)->execute(testUnitReady, 6, false, kDirectionIn, nullptr, 0, kProbeSeconds).reached)
            return true;
    }
    if (!anyDrive)
        raise(kInvalidArgument, kSource,
              "no CD/DVD drive found: no /dev/sr device and none named in " + std::string(platform::kDrivesVariable));
    return false;
}

// A drive object handed out keeps its device open until its last holder lets it go.
void cCDROM::Goodbye() {
    std::lock_guard lock(mutex_);
    // Drops the cached drive objects too; the next handleFor opens the table again.
    for (Handle& handle : handles_) handle = Handle{};
    handlesOpen_ = false;
}

// Reopens one letter. The old device, drive object and problem go first, so a letter no longer
// listed ends up empty and the next lookup makes a drive object for the new device.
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

// Opens the whole table on first use. Null means the first character is no drive letter; a letter
// without a drive gives an empty handle. Call with mutex_ held, as the pointer leads into the
// shared table.
cCDROM::Handle* cCDROM::handleFor(const std::string& DrvID) {
    if (DrvID.empty()) raise(kInvalidArgument, kSource, "no drive letter given");
    if (!handlesOpen_) openHandles();
    const int index = platform::letterIndex(DrvID[0]);
    return index < 0 ? nullptr : &handles_[size_t(index)];
}

bool cCDROM::IsCDROM(const std::string& strDrv) const {
    std::lock_guard lock(mutex_);
    return !strDrv.empty() && devices_.contains(strDrv[0]);
}

void cCDROM::attach(char letter, const platform::DriveSource& source) {
    std::lock_guard lock(mutex_);
    devices_.attach(letter, source);
    // Before the first use nothing is open, and openHandles will find the new entry then.
    if (handlesOpen_) openHandle(platform::letterIndex(letter));
}

void cCDROM::attach(char letter, std::shared_ptr<platform::LocalDrive> drive, const platform::DriveSource& shownAs) {
    std::lock_guard lock(mutex_);
    devices_.attach(letter, std::move(drive), shownAs);
    if (handlesOpen_) openHandle(platform::letterIndex(letter));
}

void cCDROM::registerLoader(const std::string& kind, platform::DriveLoader loader) {
    std::lock_guard lock(mutex_);
    devices_.registerLoader(kind, std::move(loader));
    if (!handlesOpen_) return;
    for (const platform::DriveEntry& entry : devices_.entries()) {
        const int index = platform::letterIndex(entry.letter);
        // A letter that already has its device is left alone, so a new loader does not disturb a
        // drive in use.
        if (entry.source.kind == kind && !handles_[size_t(index)].device) openHandle(index);
    }
}

char cCDROM::attachAnywhere(const platform::DriveSource& source) {
    std::lock_guard lock(mutex_);
    char letter = devices_.attachAnywhere(source);
    const int index = platform::letterIndex(letter);
    if (handlesOpen_ && !handles_[size_t(index)].device) openHandle(index);
    return letter;
}

void cCDROM::detach(char letter) {
    std::lock_guard lock(mutex_);
    devices_.detach(letter);
    int index = platform::letterIndex(letter);
    // Cleared at once, so the old drive object is not handed out from this table again.
    if (index >= 0) handles_[size_t(index)] = Handle{};
}

cCDROM::FoundDrive cCDROM::findDrive(const std::string& argument) {
    const platform::DriveArgument named = platform::parseDriveArgument(argument);
    // Held across attaching, lookup and opening, so another thread cannot change the letter
    // between them; the calls below lock again, which needs a recursive mutex.
    std::lock_guard lock(mutex_);
    FoundDrive found;
    found.letter = named.source ? attachAnywhere(*named.source) : named.letter;
    if (const std::optional<platform::DriveEntry> entry = devices_.find(found.letter)) {
        found.source = entry->source;
        found.problem = openProblem(found.letter);
    }
    return found;
}

cCDROM::OpenProblem cCDROM::openProblem(char letter) {
    std::lock_guard lock(mutex_);
    int index = platform::letterIndex(letter);
    if (index < 0 || !devices_.contains(letter)) return {};
    if (!handlesOpen_) openHandles();
    return handles_[size_t(index)].problem;
}

// One instance for the process, built at the first call.
cCDROM& sharedCDROM() {
    static cCDROM shared;
    return shared;
}

}  // namespace velmora::transport
