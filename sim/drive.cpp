#include "sim/drive.h"

#include <algorithm>
#include <optional>

#include "common/bytes.h"
#include "common/clock.h"
#include "sim/commands.h"
#include "sim/data_file.h"
#include "sim/disc_lock.h"

namespace velmora::sim {

namespace {

enum Opcode : uint8_t {
    kTestUnitReady = 0x00, kRequestSense = 0x03, kInquiry = 0x12, kStartStop = 0x1B, kPreventAllow = 0x1E,
    kReadCapacity = 0x25, kRead10 = 0x28, kWrite10 = 0x2A, kSyncCache = 0x35, kReadToc = 0x43,
    kGetConfiguration = 0x46, kEventStatus = 0x4A, kDiscInfo = 0x51, kTrackInfo = 0x52, kModeSelect = 0x55,
    kModeSense = 0x5A, kCloseTrack = 0x5B, kBufferCapacity = 0x5C, kCueSheet = 0x5D, kBlank = 0xA1, kRead12 = 0xA8, kDiscStructure = 0xAD,
    kSetSpeed = 0xBB, kReadCd = 0xBE, kModeSelect6 = 0x15, kModeSense6 = 0x1A,
};

}  // namespace

const Drive::Entry* Drive::findEntry(uint8_t opcode) {
    // handler, needs medium, unit attention exempt, busy exempt (MMC-6 4.1.6.1; SPC-4 5.10), effect on the disc
    constexpr Effect N = Effect::None, C = Effect::Changes, R = Effect::Records;
    static const struct { uint8_t op; Entry e; } kTable[] = {
        {kTestUnitReady, {&Drive::testUnitReady, true, false, false, N}},
        {kRequestSense, {&Drive::requestSense, false, true, true, N}},
        {kInquiry, {&Drive::inquiry, false, true, true, N}},
        {kStartStop, {&Drive::startStopUnit, false, false, false, C}},
        {kPreventAllow, {&Drive::preventAllow, false, false, true, N}},
        {kReadCapacity, {&Drive::readCapacity, true, false, false, N}},
        {kRead10, {&Drive::read10, true, false, false, N}},
        {kWrite10, {&Drive::write10, true, false, false, R}},
        {kSyncCache, {&Drive::synchronizeCache, true, false, false, C}},
        {kReadToc, {&Drive::readToc, true, false, false, N}},
        {kGetConfiguration, {&Drive::getConfiguration, false, true, true, N}},
        {kEventStatus, {&Drive::eventStatus, false, true, true, N}},
        {kDiscInfo, {&Drive::readDiscInformation, true, false, false, N}},
        {kTrackInfo, {&Drive::readTrackInformation, true, false, false, N}},
        {kModeSelect, {&Drive::modeSelect, false, false, true, N}},
        {kModeSense, {&Drive::modeSense, false, false, true, N}},
        {kCloseTrack, {&Drive::closeTrackSession, true, false, false, R}},
        {kBufferCapacity, {&Drive::readBufferCapacity, false, false, true, N}},
        {kCueSheet, {&Drive::sendCueSheet, true, false, false, R}},
        {kBlank, {&Drive::blank, true, false, false, R}},
        {kRead12, {&Drive::read12, true, false, false, N}},
        {kReadCd, {&Drive::readCd, true, false, false, N}},
        {kDiscStructure, {&Drive::readDiscStructure, true, false, false, N}},
        {kSetSpeed, {&Drive::setCdSpeed, false, false, true, N}},
        {kModeSelect6, {&Drive::modeSelect, false, false, true, N}},
        {kModeSense6, {&Drive::modeSense, false, false, true, N}},
    };
    for (const auto& row : kTable)
        if (row.op == opcode) return &row.e;
    return nullptr;
}

// Rules that make a different drive rather than fail a command: what the drive has.
void Drive::applyModelFaults() {
    const bool without = std::any_of(faults_.begin(), faults_.end(),
                                     [](const FaultRule& r) { return r.kind == FaultKind::NoUnderrunProtection; });
    options_.underrunProtection = builtWithUnderrunProtection_ && !without;
}

Drive::Drive(std::string discPath, const RecorderOptions& options)
    : path_(std::move(discPath)), options_(options), clock_(options.clock ? options.clock : &realClock()),
      lock_(std::make_unique<DiscLock>(path_)), buffer_(options.bufferBytes),
      builtWithUnderrunProtection_(options.underrunProtection) {
    {
        // Loading and taking over a left track are one command: between two, another recorder
        // could close the track this copy shows open, and the copy would be stored over its work.
        CommandLock command(*lock_);
        revision_ = lock_->revision();
        stateStamp_ = fileStamp(stateFilePath(path_));
        disc_ = loadDiscState(path_);
        dataStamp_ = fileStamp(path_);
        data_ = std::make_unique<DataFile>(path_);
        // A track a vanished recorder left is stored at once: a disc whose state cannot be
        // stored (its file system full) fails to load, saying why, instead of failing the
        // first command, an INQUIRY as often as not.
        adoptLeftTrack();
        if (dirty_) save();
    }
    faults_ = disc_.faults;
    faults_.insert(faults_.end(), options.faults.begin(), options.faults.end());
    applyModelFaults();
    resetDrive();
    if (options.powerOnAttention) attention_ = {6, 0x29, 0x00};
}

// A track still being written goes to disk with its progress, for the next recorder.
Drive::~Drive() {
    // Only unsaved writes wait for the command lock: this runs at the process's exit, which
    // must not wait for another process's command (Wine ends a process that is slow to go).
    if (!dirty_ || !lock_->holdsWrite()) return;
    try {
        CommandLock command(*lock_);
        if (lock_->holdsWrite() && dirty_) save();
    } catch (const std::exception&) {
        // A destructor cannot report; the disc stays as last saved.
    }
}

bool Drive::readOnly() const { return data_->readOnly(); }

void Drive::save() {
    dirty_ = false;
    if (readOnly()) return;  // a read-only disc's tray moves for this drive alone
    data_->sync();
    saveDiscState(path_, disc_);
    lock_->raiseRevision();
    revision_ = lock_->revision();
    stateStamp_ = fileStamp(stateFilePath(path_));
}

// Another recorder changed the disc since this one last saw it: take the disc as it is now.
void Drive::refresh() {
    const uint64_t revision = lock_->revision();
    if (lock_->holdsWrite()) {
        // While this drive writes, the others record nothing and the disc cannot be replaced,
        // but they may still store the rest of the state (a tray lock): take it, keeping this
        // drive's own progress in the open track, which is newer than any stored copy.
        if (revision == revision_) return;
        DiscState fresh = loadDiscState(path_);
        fresh.openTrack = disc_.openTrack;
        revision_ = revision;
        stateStamp_ = fileStamp(stateFilePath(path_));
        adopt(std::move(fresh), false);
        return;
    }
    const FileStamp stamp = fileStamp(stateFilePath(path_));
    if (revision == revision_ && stamp == stateStamp_) return;
    DiscState fresh = loadDiscState(path_);
    const FileStamp data = fileStamp(path_);
    const bool replaced = !data.sameFile(dataStamp_);
    if (replaced) data_ = std::make_unique<DataFile>(path_);
    dataStamp_ = data;
    revision_ = revision;
    stateStamp_ = stamp;
    adopt(std::move(fresh), replaced);
}

static std::vector<std::string> faultTexts(const std::vector<FaultRule>& rules) {
    std::vector<std::string> texts;
    for (const FaultRule& r : rules) texts.push_back(r.toString());
    return texts;
}

void Drive::adopt(DiscState fresh, bool replaced) {
    const bool opened = !disc_.trayOpen && fresh.trayOpen;
    const bool loaded = (disc_.trayOpen && !fresh.trayOpen) || (replaced && !fresh.trayOpen);
    if (faultTexts(fresh.faults) != faultTexts(disc_.faults)) {
        faults_ = fresh.faults;
        faults_.insert(faults_.end(), options_.faults.begin(), options_.faults.end());
        applyModelFaults();
    }
    disc_ = std::move(fresh);
    if (opened) {
        buffer_.clear();
        if (disc_.present()) mediaEvent_ = 3;
    } else if (loaded && disc_.present()) {
        readyAtMs_ = now() + options_.becomingReadyMs;
        resetDrive();
        mediaEvent_ = 2;
        attention_ = {6, 0x28, 0x00};
    }
}

// A track left open by a drive that is gone (its process killed while writing): the disc
// holds what that drive wrote, up to the end of the data file.
void Drive::adoptLeftTrack() {
    if (!disc_.openTrack || disc_.openTrack->test || lock_->holdsWrite() || lock_->writeHeldElsewhere()) return;
    const int64_t fileBlocks = std::max<int64_t>(fileStamp(path_).size, 0) / kBlockSize;
    const int64_t written = fileBlocks - disc_.openTrack->start;
    if (written <= disc_.openTrack->recorded) return;
    disc_.openTrack->recorded = int32_t(written);
    dirty_ = true;
}

// After a command: what it changed goes to disk, unless this drive is writing a track.
void Drive::finishCommand() {
    if (lock_->holdsWrite()) {
        if (writing()) return;
        if (dirty_) save();
        lock_->releaseWrite();
        return;
    }
    if (dirty_) save();
}

int64_t Drive::now() const { return clock_->nowMs(); }

void Drive::waitMs(int64_t ms) {
    while (ms > 0) {
        int32_t step = int32_t(std::min<int64_t>(ms, 1 << 30));
        clock_->sleepMs(step);
        ms -= step;
    }
}

void Drive::resetDrive() {
    page05_ = defaultWritePage(options_.writePageLength, options_.underrunProtection);
    page0D_ = {0x0D, 0x06, 0x00, 0x0A, 0x00, 0x3C, 0x00, 0x4B};  // 1 min inactivity, 60 S/M, 75 F/S
    page1A_ = {0x1A, 0x0A, 0x00, 0x03, 0, 0, 0x0B, 0xB8, 0, 0, 0x17, 0x70};  // idle 5 min, standby 10 min
    busyUntilMs_ = 0;
    blankEndsMs_ = -1;  // a blank under way stops with the drive: the disc is left unfinished
    sao_.reset();
    buffer_.clear();
    mediumChanged();
}

// A medium change (power on, load) resets what drives tie to the medium: speed and write parameters.
void Drive::mediumChanged() {
    std::vector<Speed> speeds = writeSpeeds();
    writeSpeed_ = speeds.front().kBps;
    readSpeed_ = 9173;
    rotation_ = 0;
    buffer_.setRate(options_.speedFactor > 0 ? writeSpeed_ * 1000.0 / 2352.0 * options_.speedFactor : 0);
    underrunReported_ = false;
}

std::vector<Drive::Speed> Drive::writeSpeeds() const {
    if (mediumLoaded() && disc_.kind == MediumKind::CdRw) return {{1764, 0}, {1411, 0}, {706, 0}};
    return {{8467, 1}, {7056, 0}, {5645, 0}, {4234, 0}, {2822, 0}, {1411, 0}, {706, 0}};
}

void Drive::openTray() {
    disc_.trayOpen = true;
    buffer_.clear();
    if (disc_.present()) mediaEvent_ = 3;  // media removal
    mediumRemoved_ = false;
    dirty_ = true;
}

void Drive::loadTray() {
    if (!disc_.trayOpen) return;
    disc_.trayOpen = false;
    dirty_ = true;
    if (!disc_.present()) return;
    mediaEvent_ = 2;  // new media
    readyAtMs_ = now() + options_.becomingReadyMs;
    resetDrive();
    attention_ = {6, 0x28, 0x00};
}

// Power fails: the buffer and everything not yet durable are gone; the drive comes back as after power-on.
void Drive::powerLoss() {
    buffer_.clear();
    disc_ = loadDiscState(path_);
    disc_.lockedBy = 0;
    disc_.openTrack.reset();   // never closed, so never in the PMA
    data_->truncate(int64_t(disc_.recordedEnd()) * kBlockSize);
    dirty_ = true;
    mediumRemoved_ = false;
    resetDrive();
    attention_ = {6, 0x29, 0x00};
}

Drive::Reply Drive::good(uint32_t transferred) {
    Reply r;
    r.transferred = transferred;
    return r;
}

Drive::Reply Drive::check(SenseCode code) {
    Reply r;
    r.status = 0x02;
    r.sense = code;
    return r;
}

Drive::Reply Drive::give(const Command& c, const std::vector<uint8_t>& bytes, uint32_t allocation) {
    size_t n = std::min<size_t>({bytes.size(), allocation, c.data.size()});
    std::copy_n(bytes.begin(), n, c.data.begin());
    return good(uint32_t(n));
}

std::optional<Drive::Reply> Drive::notReadyReply() const {
    if (disc_.trayOpen) return check(2, 0x3A, 0x02);
    if (!disc_.present() || mediumRemoved_) return check(2, 0x3A, 0x01);
    if (now() < readyAtMs_) return check(2, 0x04, 0x01);
    return std::nullopt;
}

bool Drive::consume(FaultRule& rule) {
    if (rule.count == 0) return false;
    if (rule.skip > 0) {
        --rule.skip;
        return false;
    }
    if (rule.count > 0) --rule.count;
    return true;
}

std::optional<Drive::Reply> Drive::faultReply(const Command& c) {
    const Entry* e = findEntry(c.cdb[0]);
    for (FaultRule& rule : faults_) {
        if (rule.kind != FaultKind::Sense) continue;
        // A rule without an opcode hits the commands a not-ready drive refuses, not the identification ones.
        bool matches = rule.opcode ? *rule.opcode == c.cdb[0] : !(e && e->attentionExempt);
        if (matches && consume(rule)) return check(rule.sense);
    }
    return std::nullopt;
}

void Drive::startBusy(int64_t ms, SenseCode code) {
    busyFromMs_ = now();
    busyUntilMs_ = busyFromMs_ + ms;
    busySense_ = code;
}

Drive::Reply Drive::dispatch(const Command& c) {
    if (auto f = faultReply(c)) return *f;
    const Entry* e = findEntry(c.cdb[0]);
    if (!e) return check(5, 0x20, 0x00);
    if (attention_.key && !e->attentionExempt) {
        SenseCode a = attention_;
        attention_ = {};
        return check(a);
    }
    if (now() < busyUntilMs_ && !e->busyExempt) {
        Reply r = check(busySense_);
        r.hasProgress = true;
        r.progress = uint16_t((now() - busyFromMs_) * 65535 / std::max<int64_t>(1, busyUntilMs_ - busyFromMs_));
        return r;
    }
    if (e->needsMedium)
        if (auto nr = notReadyReply()) return *nr;
    return (this->*e->handler)(c);
}

ScsiOutcome Drive::toOutcome(const Reply& r) const {
    ScsiOutcome out;
    out.status = r.status;
    out.transferred = r.transferred;
    if (r.status == 0) return out;
    // Fixed-format sense data (SPC-4 4.5.3), 18 bytes.
    out.sense.assign(18, 0);
    out.sense[0] = r.infoValid ? 0xF0 : 0x70;
    out.sense[2] = r.sense.key;
    bytes::putBe32(&out.sense[3], r.info);
    out.sense[7] = 10;
    out.sense[12] = r.sense.asc;
    out.sense[13] = r.sense.ascq;
    if (r.hasProgress) {
        out.sense[15] = 0x80;
        bytes::putBe16(&out.sense[16], r.progress);
    }
    return out;
}

// One command under the disc's command lock, on the disc as it is now.
Drive::Reply Drive::runLocked(const Command& c) {
    const Entry* e = findEntry(c.cdb[0]);
    const Effect effect = e ? e->effect : Effect::None;
    // A WRITE into the track this recorder is writing changes nothing the others read: while
    // it holds the write lock they record nothing, and its progress is stored when the track
    // is closed, under the command lock, with whatever they stored meanwhile. It runs without
    // the command lock and the look for a newer stored state, which a burn's 17,000 WRITEs
    // would otherwise each pay for.
    const bool ownTrackWrite = c.cdb[0] == kWrite10 && lock_->holdsWrite() && writing();
    std::optional<CommandLock> command;
    if (!ownTrackWrite) command.emplace(*lock_);
    DiscState before;
    const bool dirtyBefore = dirty_;
    try {
        if (!ownTrackWrite) {
            refresh();
            adoptLeftTrack();
        }
    } catch (const std::exception&) {
        // The disc's files are gone or broken: no medium, until they can be read again.
        if (!e || e->needsMedium || effect != Effect::None) return check(2, 0x3A, 0x00);
    }
    try {
        advanceClock();
        finishBlankIfDue();
        if (effect != Effect::None) {
            if (!lock_->holdsWrite() && lock_->writeHeldElsewhere()) return check(2, 0x04, 0x08);
            if (effect == Effect::Records && readOnly()) return check(7, 0x27, 0x00);
            before = disc_;
        }
        Reply r = dispatch(c);
        finishCommand();
        return r;
    } catch (const std::exception&) {
        // The file system failed the drive: what the command changed is undone, and the
        // host hears a write error, a read error or a failure of the drive itself.
        if (effect != Effect::None) {
            disc_ = std::move(before);
            dirty_ = dirtyBefore;
            // A track whose first WRITE failed never opened: the others may write again.
            if (lock_->holdsWrite() && !writing()) lock_->releaseWrite();
            return check(3, 0x0C, 0x00);
        }
        const bool read = c.cdb[0] == kRead10 || c.cdb[0] == kRead12 || c.cdb[0] == kReadCd;
        return read ? check(3, 0x11, 0x00) : check(4, 0x44, 0x00);
    }
}

ScsiOutcome Drive::execute(std::span<const uint8_t> cdb, DataDirection direction, std::span<uint8_t> data,
                           uint32_t /*timeoutMs*/) {
    LoggedCommand entry;
    entry.cdbLength = uint8_t(std::min<size_t>(cdb.size(), entry.cdbBytes.size()));
    std::copy_n(cdb.begin(), entry.cdbLength, entry.cdbBytes.begin());
    entry.direction = direction;
    entry.length = uint32_t(data.size());
    entry.timeMs = now();
    Reply r = cdb.size() < 6 || cdb.size() < cdbLengthOfGroup(cdb[0]) ? check(5, 0x20, 0x00)
                                                                        : runLocked(Command{cdb, direction, data});
    if (cdb.empty() || cdb[0] != kRequestSense) {
        lastSense_ = r.status ? r.sense : SenseCode{};
        lastInfoValid_ = r.status && r.infoValid;
        lastInfo_ = r.info;
    }
    entry.status = r.status;
    entry.key = r.sense.key;
    entry.asc = r.sense.asc;
    entry.ascq = r.sense.ascq;
    entry.transferred = r.transferred;
    bool bulk = entry.cdbBytes[0] == kRead10 || entry.cdbBytes[0] == kRead12 || entry.cdbBytes[0] == kReadCd ||
                entry.cdbBytes[0] == kWrite10;
    if (!bulk) {
        size_t n = direction == DataDirection::ToDevice ? data.size() : std::min<size_t>(r.transferred, data.size());
        entry.data.assign(data.begin(), data.begin() + long(n));
    }
    log_.add(std::move(entry));
    return toOutcome(r);
}

std::unique_ptr<Drive> openDrive(const std::string& discPath, const RecorderOptions& options) {
    return std::make_unique<Drive>(discPath, options);
}

std::unique_ptr<Recorder> openRecorder(const std::string& discPath) { return openDrive(discPath); }

std::unique_ptr<Recorder> openRecorder(const std::string& discPath, const RecorderOptions& options) {
    return openDrive(discPath, options);
}

}  // namespace velmora::sim
