/*
 * Finds the write parameters page inside a drive's mode sense reply, turns its bits into member
 * values and writes those values back over the same bytes for a mode select. GetData locates the
 * page and must return true first, because ExtractData and SendData both address the page through
 * the offset it stores. ExtractData then loads the members, the caller changes some, and SendData
 * rebuilds the page. The buffer is shared by all three steps, so page bytes that no member covers
 * go back as they were read.
 */
#include "writer/writer_params.h"

#include <algorithm>

#include "common/bytes.h"
#include "common/failure.h"
#include "mmc/command.h"
#include "mmc/device_control.h"

namespace velmora::writer {

namespace {

constexpr const char* kSource = "clsWriterParams";
constexpr uint8_t kWriteParametersPage = 0x05;
constexpr uint8_t kPageCodeMask = 0x3F;
constexpr uint8_t kPageSaveable = 0x80;   // PS
constexpr uint8_t kShortPageLength = 0x32;  // 52-byte page
constexpr uint8_t kLongPageLength = 0x36;   // 56-byte page
constexpr int32_t kSenseLength = kPageBufferSize - 1;  // the upper index of the buffer
constexpr int32_t kScanFrom = 3;

// Page bytes (MMC 7.5.4).
constexpr int32_t kWriteTypeByte = 2;     // BUFE 40h, LS_V 20h, Test Write 10h, Write Type 0Fh
constexpr int32_t kTrackModeByte = 3;     // Multi-session C0h, FP 20h, Copy 10h, Track Mode 0Fh
constexpr int32_t kDataBlockTypeByte = 4;
constexpr int32_t kLinkSizeByte = 5;
constexpr int32_t kApplicationCodeByte = 7;
constexpr int32_t kSessionFormatByte = 8;
constexpr int32_t kPacketSizeByte = 10;   // 10-13
constexpr int32_t kAudioPauseByte = 14;   // 14-15
constexpr int32_t kCatalogNumberByte = 16;
constexpr int32_t kIsrcByte = 32;
constexpr int32_t kSubHeaderByte = 48;
// Present only in the 56-byte page; in the 52-byte one these offsets fall just past its end.
constexpr int32_t kVendorSpecificByte = 52;

constexpr uint8_t kBUFE = 0x40, kLinkSizeValid = 0x20, kTestWrite = 0x10;
constexpr uint8_t kFixedPacket = 0x20, kCopy = 0x10;
constexpr uint8_t kLowNibble = 0x0F;
constexpr uint8_t kApplicationCodeMask = 0x3F;
constexpr int kMultisessionShift = 6;
constexpr uint8_t kMaxMultisession = 3;
constexpr int32_t kMaxAudioPause = 32767;

// The range test comes before the cast, which would otherwise wrap silently: 256 would become 0
// and -1 would become 255.
uint8_t checkedByte(int32_t aval, const char* property) {
    if (aval < 0 || aval > 0xFF)
        raise(kOverflow, kSource, std::string(property) + " " + std::to_string(aval) + " does not fit (0 to 255)");
    return uint8_t(aval);
}

}  // namespace

// These setters accept a whole byte, but SendData keeps only the low four bits of the write type
// and data block type: 0x12 goes out as 2. The session format goes out whole.
void clsWriterParams::WriteType(int32_t aval) { writeType_ = checkedByte(aval, "WriteType"); }
void clsWriterParams::DataBlockType(int32_t aval) { dataBlockType_ = checkedByte(aval, "DataBlockType"); }
void clsWriterParams::SessionFormat(int32_t aval) { sessionFormat_ = checkedByte(aval, "SessionFormat"); }

// The page starts at headerSize_ + 1, so with the page at index 8, headerSize_ is 7 and page byte
// 2 is buffer index 10.
uint8_t clsWriterParams::pageByte(int32_t n) const {
    const int32_t at = headerSize_ + 1 + n;
    return at >= 0 && at < returned_ ? pageBuffer_[size_t(at)] : 0;
}

// Bounded by the buffer and not by returned_, so a write may land past the drive's reply; the
// length chosen in SendData keeps such bytes from being sent.
void clsWriterParams::setPageByte(int32_t n, uint8_t value) {
    const int32_t at = headerSize_ + 1 + n;
    if (at >= 0 && at < kPageBufferSize) pageBuffer_[size_t(at)] = value;
}

bool clsWriterParams::GetData(transport::Drive& drive) {
    // Clearing both means that after a refused read pageByte gives 0 everywhere and SendData's
    // length comes to 0, so nothing of an earlier page is reused.
    pageBuffer_.fill(0);
    returned_ = 0;
    const transport::Reply reply = mmc::ModeSense10(drive, kWriteParametersPage, pageBuffer_, kSenseLength, false, false);
    // Stored before the test, so that LastReply also explains a refusal.
    lastReply_ = reply;
    if (!reply) return false;
    returned_ = int32_t(mmc::delivered(reply, pageBuffer_, kSenseLength).size());
    // The length field does not count its own two bytes: 00 3A gives 58 + 2 = 60.
    pageSize_ = pageBuffer_[0] * 256 + pageBuffer_[1] + 2;
    // The page starts at the first byte carrying its code that is followed by
    // one of its two lengths; the whole page must lie within what was returned.
    for (int32_t i = kScanFrom; i + 1 < returned_; ++i) {
        const uint8_t length = pageBuffer_[size_t(i) + 1];
        // The mask drops the two top bits, so a first byte of 0x85 still matches page 05h. Testing
        // the length as well makes a chance match in the header or a block descriptor less likely.
        if ((pageBuffer_[size_t(i)] & kPageCodeMask) != kWriteParametersPage ||
            (length != kShortPageLength && length != kLongPageLength))
            continue;
        // The length leaves out the page's first two bytes: a page at index 8 with length 0x32
        // needs 60 returned bytes. A match that does not fit ends the search, and headerSize_ and
        // dataSize_ keep their former values.
        if (i + 2 + length > returned_) return false;
        headerSize_ = i - 1;
        dataSize_ = pageSize_ - headerSize_ + 1;
        return true;
    }
    return false;
}

void clsWriterParams::ExtractData() {
    const uint8_t b2 = pageByte(kWriteTypeByte), b3 = pageByte(kTrackModeByte);
    burnProof_ = b2 & kBUFE;
    linkSizeValid_ = b2 & kLinkSizeValid;
    testMode_ = b2 & kTestWrite;
    writeType_ = b2 & kLowNibble;
    // For example, 0xE5 gives multisession 3, fixed packet on, copy off and track mode 5.
    multisession_ = (b3 >> kMultisessionShift) & kMaxMultisession;
    fixedPacket_ = b3 & kFixedPacket;
    copy_ = b3 & kCopy;
    trackMode_ = b3 & kLowNibble;
    dataBlockType_ = pageByte(kDataBlockTypeByte) & kLowNibble;
    linkSize_ = pageByte(kLinkSizeByte);
    applicationCode_ = pageByte(kApplicationCodeByte) & kApplicationCodeMask;
    sessionFormat_ = pageByte(kSessionFormatByte);
    // The packet size field is carried through bit for bit.
    uint8_t packet[4];
    for (int32_t k = 0; k < 4; ++k) packet[k] = pageByte(kPacketSizeByte + k);
    // A value with the top bit set turns negative here, FFFFFFFF becoming -1, and SendData's cast
    // back restores the same four bytes.
    packetSize_ = int32_t(bytes::getBe32(packet));
    const int32_t pause = pageByte(kAudioPauseByte) * 256 + pageByte(kAudioPauseByte + 1);
    // Checked before narrowing to 16 signed bits; on failure the four byte arrays below have not
    // been loaded yet.
    if (pause > kMaxAudioPause)
        raise(kOverflow, kSource, "the drive's audio pause length " + std::to_string(pause) + " does not fit (0 to 32767)");
    audioPauseLength_ = int16_t(pause);
    // The field's own size sets how many bytes are copied, so the 15-byte arrays cover page bytes
    // 16-30 and 32-46, leaving 31 and 47 untouched in the buffer.
    auto mirror = [this](auto& field, int32_t from) {
        for (size_t k = 0; k < field.size(); ++k) field[k] = pageByte(from + int32_t(k));
    };
    mirror(mediaCatalogNumber_, kCatalogNumberByte);
    mirror(isrc_, kIsrcByte);
    mirror(subHeader_, kSubHeaderByte);
    mirror(vendorSpecific_, kVendorSpecificByte);
}

bool clsWriterParams::SendData(transport::Drive& drive) {
    // Without this check the shift would lose the high bits: 5 would go out as 1.
    if (multisession_ > kMaxMultisession)
        raise(kOverflow, kSource, "Multisession " + std::to_string(multisession_) + " does not fit (0 to 3)");
    setPageByte(kWriteTypeByte, uint8_t((burnProof_ ? kBUFE : 0) | (linkSizeValid_ ? kLinkSizeValid : 0) |
                                        (testMode_ ? kTestWrite : 0) | (writeType_ & kLowNibble)));
    setPageByte(kTrackModeByte, uint8_t(multisession_ << kMultisessionShift | (fixedPacket_ ? kFixedPacket : 0) |
                                        (copy_ ? kCopy : 0) | (trackMode_ & kLowNibble)));
    setPageByte(kDataBlockTypeByte, dataBlockType_ & kLowNibble);
    setPageByte(kLinkSizeByte, linkSize_);
    setPageByte(kApplicationCodeByte, applicationCode_);
    setPageByte(kSessionFormatByte, sessionFormat_);
    uint8_t packet[4];
    bytes::putBe32(packet, uint32_t(packetSize_));
    for (int32_t k = 0; k < 4; ++k) setPageByte(kPacketSizeByte + k, packet[k]);
    setPageByte(kAudioPauseByte, uint8_t(uint16_t(audioPauseLength_) >> 8));
    setPageByte(kAudioPauseByte + 1, uint8_t(audioPauseLength_));
    auto store = [this](const auto& field, int32_t from) {
        for (size_t k = 0; k < field.size(); ++k) setPageByte(from + int32_t(k), field[k]);
    };
    store(mediaCatalogNumber_, kCatalogNumberByte);
    store(isrc_, kIsrcByte);
    store(subHeader_, kSubHeaderByte);
    store(vendorSpecific_, kVendorSpecificByte);
    // The header's mode data length and the page's PS bit are reserved in MODE SELECT: they
    // go out as zeros, not as the drive reported them (strict drives refuse them with 5/26/00).
    pageBuffer_[0] = pageBuffer_[1] = 0;
    // Clears only the top bit of page byte 0, so 0x85 becomes 0x05. The buffer itself changes, but
    // pageSize_ was worked out in GetData, so zeroing the header length does not affect the length
    // below.
    if (headerSize_ + 1 >= 0 && headerSize_ + 1 < kPageBufferSize) pageBuffer_[size_t(headerSize_ + 1)] &= ~kPageSaveable;
    // Never more than the buffer holds, nor more than the drive gave us.
    const int32_t length = std::min({pageSize_, returned_, kPageBufferSize});
    lastReply_ = mmc::ModeSelect10(drive, pageBuffer_, length);
    return bool(lastReply_);
}

}  // namespace velmora::writer
