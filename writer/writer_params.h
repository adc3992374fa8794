// clsWriterParams: one drive's write parameters mode page (MMC 7.5.4, page
// 05h) read into a 512-byte buffer, decoded into properties, changed by the
// caller, encoded back into the very bytes that were read, and sent.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "transport/drive.h"

namespace velmora::writer {

inline constexpr int32_t kPageBufferSize = 512;

class clsWriterParams {
public:
    // Reads the page (default values, block descriptors allowed) and finds it in
    // what the drive returned. False when the drive refused, or when no whole
    // write parameters page lies within the returned bytes.
    bool GetData(transport::Drive& drive);
    // Decodes the page into the properties. An audio pause length above 32767
    // raises an overflow failure (6); what was decoded before it keeps its value.
    void ExtractData();
    // Encodes the properties into the page and sends it with MODE SELECT(10):
    // PageSize bytes, but never more than the drive returned. A Multisession
    // above 3 raises an overflow failure (6) before anything is sent.
    bool SendData(transport::Drive& drive);
    // The drive's answer to the last GetData or SendData.
    const transport::Reply& LastReply() const { return lastReply_; }

    // Properties stored in 8 bits but set as Long take 0-255; anything else
    // raises an overflow failure (6) and keeps the old value.
    int32_t WriteType() const { return writeType_; }
    void WriteType(int32_t aval);
    bool TestMode() const { return testMode_; }
    void TestMode(bool aval) { testMode_ = aval; }
    bool LinkSizeValid() const { return linkSizeValid_; }
    void LinkSizeValid(bool aval) { linkSizeValid_ = aval; }
    bool BURNProof() const { return burnProof_; }
    void BURNProof(bool aval) { burnProof_ = aval; }
    uint8_t TrackMode() const { return trackMode_; }
    void TrackMode(uint8_t aval) { trackMode_ = aval; }
    bool Copy() const { return copy_; }
    void Copy(bool aval) { copy_ = aval; }
    bool FixedPacket() const { return fixedPacket_; }
    void FixedPacket(bool aval) { fixedPacket_ = aval; }
    uint8_t Multisession() const { return multisession_; }  // meaningful 0-3
    void Multisession(uint8_t aval) { multisession_ = aval; }
    int32_t DataBlockType() const { return dataBlockType_; }
    void DataBlockType(int32_t aval);
    uint8_t LinkSize() const { return linkSize_; }
    void LinkSize(uint8_t aval) { linkSize_ = aval; }
    uint8_t ApplicationCode() const { return applicationCode_; }
    void ApplicationCode(uint8_t aval) { applicationCode_ = aval; }
    int32_t SessionFormat() const { return sessionFormat_; }
    void SessionFormat(int32_t aval);
    int32_t PacketSize() const { return packetSize_; }
    void PacketSize(int32_t aval) { packetSize_ = aval; }
    int16_t AudioPauseLength() const { return audioPauseLength_; }
    void AudioPauseLength(int16_t aval) { audioPauseLength_ = aval; }

    // Valid bytes of the page buffer by the mode data length; the index of the
    // last byte before the page; PageSize - HeaderSize + 1.
    int32_t PageSize() const { return pageSize_; }
    int32_t HeaderSize() const { return headerSize_; }
    int32_t DataSize() const { return dataSize_; }

    // The buffer as it would be sent, for inspection.
    const std::array<uint8_t, kPageBufferSize>& pageBuffer() const { return pageBuffer_; }

private:
    transport::Reply lastReply_;
    // Page byte n; bytes beyond what the drive returned read as 0.
    uint8_t pageByte(int32_t n) const;
    // Sets page byte n when it lies inside the buffer.
    void setPageByte(int32_t n, uint8_t value);

    std::array<uint8_t, kPageBufferSize> pageBuffer_{};
    int32_t returned_ = 0;  // bytes the drive returned into pageBuffer_
    std::array<uint8_t, 15> mediaCatalogNumber_{};
    std::array<uint8_t, 15> isrc_{};
    std::array<uint8_t, 4> subHeader_{};
    std::array<uint8_t, 4> vendorSpecific_{};

    uint8_t writeType_ = 0;
    bool testMode_ = false;
    bool linkSizeValid_ = false;
    bool burnProof_ = false;
    uint8_t trackMode_ = 0;
    bool copy_ = false;
    bool fixedPacket_ = false;
    uint8_t multisession_ = 0;
    uint8_t dataBlockType_ = 0;
    uint8_t linkSize_ = 0;
    uint8_t applicationCode_ = 0;
    uint8_t sessionFormat_ = 0;
    int32_t packetSize_ = 0;
    int16_t audioPauseLength_ = 0;
    int32_t pageSize_ = 0;
    int32_t headerSize_ = 0;
    int32_t dataSize_ = 0;
};

}  // namespace velmora::writer
