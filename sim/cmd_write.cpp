// Recording: WRITE(10) track at once, READ(10), SYNCHRONIZE CACHE, CLOSE TRACK/SESSION
// (MMC-6 6.44, 6.15, 6.41, 6.3), with the buffer on the drive's clock.
#include <algorithm>
#include <cmath>

#include "common/bytes.h"
#include "sim/data_file.h"
#include "sim/disc_lock.h"
#include "sim/drive.h"

namespace velmora::sim {

using bytes::getBe16;
using bytes::getBe32;

namespace {
constexpr int32_t kMinTrack = 300, kRunOut = 2;
constexpr size_t kMaxTracks = 99;
constexpr int32_t kFirstLeadOut = 6750, kLaterLeadIn = 4500, kLaterLeadOut = 2250;
}  // namespace

int64_t Drive::burnMs(int64_t blocks) const {
    return buffer_.paced() ? int64_t(std::ceil(double(blocks) * 1000.0 / buffer_.rate())) : 0;
}

bool Drive::underrunProtected() const { return options_.underrunProtection && (page05_[2] & 0x40); }

// Time passes: the laser empties the buffer; an empty buffer in an open track is an underrun.
void Drive::advanceClock() {
    bool ranEmpty = buffer_.advance(now());
    if (ranEmpty && disc_.openTrack && !disc_.openTrack->test && !underrunProtected()) {
        disc_.openTrack->failed = true;
        dirty_ = true;
    }
}

std::optional<Drive::Reply> Drive::blockFault(int32_t lba, uint32_t blocks) {
    for (FaultRule& rule : faults_) {
        bool block = rule.kind == FaultKind::WriteError || rule.kind == FaultKind::MediumRemoved ||
                     rule.kind == FaultKind::PowerLoss;
        if (!block || rule.block < lba || rule.block >= int64_t(lba) + blocks || !consume(rule)) continue;
        if (rule.kind == FaultKind::MediumRemoved) {
            mediumRemoved_ = true;
            mediaEvent_ = 3;
            buffer_.clear();
        } else if (rule.kind == FaultKind::PowerLoss) {
            powerLoss();
            attention_ = {};  // this command carries the report
        }
        return check(rule.sense);
    }
    return std::nullopt;
}

Drive::Reply Drive::write10(const Command& c) {
    int32_t lba = int32_t(getBe32(&c.cdb[2]));
    uint32_t blocks = getBe16(&c.cdb[7]);
    if (blocks == 0) return good();
    if (!disc_.recordable()) return check(5, 0x30, 0x05);
    if (disc_.finalized || disc_.blankUnfinished) return check(5, 0x21, 0x02);
    uint8_t writeType = page05_[2] & 0x0F, trackMode = page05_[3] & 0x0F, blockType = page05_[4] & 0x0F;
    if (writeType == 2) return writeSao(c, lba, blocks);
    if (writeType != 1 || trackMode < 4 || trackMode > 7 || (blockType != 8 && blockType != 10))
        return check(5, 0x64, 0x00);
    if (disc_.openTrack && disc_.openTrack->failed) {
        if (underrunReported_) return check(5, 0x21, 0x02);
        underrunReported_ = true;
        return check(3, 0x0C, 0x09);
    }
    if (lba != disc_.nextWritableAddress()) return check(5, 0x21, 0x02);
    if (!disc_.openTrack && disc_.tracks.size() >= kMaxTracks) return check(5, 0x21, 0x02);  // no track 100
    // The track must fit with its run-out, and also at the 300 blocks it is padded to when closed.
    int64_t trackStart = disc_.openTrack ? disc_.openTrack->start : lba;
    if (std::max<int64_t>(int64_t(lba) + blocks, trackStart + kMinTrack) + kRunOut > disc_.atipLastLeadOut)
        return check(5, 0x21, 0x00);
    size_t bytes = size_t(blocks) * kBlockSize;
    if (c.data.size() < bytes) return check(5, 0x24, 0x00);
    if (!buffer_.fits(blocks)) {
        if (!options_.stallWhenFull) return check(2, 0x04, 0x08);
        uint32_t over = buffer_.bufferedBlocks() + blocks - buffer_.capacityBytes() / kBlockSize;
        waitMs(burnMs(over));
        advanceClock();
    }
    if (auto fault = blockFault(lba, blocks)) return *fault;
    return acceptWrite(lba, blocks, std::span<const uint8_t>(c.data.data(), bytes));
}

Drive::Reply Drive::acceptWrite(int32_t lba, uint32_t blocks, std::span<const uint8_t> bytes) {
    if (!lock_->takeWrite()) return check(2, 0x04, 0x08);
    const bool opens = !disc_.openTrack;
    if (opens) {
        OpenTrack t;
        t.start = lba;
        t.control = page05_[3] & 0x0F;
        t.dataMode = (page05_[4] & 0x0F) == 8 ? 1 : 2;
        t.test = page05_[2] & 0x10;
        disc_.openTrack = t;
        underrunReported_ = false;
        buffer_.resetLowestFill();
    }
    if (!disc_.openTrack->test) {
        data_->write(lba, bytes);
        dirty_ = true;
        // The disc shows a track being written from its first block on, also to the next
        // drive when this one is gone without closing it (its host killed, say).
        if (opens) save();
    }
    disc_.openTrack->recorded += int32_t(blocks);
    buffer_.add(blocks, now());
    return good(uint32_t(bytes.size()));
}

Drive::Reply Drive::read10(const Command& c) { return readUserData(c, int32_t(getBe32(&c.cdb[2])), getBe16(&c.cdb[7])); }

Drive::Reply Drive::read12(const Command& c) { return readUserData(c, int32_t(getBe32(&c.cdb[2])), getBe32(&c.cdb[6])); }

// READ CD (MMC-6 6.19) of mode-1 data blocks: the user data alone (byte 9 = 10h), or nothing when
// nothing is selected. Sync, headers, EDC/ECC, C2 and sub-channel data are not produced (5/24/00);
// an expected sector type other than any or mode 1 does not match the recorded blocks (5/64/00).
Drive::Reply Drive::readCd(const Command& c) {
    constexpr uint8_t kAnyType = 0, kMode1 = 2, kUserData = 0x10;
    const int32_t lba = int32_t(getBe32(&c.cdb[2]));
    const uint32_t blocks = uint32_t(c.cdb[6]) << 16 | uint32_t(c.cdb[7]) << 8 | c.cdb[8];
    const uint8_t type = (c.cdb[1] >> 2) & 0x07;
    if ((c.cdb[10] & 0x07) != 0 || (c.cdb[9] != 0 && c.cdb[9] != kUserData)) return check(5, 0x24, 0x00);
    if (c.cdb[9] == 0 || blocks == 0) return good();
    if (type != kAnyType && type != kMode1) {
        Reply r = check(5, 0x64, 0x00);
        r.infoValid = true;
        r.info = uint32_t(lba);
        return r;
    }
    return readUserData(c, lba, blocks);
}

// 2048-byte user data of recorded blocks from `lba`; a run that reaches an unreadable block stops there.
Drive::Reply Drive::readUserData(const Command& c, int32_t lba, uint32_t blocks) {
    if (blocks == 0) return good();
    int32_t end = disc_.addressableEnd();
    Reply r;
    if (lba < 0 || lba >= end) {
        r = check(5, 0x21, 0x00);
    } else {
        int64_t run = std::min<int64_t>(blocks, disc_.readableEnd(lba) - lba);
        run = std::min<int64_t>(run, int64_t(c.data.size() / kBlockSize));
        // A data file cut short since it was loaded: the blocks it lacks are unreadable, not zeros.
        int64_t got = run > 0 ? int64_t(data_->read(lba, c.data.subspan(0, size_t(run) * kBlockSize)) / kBlockSize) : 0;
        if (got == int64_t(blocks)) return good(uint32_t(got) * kBlockSize);
        SenseCode why = got < run ? SenseCode{3, 0x11, 0x00} : SenseCode{5, uint8_t(lba + run < end ? 0x64 : 0x21), 0x00};
        lba += int32_t(got);
        r = check(why);
        r.transferred = uint32_t(got) * kBlockSize;
    }
    r.infoValid = true;
    r.info = uint32_t(lba);
    return r;
}

// Ends the open track as a TAO drive does: pad to the minimum length, two run-out blocks, PMA entry.
void Drive::closeOpenTrack() {
    if (!disc_.openTrack) return;
    OpenTrack t = *disc_.openTrack;
    disc_.openTrack.reset();
    buffer_.clear();
    if (t.test) return;  // a test write leaves the medium as it was
    if (t.recorded < kMinTrack) data_->zero(t.start + t.recorded, kMinTrack - t.recorded);
    int32_t size = std::max(t.recorded, kMinTrack) + kRunOut;
    disc_.tracks.push_back(TrackRecord{disc_.openSession(), t.start, size, t.control, t.dataMode, uint8_t(kRunOut)});
    dirty_ = true;
}

void Drive::closeSession(uint8_t multiSession) {
    const TrackRecord& last = disc_.tracks.back();
    SessionRecord s;
    s.firstTrack = int(disc_.tracks.size()) - disc_.tracksInOpenSession() + 1;
    s.lastTrack = int(disc_.tracks.size());
    s.leadIn = disc_.openSessionLeadIn();
    s.leadOut = last.start + last.size;
    s.multiSession = multiSession;
    s.format = page05_[8];
    disc_.sessions.push_back(s);
    if (multiSession != 3) disc_.finalized = true;
    dirty_ = true;
    // The disc now reads differently (a new session, a new size): the drive says so as a new
    // medium in the media event class, which a host's polling or open takes to re-read the disc.
    mediaEvent_ = 2;
}

Drive::Reply Drive::synchronizeCache(const Command& c) {
    if (sao_) {
        int64_t ms = buffer_.flushMs(now());
        waitMs(ms);
        finishSao();
        return good();
    }
    if (!disc_.openTrack) return good();
    bool immed = c.cdb[1] & 0x02;
    bool keepOpen = false;
    for (FaultRule& rule : faults_)
        if (rule.kind == FaultKind::SyncKeepsTrackOpen && consume(rule)) keepOpen = true;
    int64_t ms = buffer_.flushMs(now()) + (keepOpen ? 0 : burnMs(kRunOut));
    if (!immed) waitMs(ms);
    if (!keepOpen) closeOpenTrack();
    if (immed) startBusy(ms, {2, 0x04, 0x08});
    return good();
}

Drive::Reply Drive::closeTrackSession(const Command& c) {
    bool immed = c.cdb[1] & 0x01;
    uint8_t function = c.cdb[2] & 0x07;
    if (function != 1 && function != 2) return check(5, 0x24, 0x00);
    if (!disc_.recordable()) return check(5, 0x30, 0x05);
    FaultKind failKind = function == 1 ? FaultKind::CloseTrackFails : FaultKind::CloseSessionFails;
    for (FaultRule& rule : faults_)
        if (rule.kind == failKind && consume(rule)) return check(rule.sense);
    int64_t ms = 0;
    if (function == 1) {
        if (disc_.openTrack) ms = buffer_.flushMs(now()) + burnMs(kRunOut);
        if (!immed) waitMs(ms);
        closeOpenTrack();
    } else {
        if (disc_.openTrack) return check(5, 0x72, 0x03);
        bool testWrite = page05_[2] & 0x10;
        if (disc_.finalized || disc_.tracksInOpenSession() == 0 || testWrite) return good();
        bool first = disc_.sessions.empty();
        ms = burnMs(first ? (-150 - disc_.atipLeadIn) + kFirstLeadOut : kLaterLeadIn + kLaterLeadOut);
        if (!immed) waitMs(ms);
        closeSession(page05_[3] >> 6);
    }
    if (immed) startBusy(ms, {2, 0x04, 0x07});
    return good();
}

}  // namespace velmora::sim
