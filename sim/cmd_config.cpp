// GET CONFIGURATION (MMC-6 6.6 and chapter 5): profiles and features of a CD-RW
// recorder that also reads DVD; no DVD recording or MRW features.
#include "common/bytes.h"
#include "sim/drive.h"

namespace velmora::sim {

using bytes::getBe16;
using bytes::putBe16;
using bytes::putBe32;

namespace {

constexpr uint16_t kProfileNone = 0x0000, kProfileCdRom = 0x0008, kProfileCdR = 0x0009, kProfileCdRw = 0x000A,
                   kProfileDvdRom = 0x0010;

struct Feature {
    uint16_t code;
    bool current;
    std::vector<uint8_t> bytes;  // the whole descriptor
};

Feature feature(uint16_t code, uint8_t version, bool persistent, bool current, std::vector<uint8_t> data) {
    std::vector<uint8_t> d(4, 0);
    putBe16(&d[0], code);
    d[2] = uint8_t(version << 2 | (persistent ? 0x02 : 0) | (current ? 0x01 : 0));
    d[3] = uint8_t(data.size());
    d.insert(d.end(), data.begin(), data.end());
    return Feature{code, current, d};
}

}  // namespace

uint16_t Drive::currentProfile() const {
    if (!mediumLoaded()) return kProfileNone;
    switch (disc_.kind) {
    case MediumKind::CdR: return kProfileCdR;
    case MediumKind::CdRw: return kProfileCdRw;
    case MediumKind::CdRom: return kProfileCdRom;
    case MediumKind::Dvd: return kProfileDvdRom;
    default: return kProfileNone;
    }
}

Drive::Reply Drive::getConfiguration(const Command& c) {
    uint8_t requestType = c.cdb[1] & 0x03;
    uint16_t start = getBe16(&c.cdb[2]);
    if (requestType == 3) return check(5, 0x24, 0x00);
    uint16_t profile = currentProfile();
    bool cd = profile == kProfileCdRom || profile == kProfileCdR || profile == kProfileCdRw;
    bool dvd = profile == kProfileDvdRom;
    bool writableCd = (profile == kProfileCdR || profile == kProfileCdRw) && disc_.writable();
    bool hasData = (cd || dvd) && !disc_.blank();  // a blank disc has no block READ(10) could return
    bool bufe = options_.underrunProtection;

    std::vector<uint8_t> profiles;
    for (uint16_t p : {kProfileCdRw, kProfileCdR, kProfileCdRom, kProfileDvdRom})
        profiles.insert(profiles.end(), {uint8_t(p >> 8), uint8_t(p), uint8_t(p == profile ? 1 : 0), 0});
    std::vector<Feature> features = {
        feature(0x0000, 0, true, true, profiles),
        feature(0x0001, 2, true, true, {0, 0, 0, 2, 0x01, 0, 0, 0}),  // ATAPI, device busy event
        feature(0x0002, 1, true, true, {0x02, 0, 0, 0}),              // operational change events
        feature(0x0003, 0, true, true, {0x39, 0, 0, 0}),              // tray, load, eject, lock
        feature(0x0010, 0, false, hasData, {0, 0, 0x08, 0x00, 0, uint8_t(dvd ? 16 : 1), 0, 0}),
        feature(0x001D, 0, false, cd, {}),
        feature(0x001E, 2, false, cd, {0, 0, 0, 0}),
        feature(0x001F, 0, false, dvd, {}),
        // Incremental streaming: data block types 8-13, BUF, one link size of 7 blocks (CD).
        feature(0x0021, 1, false, writableCd, {0x3F, 0x00, uint8_t(bufe ? 0x01 : 0), 1, 7, 0, 0, 0}),
        feature(0x002D, 2, false, writableCd,
                {uint8_t((bufe ? 0x40 : 0) | 0x06), 0, 0x3F, 0x01}),  // BUF, test write, CD-RW; DBT 0, 8-13
        feature(0x002E, 1, false, writableCd, {uint8_t((bufe ? 0x40 : 0) | 0x2E), 0x00, 0x0C, 0x00}),
        feature(0x0100, 0, true, true, {}),                 // power management
        feature(0x0105, 0, true, true, {0, 0, 0, 0}),       // time-out
        // Real-time streaming: SET CD SPEED, write speeds in page 2Ah, READ BUFFER CAPACITY in blocks.
        feature(0x0107, 3, false, true, {0x1C, 0, 0, 0}),
    };

    std::vector<uint8_t> d(8, 0);
    putBe16(&d[6], profile);
    for (const Feature& f : features) {
        bool wanted = requestType == 2 ? f.code == start : f.code >= start && (requestType == 0 || f.current);
        if (wanted) d.insert(d.end(), f.bytes.begin(), f.bytes.end());
    }
    putBe32(&d[0], uint32_t(d.size() - 4));
    return give(c, d, getBe16(&c.cdb[7]));
}

}  // namespace velmora::sim
