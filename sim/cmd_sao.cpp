// Session at once (MMC-6 6.36 SEND CUE SHEET, 4.2.3.5): the host announces the
// session in a cue sheet, writes from the first pre-gap block without gaps, and the
// drive writes lead-in and lead-out itself when the data is flushed.
#include <algorithm>
#include <vector>

#include "common/bytes.h"
#include "sim/data_file.h"
#include "sim/disc_lock.h"
#include "sim/drive.h"

namespace velmora::sim {

using bytes::getBe24;

Drive::Reply Drive::sendCueSheet(const Command& c) {
    if ((page05_[2] & 0x0F) != 2) return check(5, 0x2C, 0x00);
    if (!disc_.writable() || disc_.blankUnfinished || disc_.openTrack || disc_.tracksInOpenSession() > 0 || !disc_.sessions.empty())
        return check(5, 0x2C, 0x00);
    size_t length = std::min<size_t>(getBe24(&c.cdb[6]), c.data.size());
    if (length == 0 || length % 8 != 0) return check(5, 0x26, 0x00);
    // Cue sheet entries (MMC-6 table 618): CTL/ADR, TNO, INDEX, data form, SCMS, absolute M, S, F.
    std::optional<int32_t> first, start, leadOut;
    uint8_t control = 4;
    for (size_t at = 0; at < length; at += 8) {
        const uint8_t* e = &c.data[at];
        int32_t lba = msfToLba(Msf{e[5], e[6], e[7]});
        if (e[1] == 0xAA) {
            leadOut = lba;
        } else if (e[1] == 1) {
            if (!first) first = lba;
            if (e[2] == 1) start = lba, control = uint8_t(e[0] >> 4);
        } else if (e[1] > 1) {
            return check(5, 0x26, 0x00);  // one data track per session
        }
    }
    if (!first || !start || !leadOut || *leadOut <= *start || *leadOut > disc_.atipLastLeadOut)
        return check(5, 0x26, 0x00);
    sao_ = SaoPlan{*first, *start, *leadOut, control};
    return good(uint32_t(length));
}

Drive::Reply Drive::writeSao(const Command& c, int32_t lba, uint32_t blocks) {
    if (!sao_) return check(5, 0x2C, 0x00);
    if (lba != sao_->next) return check(5, 0x21, 0x02);
    if (int64_t(lba) + blocks > sao_->leadOut) return check(5, 0x21, 0x00);
    size_t bytes = size_t(blocks) * kBlockSize;
    if (c.data.size() < bytes) return check(5, 0x24, 0x00);
    if (!buffer_.fits(blocks)) return check(2, 0x04, 0x08);
    if (auto fault = blockFault(lba, blocks)) return *fault;
    if (!lock_->takeWrite()) return check(2, 0x04, 0x08);
    // Pre-gap blocks (before the track start) carry no user data.
    int32_t skip = std::clamp<int32_t>(sao_->trackStart - lba, 0, int32_t(blocks));
    bool test = page05_[2] & 0x10;
    if (!test && uint32_t(skip) < blocks)
        data_->write(lba + skip, std::span<const uint8_t>(c.data.data() + size_t(skip) * kBlockSize,
                                                          bytes - size_t(skip) * kBlockSize));
    sao_->next += int32_t(blocks);
    buffer_.add(blocks, now());
    return good(uint32_t(bytes));
}

// The flush ends the session: the one track as announced, then lead-out per the page's multi-session field.
void Drive::finishSao() {
    SaoPlan plan = *sao_;
    sao_.reset();
    buffer_.clear();
    if ((page05_[2] & 0x10) || plan.next <= plan.trackStart) return;  // test write or nothing written
    if (plan.next < plan.leadOut) data_->zero(plan.next, plan.leadOut - plan.next);
    disc_.tracks.push_back(TrackRecord{disc_.openSession(), plan.trackStart, plan.leadOut - plan.trackStart,
                                       uint8_t(plan.control & 0x0F ? plan.control & 0x0F : 4),
                                       uint8_t((page05_[4] & 0x0F) == 8 ? 1 : 2), 0});
    closeSession(page05_[3] >> 6);
}

}  // namespace velmora::sim
