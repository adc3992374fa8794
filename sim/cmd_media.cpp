// What is on the disc: READ TOC/PMA/ATIP, READ DISC INFORMATION, READ TRACK INFORMATION,
// READ CAPACITY and READ DISC STRUCTURE (MMC-6 6.22-6.26, 6.17).
#include "common/bytes.h"
#include "sim/drive.h"

namespace velmora::sim {

using bytes::getBe16;
using bytes::getBe32;
using bytes::putBe16;
using bytes::putBe32;

namespace {

// Gaps in blocks that tocFull adds to a session's lead-out to get the address where the next
// session's program area may start. The longer one follows session 1 only: a lead-out at block
// 20000 gives 31250 there, but 26750 after a later session.
constexpr int32_t kFirstNextArea = 11250, kLaterNextArea = 6750;

void putMsf4(uint8_t* p, int32_t lba) {
    Msf m = lbaToMsf(lba);
    p[0] = 0;
    p[1] = m.m;
    p[2] = m.s;
    p[3] = m.f;
}

// Writes exactly four bytes in either form, so the caller needs that much room at p. In block form
// a negative address goes out as two's complement, so -150 becomes FF FF FF 6A.
void putAddress(uint8_t* p, int32_t lba, bool msf) {
    if (msf)
        putMsf4(p, lba);
    else
        putBe32(p, uint32_t(lba));
}

// One 11-byte descriptor of the full TOC (MMC-6 table 478).
void addFullTocEntry(std::vector<uint8_t>& d, int session, uint8_t adrControl, uint8_t point, const uint8_t msf[3],
                     uint8_t zero, const uint8_t pmsf[3]) {
    d.insert(d.end(), {uint8_t(session), adrControl, 0, point, msf[0], msf[1], msf[2], zero, pmsf[0], pmsf[1], pmsf[2]});
}

}  // namespace

// Answers READ TOC format 4, and tocFull also copies bytes 4 to 6 into its C0 entry, so a change
// to those bytes shows in both answers. The length is 26 because it leaves out its own two bytes.
std::vector<uint8_t> Drive::atipBytes() const {
    std::vector<uint8_t> d(28, 0);
    putBe16(&d[0], 26);
    bool rw = disc_.kind == MediumKind::CdRw;
    d[4] = 0xD0;               // indicative writing power
    d[5] = rw ? 0x40 : 0x00;   // unrestricted use
    d[6] = rw ? 0xC8 : 0x80;   // disc type and sub-type
    Msf in = lbaToMsf(disc_.atipLeadIn), out = lbaToMsf(disc_.atipLastLeadOut);
    d[8] = in.m, d[9] = in.s, d[10] = in.f;
    d[12] = out.m, d[13] = out.s, d[14] = out.f;
    return d;
}

// Format 0: a descriptor per track from `number` on, then the lead-out of the last complete session.
std::optional<std::vector<uint8_t>> Drive::tocTracks(uint8_t number, bool msf) const {
    // Needs at least one complete session; readToc refuses the command before calling when there
    // is none.
    const SessionRecord& last = disc_.sessions.back();
    int first = number <= 1 ? 1 : number;
    // AAh asks for the lead-out alone. As a number it is 170, above the last track, so it has to
    // be exempt from this test. Any other start past the last track gives nullopt, which readToc
    // turns into 5/24/00.
    if (number != 0xAA && first > last.lastTrack) return std::nullopt;
    std::vector<uint8_t> d = {0, 0, 1, uint8_t(last.lastTrack)};
    auto entry = [&](uint8_t control, uint8_t track, int32_t lba) {
        uint8_t e[8] = {0, uint8_t(0x10 | control), track, 0, 0, 0, 0, 0};
        putAddress(&e[4], lba, msf);
        d.insert(d.end(), e, e + 8);
    };
    if (number != 0xAA)
        for (int t = first; t <= last.lastTrack; ++t) entry(disc_.tracks[size_t(t - 1)].control, uint8_t(t),
                                                            disc_.tracks[size_t(t - 1)].start);
    // The lead-out has no record of its own, so it borrows the control bits of the last track.
    entry(disc_.tracks[size_t(last.lastTrack - 1)].control, 0xAA, last.leadOut);
    return d;
}

// Format 1: the first track of the last complete session.
std::vector<uint8_t> Drive::tocSessions(bool msf) const {
    const SessionRecord& last = disc_.sessions.back();
    std::vector<uint8_t> d(12, 0);
    d[2] = 1;
    d[3] = uint8_t(disc_.sessions.size());
    const TrackRecord& tr = disc_.tracks[size_t(last.firstTrack - 1)];
    d[5] = uint8_t(0x10 | tr.control);
    d[6] = uint8_t(last.firstTrack);
    putAddress(&d[8], tr.start, msf);
    return d;
}

// Format 2: A0/A1/A2, the tracks and, for a disc open for more, B0 (and C0 in session 1).
std::vector<uint8_t> Drive::tocFull(uint8_t number) const {
    // Bytes 0 and 1 stay zero here until readToc fills in the length.
    std::vector<uint8_t> d = {0, 0, 1, uint8_t(disc_.sessions.size())};
    const uint8_t zeros[3] = {0, 0, 0};
    // `number` is the first session to report, and 0 and 1 both mean from the start. A number past
    // the last session is no error: 3 on a disc with two sessions gives s = 2, the loop does not
    // run and only the header is returned.
    for (size_t s = number > 1 ? number - 1 : 0; s < disc_.sessions.size(); ++s) {
        const SessionRecord& x = disc_.sessions[s];
        int sn = int(s) + 1;
        uint8_t ctl = uint8_t(0x10 | disc_.tracks[size_t(x.firstTrack - 1)].control);
        Msf lo = lbaToMsf(x.leadOut);
        // The pointer entries reuse the address fields for other values: A0 carries the first
        // track number and the session format, A1 the last track number, and only A2 a real time,
        // the lead-out's.
        uint8_t a0[3] = {uint8_t(x.firstTrack), x.format, 0}, a1[3] = {uint8_t(x.lastTrack), 0, 0},
                a2[3] = {lo.m, lo.s, lo.f};
        addFullTocEntry(d, sn, ctl, 0xA0, zeros, 0, a0);
        addFullTocEntry(d, sn, ctl, 0xA1, zeros, 0, a1);
        addFullTocEntry(d, sn, ctl, 0xA2, zeros, 0, a2);
        for (int t = x.firstTrack; t <= x.lastTrack; ++t) {
            const TrackRecord& tr = disc_.tracks[size_t(t - 1)];
            Msf m = lbaToMsf(tr.start);
            uint8_t p[3] = {m.m, m.s, m.f};
            addFullTocEntry(d, sn, uint8_t(0x10 | tr.control), uint8_t(t), zeros, 0, p);
        }
        // A session closed with multiSession 0 gets no B0 entry, which tells the host that nothing
        // can follow it.
        if (x.multiSession == 0 || !disc_.recordable()) continue;
        bool withC0 = s == 0;
        Msf next = lbaToMsf(x.leadOut + (s == 0 ? kFirstNextArea : kLaterNextArea));
        uint8_t b0[3] = {next.m, next.s, next.f};
        // Value 1 keeps the B0 entry but replaces the computed next address with FF:FF:FF.
        if (x.multiSession == 1) b0[0] = b0[1] = b0[2] = 0xFF;
        Msf lplo = lbaToMsf(disc_.atipLastLeadOut), in = lbaToMsf(disc_.atipLeadIn);
        std::vector<uint8_t> atip = atipBytes();
        uint8_t pl[3] = {lplo.m, lplo.s, lplo.f}, special[3] = {atip[4], atip[5], atip[6]}, li[3] = {in.m, in.s, in.f};
        // 50h is ADR 5 with control 0. The byte before the last address counts the mode 5 entries
        // of the session: 2 when C0 follows, else 1.
        addFullTocEntry(d, sn, 0x50, 0xB0, b0, uint8_t(withC0 ? 2 : 1), pl);
        if (withC0) addFullTocEntry(d, sn, 0x50, 0xC0, special, 0, li);
    }
    return d;
}

Drive::Reply Drive::readToc(const Command& c) {
    bool msf = c.cdb[1] & 0x02;
    uint8_t format = c.cdb[2] & 0x0F;
    // Only the top two bits of the control byte count, so 80h there selects format 2. A result of
    // 3 is refused below.
    if (format == 0) format = c.cdb[9] >> 6;  // the pre-MMC-3 place of the format
    uint32_t allocation = getBe16(&c.cdb[7]);
    // Tested before the session check, because a blank recordable disc has an ATIP but no session.
    if (format == 4) return disc_.recordable() ? give(c, atipBytes(), allocation) : check(5, 0x24, 0x00);
    if (format > 2 || disc_.sessions.empty()) return check(5, 0x24, 0x00);  // no complete session yet
    std::vector<uint8_t> d;
    if (format == 0) {
        auto tracks = tocTracks(c.cdb[6], msf);
        if (!tracks) return check(5, 0x24, 0x00);
        d = *tracks;
    } else {
        // The full TOC takes no msf flag: its addresses are in minutes, seconds and frames
        // whatever the CDB asks.
        d = format == 1 ? tocSessions(msf) : tocFull(c.cdb[6]);
    }
    // The length excludes its own two bytes: one track in format 0 makes 4 + 8 + 8 = 20 bytes, so
    // 18 is stored.
    putBe16(&d[0], uint16_t(d.size() - 2));
    return give(c, d, allocation);
}

Drive::Reply Drive::readDiscInformation(const Command& c) {
    if (c.cdb[1] & 0x07) return check(5, 0x24, 0x00);
    std::vector<uint8_t> d(34, 0);
    putBe16(&d[0], 32);
    bool complete = !disc_.writable() || disc_.blankUnfinished;
    uint8_t status = 0, sessionState = 0;
    // Must return before the code below: Drive::blank has already cleared the sessions and tracks,
    // and the complete case reads sessions.back().
    if (disc_.blankUnfinished) {
        d[2] = 0x10 | 3 << 2 | 2;  // erasable, complete, no session to read
        d[3] = d[5] = d[6] = 1;
        d[7] = 0x20;
        putBe32(&d[16], 0xFFFFFFFF);
        putBe32(&d[20], 0xFFFFFFFF);
        return give(c, d, getBe16(&c.cdb[7]));
    }
    // Four outcomes: complete gives 2 and 3, an open session with something in it 1 and 1, closed
    // sessions with nothing after them 1 and 0, and a blank disc 0 and 0. An appendable CD-RW of
    // the third sort therefore reports 11h in byte 2.
    if (complete) {
        status = 2, sessionState = 3;
    } else if (disc_.tracksInOpenSession() > 0 || disc_.openTrack) {
        status = 1, sessionState = 1;
    } else if (!disc_.sessions.empty()) {
        status = 1;
    }
    d[2] = uint8_t((disc_.kind == MediumKind::CdRw ? 0x10 : 0) | sessionState << 2 | status);
    d[3] = 1;
    int sessions = complete ? disc_.closedSessions() : disc_.openSession();
    // With five tracks, two of them in the open session, the first is 5 - 2 + 1 = 4. With none in
    // it the result is 6, the track still to be written.
    int firstTrack = complete ? disc_.sessions.back().firstTrack
                              : int(disc_.tracks.size()) - disc_.tracksInOpenSession() + 1;
    int lastTrack = complete ? disc_.sessions.back().lastTrack : disc_.nextTrackNumber();
    // The low bytes sit at 4 to 6 and the high bytes apart from them at 9 to 11.
    d[4] = uint8_t(sessions), d[9] = uint8_t(sessions >> 8);
    d[5] = uint8_t(firstTrack), d[10] = uint8_t(firstTrack >> 8);
    d[6] = uint8_t(lastTrack), d[11] = uint8_t(lastTrack >> 8);
    d[7] = 0x20;  // unrestricted use
    d[8] = disc_.sessions.empty() ? 0x00 : disc_.sessions.front().format;
    if (complete) {
        putBe32(&d[16], 0xFFFFFFFF);
        putBe32(&d[20], 0xFFFFFFFF);
    } else {
        putMsf4(&d[16], disc_.openSessionLeadIn());
        putMsf4(&d[20], disc_.atipLastLeadOut);
    }
    return give(c, d, getBe16(&c.cdb[7]));
}

std::vector<uint8_t> Drive::trackInformation(int number) const {
    std::vector<uint8_t> d(36, 0);
    putBe16(&d[0], 34);
    d[2] = uint8_t(number), d[32] = uint8_t(number >> 8);
    // Numbers up to the recorded count describe a finished track, which leaves byte 7 zero and so
    // no valid next writable address. Any higher number is taken as the open or next track, so the
    // caller has to bound it.
    if (number <= int(disc_.tracks.size())) {
        const TrackRecord& t = disc_.tracks[size_t(number - 1)];
        d[3] = uint8_t(t.session), d[33] = uint8_t(t.session >> 8);
        d[5] = t.control;
        d[6] = t.dataMode;
        putBe32(&d[8], uint32_t(t.start));
        putBe32(&d[24], uint32_t(t.size));
        return d;
    }
    int session = disc_.openSession();
    d[3] = uint8_t(session), d[33] = uint8_t(session >> 8);
    d[7] = 0x01;  // next writable address valid
    int32_t nwa = disc_.nextWritableAddress();
    putBe32(&d[12], uint32_t(nwa));
    putBe32(&d[16], uint32_t(disc_.freeBlocks()));
    if (disc_.openTrack) {
        d[5] = disc_.openTrack->control;
        d[6] = disc_.openTrack->dataMode;
        putBe32(&d[8], uint32_t(disc_.openTrack->start));
        putBe32(&d[24], uint32_t(std::max(0, disc_.atipLastLeadOut - disc_.openTrack->start)));
    } else {
        // With no track open, the control bits come from the track mode in the write parameters
        // page, so a MODE SELECT changes this answer.
        d[5] = page05_[3] & 0x0F;
        d[6] = 0x4F;  // blank, data mode unknown
        putBe32(&d[8], uint32_t(nwa));
        putBe32(&d[24], uint32_t(disc_.freeBlocks()));
    }
    return d;
}

Drive::Reply Drive::readTrackInformation(const Command& c) {
    uint8_t type = c.cdb[1] & 0x03;
    uint32_t value = getBe32(&c.cdb[2]);
    // On a writable disc the track that is open or comes next counts as one more valid number.
    int lastNumber = disc_.writable() ? disc_.nextTrackNumber() : int(disc_.tracks.size());
    int number = 0;
    if (type == 1) {
        // FFh stands for the open or next track on a writable disc; on others it is checked like
        // any plain track number.
        if (value == 0xFF && disc_.writable()) value = uint32_t(lastNumber);
        if (value == 0 || value > uint32_t(lastNumber)) return check(5, 0x24, 0x00);
        number = int(value);
    } else if (type == 0) {
        // Signed, so that addresses before block 0 compare correctly with the track starts.
        int32_t lba = int32_t(value);
        int index = disc_.trackIndexAt(lba);
        int32_t openStart = disc_.openTrack ? disc_.openTrack->start : disc_.nextTrackStart();
        if (index >= 0)
            number = index + 1;
        else if (disc_.writable() && lba >= openStart && lba < disc_.atipLastLeadOut)
            number = lastNumber;
        else
            return check(5, 0x21, 0x00);
    } else if (type == 2) {
        if (value >= 1 && value <= uint32_t(disc_.closedSessions()))
            number = disc_.sessions[value - 1].firstTrack;
        else if (disc_.writable() && value == uint32_t(disc_.openSession()))
            number = int(disc_.tracks.size()) - disc_.tracksInOpenSession() + 1;
        else
            return check(5, 0x24, 0x00);
    } else {
        return check(5, 0x24, 0x00);
    }
    return give(c, trackInformation(number), getBe16(&c.cdb[7]));
}

Drive::Reply Drive::readCapacity(const Command& c) {
    std::vector<uint8_t> d(8, 0);
    // The answer is the address of the last block, not a count: a lead-out at 1000 gives 999. A
    // disc without a complete session reports 0.
    int32_t last = disc_.sessions.empty() ? 0 : disc_.lastLeadOut() - 1;
    putBe32(&d[0], uint32_t(last));
    putBe32(&d[4], 2048);
    return give(c, d, 8);
}

// READ DISC STRUCTURE (MMC-6 6.22): DVD physical format information; refused on a CD.
Drive::Reply Drive::readDiscStructure(const Command& c) {
    if (disc_.kind != MediumKind::Dvd) return check(5, 0x30, 0x02);
    uint8_t format = c.cdb[7];
    if ((c.cdb[1] & 0x0F) != 0 || c.cdb[6] != 0) return check(5, 0x24, 0x00);
    std::vector<uint8_t> d;
    if (format == 0x00) {
        d.assign(4 + 2048, 0);
        putBe16(&d[0], 2050);
        uint8_t book = disc_.dvdBookType;
        d[4] = uint8_t(book << 4 | 0x01);
        d[5] = 0x02;  // 120 mm, 10.08 Mbit/s
        d[6] = book == 0 ? 0x01 : (book == 3 || book == 9) ? 0x04 : 0x02;  // embossed, recordable, rewritable
        d[7] = 0x10;
        int32_t blocks = disc_.tracks.empty() ? 0 : disc_.tracks.back().start + disc_.tracks.back().size;
        putBe32(&d[8], 0x30000);
        // The end sector is inclusive: 1000 blocks from 30000h end at 303E7h.
        putBe32(&d[12], uint32_t(0x30000 + blocks - 1));
    } else if (format == 0xFF) {
        // The list of supported formats, 2 + 4 + 4 bytes after the length field. Each entry ends
        // in the size of that answer, 0804h for the 4 + 2048 bytes above and 000Ch for this list,
        // so keep them in step.
        d = {0, 10, 0, 0, 0x00, 0x40, 0x08, 0x04, 0xFF, 0x40, 0x00, 0x0C};
    } else {
        return check(5, 0x24, 0x00);
    }
    return give(c, d, getBe16(&c.cdb[8]));
}

}  // namespace velmora::sim
