// Device commands: readiness, sense, identification, tray and lock, events, speed, buffer.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include "common/bytes.h"
#include "sim/drive.h"

namespace velmora::sim {

using bytes::getBe16;
using bytes::putBe16;
using bytes::putBe32;

Drive::Reply Drive::testUnitReady(const Command&) { return good(); }

// REQUEST SENSE (SPC-4 6.29): a pending unit attention, else the progress of an Immed operation,
// else the sense of the last command, else the not-ready condition, else "no sense". Fixed format.
Drive::Reply Drive::requestSense(const Command& c) {
    Reply answer;
    if (attention_.key) {
        answer.sense = attention_;
        attention_ = {};
    } else if (now() < busyUntilMs_) {
        answer.sense = busySense_;
        answer.hasProgress = true;
        answer.progress = uint16_t((now() - busyFromMs_) * 65535 / std::max<int64_t>(1, busyUntilMs_ - busyFromMs_));
    } else if (lastSense_.key) {
        answer.sense = lastSense_;
        answer.infoValid = lastInfoValid_;
        answer.info = lastInfo_;
    } else if (auto nr = notReadyReply()) {
        answer.sense = nr->sense;
    }
    lastSense_ = {};
    lastInfoValid_ = false;
    answer.status = 2;  // only to build the bytes
    std::vector<uint8_t> sense = toOutcome(answer).sense;
    return give(c, sense, c.cdb[4]);
}

// INQUIRY (SPC-4 6.6): standard data of a removable CD/DVD device; vital product pages unsupported.
Drive::Reply Drive::inquiry(const Command& c) {
    if (c.cdb[1] & 0x01) return check(5, 0x24, 0x00);
    std::vector<uint8_t> d(96, 0);
    d[0] = 0x05;  // CD/DVD device
    d[1] = 0x80;  // removable
    d[2] = 0x00;
    d[3] = 0x32;  // response data format 2
    d[4] = uint8_t(d.size() - 5);
    std::memcpy(&d[8], kInquiryVendor, 8);
    std::memcpy(&d[16], kInquiryProduct, 16);
    std::memcpy(&d[32], kInquiryRevision, 4);
    std::memcpy(&d[36], "2026-01-01      ", 16);
    return give(c, d, getBe16(&c.cdb[3]));
}

// START STOP UNIT (MMC-6 6.38): LoEj/Start load or eject; a power condition skips both.
Drive::Reply Drive::startStopUnit(const Command& c) {
    if (c.cdb[4] & 0xF0) return good();
    bool loej = c.cdb[4] & 0x02, start = c.cdb[4] & 0x01;
    if (!loej) return good();
    if (start) {
        loadTray();
        return good();
    }
    if (locked()) return check(5, 0x53, 0x02);
    if (disc_.openTrack && buffer_.bufferedBytes() > 0) return check(2, 0x04, 0x08);
    openTray();
    return good();
}

Drive::Reply Drive::preventAllow(const Command& c) {
    const int32_t by = (c.cdb[4] & 0x01) ? int32_t(::getpid()) : 0;
    if (disc_.lockedBy != by) {
        disc_.lockedBy = by;
        dirty_ = true;
    }
    return good();
}

bool Drive::locked() const {
    if (disc_.lockedBy == 0) return false;
    if (disc_.lockedBy == int32_t(::getpid())) return true;
    return !(::kill(disc_.lockedBy, 0) == -1 && errno == ESRCH);
}

// GET EVENT STATUS NOTIFICATION (MMC-6 6.6), polled, media class only.
Drive::Reply Drive::eventStatus(const Command& c) {
    if (!(c.cdb[1] & 0x01)) return check(5, 0x24, 0x00);
    std::vector<uint8_t> d;
    if (!(c.cdb[4] & 0x10)) {
        d = {0x00, 0x02, 0x80, 0x10};  // no event of the requested classes; media class supported
    } else {
        d = {0x00, 0x06, 0x04, 0x10, mediaEvent_, 0, 0, 0};
        bool present = disc_.present() && !disc_.trayOpen && !mediumRemoved_;
        d[5] = uint8_t((disc_.trayOpen ? 0x01 : 0) | (present ? 0x02 : 0));
        mediaEvent_ = 0;
    }
    return give(c, d, getBe16(&c.cdb[7]));
}

// SET CD SPEED (MMC-6 6.37): never fails on a value; rounds down to a listed speed.
Drive::Reply Drive::setCdSpeed(const Command& c) {
    uint8_t rotation = c.cdb[1] & 0x03;
    if (rotation > 1) return check(5, 0x24, 0x00);
    uint16_t asked = getBe16(&c.cdb[4]);
    std::vector<Speed> speeds = writeSpeeds();
    uint16_t chosen = speeds.back().kBps;  // below the slowest, or 0: the slowest
    for (const Speed& s : speeds)
        if (s.kBps <= asked) {
            chosen = s.kBps;
            break;
        }
    writeSpeed_ = chosen;
    rotation_ = rotation;
    uint16_t read = getBe16(&c.cdb[2]);
    readSpeed_ = read >= 9173 ? 9173 : std::max<uint16_t>(read, 706);
    buffer_.setRate(options_.speedFactor > 0 ? writeSpeed_ * 1000.0 / 2352.0 * options_.speedFactor : 0);
    return good();
}

// READ BUFFER CAPACITY (MMC-6 6.21).
Drive::Reply Drive::readBufferCapacity(const Command& c) {
    std::vector<uint8_t> d(12, 0);
    putBe16(&d[0], 10);
    if (c.cdb[1] & 0x01) {
        d[3] = 0x01;
        putBe32(&d[8], buffer_.freeBytes() / 2048);
    } else {
        putBe32(&d[4], buffer_.capacityBytes());
        putBe32(&d[8], buffer_.freeBytes());
    }
    return give(c, d, getBe16(&c.cdb[7]));
}

}  // namespace velmora::sim
