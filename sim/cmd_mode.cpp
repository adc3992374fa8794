// MODE SENSE and MODE SELECT, in their 6- and 10-byte forms (SPC-4 6.9-6.13), for pages 05h
// write parameters, 0Dh CD device parameters, 1Ah power condition and 2Ah capabilities
// (MMC-6 7.x). SCSI and USB recorders answer both forms; the kernel's sr driver asks for the
// capabilities page with the 6-byte one only.
//
// MODE SELECT is as strict as SPC lets a drive be: the header's mode data length and each
// page's PS bit are reserved there, and a list that carries either is refused with 5/26/00,
// so that a host which passes here passes on the drives that check them.
#include <algorithm>

#include "common/bytes.h"
#include "sim/drive.h"

namespace velmora::sim {

using bytes::getBe16;
using bytes::getBe32;
using bytes::putBe16;

namespace {

constexpr uint8_t kPageWrite = 0x05, kPageCd = 0x0D, kPagePower = 0x1A, kPageCaps = 0x2A, kAllPages = 0x3F;
// Page control values, the top two bits of CDB byte 2 in MODE SENSE.
constexpr uint8_t kCurrent = 0, kChangeable = 1, kDefault = 2, kSaved = 3;

// A set bit marks what the host may change; selectPage refuses a page that differs from the
// current one in a clear bit.
std::vector<uint8_t> writePageMask(uint8_t length) {
    std::vector<uint8_t> m(size_t(length) + 2, 0);
    m[0] = kPageWrite;
    m[1] = length;
    m[2] = 0x7F;
    m[3] = 0xFF;
    m[4] = 0x0F;
    m[5] = 0xFF;
    m[7] = 0x3F;
    m[8] = 0xFF;
    // Covers bytes 10 to 51, the end of the short page (0x32 + 2 = 52 bytes). In the 56-byte page
    // the last four stay fixed.
    std::fill(m.begin() + 10, m.begin() + 52, 0xFF);
    return m;
}

const SenseCode kBadParameter{5, 0x26, 0x00};
constexpr uint8_t kModeSense6 = 0x1A, kModeSelect6 = 0x15;
constexpr uint8_t kPageSaveable = 0x80;   // PS: reserved in MODE SELECT

// Where the two forms keep their fields: the CDB's length, the header's size, its block
// descriptor length.
struct ModeForm {
    bool six;
    size_t headerSize() const { return six ? 4 : 8; }
    uint32_t cdbLength(std::span<const uint8_t> cdb) const { return six ? cdb[4] : getBe16(&cdb[7]); }
    size_t descriptorLength(std::span<const uint8_t> header) const { return six ? header[3] : getBe16(&header[6]); }
    bool modeDataLengthSet(std::span<const uint8_t> header) const { return header[0] || (!six && header[1]); }
};

}  // namespace

// The array has room for the long page; byte 1 tells how much of it counts. A length other than
// 0x32 becomes 0x36.
std::array<uint8_t, 56> Drive::defaultWritePage(uint8_t length, bool bufe) {
    std::array<uint8_t, 56> p{};
    p[0] = kPageWrite;
    p[1] = length == 0x32 ? 0x32 : 0x36;
    p[2] = bufe ? 0x41 : 0x01;  // BUFE, track at once
    p[3] = 0x04;                // no next session, data track
    p[4] = 0x08;                // mode 1, 2048 bytes
    putBe16(&p[14], 150);       // audio pause length
    return p;
}

std::vector<uint8_t> Drive::modePage(uint8_t page, uint8_t control) const {
    switch (page) {
    case kPageWrite: {
        size_t length = size_t(page05_[1]) + 2;
        if (control == kChangeable) return writePageMask(page05_[1]);
        if (control == kDefault) {
            auto d = defaultWritePage(page05_[1], options_.underrunProtection);
            return {d.begin(), d.begin() + long(length)};
        }
        return {page05_.begin(), page05_.begin() + long(length)};
    }
    case kPageCd: {
        std::vector<uint8_t> d(page0D_.begin(), page0D_.end());
        if (control == kChangeable) d = {kPageCd, 0x06, 0, 0x0F, 0, 0, 0, 0};
        if (control == kDefault) d = {kPageCd, 0x06, 0x00, 0x0A, 0x00, 0x3C, 0x00, 0x4B};
        return d;
    }
    case kPagePower: {
        std::vector<uint8_t> d(page1A_.begin(), page1A_.end());
        if (control == kChangeable) d = {kPagePower, 0x0A, 0, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        if (control == kDefault) d = {kPagePower, 0x0A, 0x00, 0x03, 0, 0, 0x0B, 0xB8, 0, 0, 0x17, 0x70};
        return d;
    }
    case kPageCaps: {
        std::vector<Speed> speeds = writeSpeeds();
        size_t n = speeds.size();
        std::vector<uint8_t> d(32 + 4 * n, 0);
        d[0] = kPageCaps;
        d[1] = uint8_t(30 + 4 * n);
        if (control == kChangeable) return d;
        d[2] = 0x0F;  // reads CD-R, CD-RW, method 2, DVD-ROM
        d[3] = 0x07;  // writes CD-R, CD-RW, test write
        d[4] = uint8_t((options_.underrunProtection ? 0x80 : 0) | 0x71);  // BUF, multi-session, mode 2 forms, audio
        d[5] = 0x7F;
        d[6] = uint8_t(0x29 | (locked() ? 0x02 : 0));  // tray, eject, lockable, lock state
        d[7] = 0x03;
        putBe16(&d[8], 9173);
        putBe16(&d[10], 0x0100);
        putBe16(&d[12], uint16_t(buffer_.capacityBytes() / 1024));
        putBe16(&d[14], readSpeed_);
        putBe16(&d[18], speeds.front().kBps);
        putBe16(&d[20], writeSpeed_);
        d[27] = rotation_;
        putBe16(&d[28], writeSpeed_);
        putBe16(&d[30], uint16_t(n));
        for (size_t i = 0; i < n; ++i) {
            d[32 + 4 * i + 1] = speeds[i].rotation;
            putBe16(&d[32 + 4 * i + 2], speeds[i].kBps);
        }
        return d;
    }
    default: return {};
    }
}

Drive::Reply Drive::modeSense(const Command& c) {
    bool dbd = c.cdb[1] & 0x08;
    uint8_t control = c.cdb[2] >> 6, page = c.cdb[2] & 0x3F;
    if (control == kSaved) return check(5, 0x39, 0x00);
    if (c.cdb[3] != 0) return check(5, 0x24, 0x00);
    for (FaultRule& rule : faults_)
        if (rule.kind == FaultKind::RefusePage && (rule.page == page || page == kAllPages) && consume(rule))
            return check(rule.sense);
    std::vector<uint8_t> pages;
    for (uint8_t p : {kPageWrite, kPageCd, kPagePower, kPageCaps}) {
        if (page != p && page != kAllPages) continue;
        std::vector<uint8_t> one = modePage(p, control);
        for (FaultRule& rule : faults_)
            if (rule.kind == FaultKind::ZeroPage && rule.page == p && consume(rule))
                std::fill(one.begin() + 2, one.end(), uint8_t(0));   // code and length stay
        pages.insert(pages.end(), one.begin(), one.end());
    }
    if (pages.empty()) return check(5, 0x24, 0x00);
    const ModeForm form{c.cdb[0] == kModeSense6};
    bool descriptor = options_.blockDescriptor && !dbd;
    std::vector<uint8_t> d(form.headerSize() + (descriptor ? 8 : 0), 0);
    if (descriptor) {
        d[form.six ? 3 : 7] = 8;
        d[form.headerSize() + 6] = 0x08;  // density 0, block length 2048
    }
    d.insert(d.end(), pages.begin(), pages.end());
    if (form.six)
        d[0] = uint8_t(std::min<size_t>(d.size() - 1, 0xFF));
    else
        putBe16(&d[0], uint16_t(d.size() - 2));
    return give(c, d, form.cdbLength(c.cdb));
}

// The verdict of a CD recorder on a write parameters page (MMC-6 7.5.4 and the drives' practice).
std::optional<SenseCode> Drive::checkWriteParameters(std::span<const uint8_t> p) const {
    // p is the whole page with its header, so the indexes are those of page05_. selectPage has
    // already checked its length.
    uint8_t writeType = p[2] & 0x0F, trackMode = p[3] & 0x0F, blockType = p[4] & 0x0F;
    bool bufe = p[2] & 0x40, linkValid = p[2] & 0x20, fixedPacket = p[3] & 0x20;
    uint8_t multiSession = p[3] >> 6, sessionFormat = p[8];
    bool dataTrack = trackMode >= 4 && trackMode <= 7, audioTrack = trackMode <= 3;
    if (multiSession == 2) return kBadParameter;
    if (sessionFormat != 0x00 && sessionFormat != 0x10 && sessionFormat != 0x20) return kBadParameter;
    if (bufe && !options_.underrunProtection) return kBadParameter;
    switch (writeType) {
    case 0:  // packet
        // The link size counts just when its valid bit is set; 7 is the one size that
        // getConfiguration reports.
        if (linkValid && p[5] != 7) return kBadParameter;
        if (fixedPacket && getBe32(&p[10]) == 0) return kBadParameter;
        return dataTrack && blockType >= 8 && blockType <= 13 ? std::nullopt : std::optional(kBadParameter);
    case 1:  // track at once
        // The default page passes here, with track mode 4 and block type 8.
        if (dataTrack && blockType >= 8 && blockType <= 13) return std::nullopt;
        if (audioTrack && blockType == 0) return std::nullopt;
        return kBadParameter;
    case 2: return std::nullopt;  // session at once: the cue sheet decides
    case 3: return blockType == 3 ? std::nullopt : std::optional(kBadParameter);  // raw with raw P-W
    default: return kBadParameter;
    }
}

// Takes one whole page, length byte plus two. It is checked in full before anything is stored, so
// a refusal leaves the current values alone.
std::optional<SenseCode> Drive::selectPage(std::span<const uint8_t> page) {
    uint8_t code = page[0] & 0x3F, length = page[1];
    for (FaultRule& rule : faults_)
        if (rule.kind == FaultKind::RefusePage && rule.page == code && consume(rule)) return kBadParameter;
    std::vector<uint8_t> mask, current;
    if (code == kPageWrite) {
        if (length != 0x32 && length != 0x36) return kBadParameter;
        mask = writePageMask(length);
        // Cut to the length the host sent, which may differ from the stored one, so that mask,
        // current and page line up byte by byte.
        current.assign(page05_.begin(), page05_.begin() + length + 2);
    } else if (code == kPageCd || code == kPagePower) {
        current = modePage(code, kCurrent);
        mask = modePage(code, kChangeable);
        if (length != current[1]) return kBadParameter;
    } else {
        return kBadParameter;  // 2Ah is read-only; other pages are not supported
    }
    // Fixed bits must repeat the current value. Byte 3 of page 0Dh has mask 0x0F: from 0x0A, 0x0C
    // is accepted and 0x1A refused.
    for (size_t i = 2; i < page.size(); ++i)
        if ((page[i] & ~mask[i]) != (current[i] & ~mask[i])) return kBadParameter;
    if (code == kPageWrite) {
        if (auto verdict = checkWriteParameters(page)) return verdict;
        // The header is not copied, so the drive keeps reporting its own page length whichever of
        // the two lengths was sent.
        std::copy(page.begin() + 2, page.end(), page05_.begin() + 2);
    } else if (code == kPageCd) {
        std::copy(page.begin() + 2, page.end(), page0D_.begin() + 2);
    } else {
        std::copy(page.begin() + 2, page.end(), page1A_.begin() + 2);
    }
    return std::nullopt;
}

Drive::Reply Drive::modeSelect(const Command& c) {
    if (!(c.cdb[1] & 0x10)) return check(5, 0x24, 0x00);  // page format required
    if (c.cdb[1] & 0x01) return check(5, 0x39, 0x00);     // saving not supported
    const ModeForm form{c.cdb[0] == kModeSelect6};
    size_t length = std::min<size_t>(form.cdbLength(c.cdb), c.data.size());
    if (length == 0) return good();
    std::span<const uint8_t> list(c.data.data(), length);
    if (length < form.headerSize()) return check(5, 0x1A, 0x00);
    if (form.modeDataLengthSet(list)) return check(kBadParameter);
    size_t descriptors = form.descriptorLength(list);
    if (descriptors != 0 && descriptors != 8) return check(kBadParameter);
    size_t pos = form.headerSize() + descriptors;
    if (pos > length) return check(5, 0x1A, 0x00);
    while (pos < length) {
        if (std::all_of(list.begin() + long(pos), list.end(), [](uint8_t b) { return b == 0; })) break;
        if (pos + 2 > length || pos + 2 + list[pos + 1] > length) return check(5, 0x1A, 0x00);
        if (list[pos] & kPageSaveable) return check(kBadParameter);
        if (auto refused = selectPage(list.subspan(pos, size_t(list[pos + 1]) + 2))) return check(*refused);
        pos += size_t(list[pos + 1]) + 2;
    }
    return good(uint32_t(length));
}

}  // namespace velmora::sim
