#include <gtest/gtest.h>

#include <vector>

#include "transport/sense.h"

namespace {

using velmora::transport::Sense;

TEST(Sense, DecodesFixedAndDescriptorFormats) {
    struct Case {
        std::vector<uint8_t> bytes;
        Sense::Format format;
        uint8_t key, asc, ascq;
        bool deferred;
    };
    std::vector<uint8_t> fixed(18, 0);
    fixed[0] = 0xF0;  // valid bit with response code 70h
    fixed[2] = 0x62;  // FILEMARK bit with key 2
    // Counts the bytes after the first eight, so 8 + 10 gives the full 18.
    fixed[7] = 10;
    fixed[12] = 0x3A;
    fixed[13] = 0x02;
    std::vector<uint8_t> deferred = fixed;
    deferred[0] = 0x71;
    // The fixed layout has the key in the low half of byte 2 and the codes in bytes 12 and 13; the
    // descriptor layout has them in bytes 1 to 3. Response codes 71h and 73h mark deferred errors.
    // The last row fills the key and code positions, yet yields zeros because its response code is
    // 0.
    const Case cases[] = {
        {fixed, Sense::Format::Fixed, 2, 0x3A, 0x02, false},
        {deferred, Sense::Format::Fixed, 2, 0x3A, 0x02, true},
        {{0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0}, Sense::Format::Descriptor, 5, 0x24, 0x00, false},
        {{0x73, 0x03, 0x0C, 0x00}, Sense::Format::Descriptor, 3, 0x0C, 0x00, true},
        // A short answer: the fields it does not reach read as 0.
        {{0x70, 0x00, 0x06}, Sense::Format::Fixed, 6, 0, 0, false},
        {{}, Sense::Format::None, 0, 0, 0, false},
        {{0x00, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x24}, Sense::Format::None, 0, 0, 0, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Sense s = Sense::parse(cases[i].bytes);
        EXPECT_EQ(s.format(), cases[i].format);
        EXPECT_EQ(s.key(), cases[i].key);
        EXPECT_EQ(s.asc(), cases[i].asc);
        EXPECT_EQ(s.ascq(), cases[i].ascq);
        EXPECT_EQ(s.deferred(), cases[i].deferred);
    }
}

// The progress indication of a long operation: fixed-format bytes 15-17, or the sense-key specific
// descriptor of the descriptor format; only with SKSV and only under NOT READY.
TEST(Sense, ReadsTheProgressIndicationOfANotReadyDrive) {
    std::vector<uint8_t> fixed(18, 0);
    fixed[0] = 0x70;
    fixed[2] = 0x02;
    fixed[7] = 10;
    fixed[12] = 0x04;
    fixed[13] = 0x07;
    fixed[15] = 0x80;
    fixed[16] = 0x40;
    fixed[17] = 0x01;
    std::vector<uint8_t> noSksv = fixed;
    noSksv[15] = 0x00;
    std::vector<uint8_t> otherKey = fixed;
    otherKey[2] = 0x05;
    // Header, an information descriptor (type 00h, 12 bytes), then the sense-key specific one.
    std::vector<uint8_t> descriptors = {0x72, 0x02, 0x04, 0x07, 0, 0, 0, 20,
                                        0x00, 0x0A, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0x02, 0x06, 0, 0, 0x80, 0xC0, 0x00, 0};
    std::vector<uint8_t> withoutDescriptor(descriptors.begin(), descriptors.begin() + 20);
    withoutDescriptor[7] = 12;
    const struct {
        std::vector<uint8_t> bytes;
        std::optional<uint16_t> progress;
    } cases[] = {
        {fixed, 0x4001}, {noSksv, std::nullopt}, {otherKey, std::nullopt},
        {descriptors, 0xC000}, {withoutDescriptor, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].progress, Sense::parse(cases[i].bytes).progress());
    }
}

TEST(Sense, DescribesCodesFromTheTable) {
    EXPECT_EQ(Sense(2, 0x3A, 0x02).describe(), "2/3A/02 not ready: medium not present - tray open");
    EXPECT_EQ(Sense(5, 0x21, 0x02).describe(), "5/21/02 illegal request: invalid address for write");
    // Unknown qualifier of a known code, and an unknown code.
    EXPECT_EQ(Sense(3, 0x0C, 0x7F).describe(), "3/0C/7F medium error: write error (qualifier 127)");
    // With no text for the code, the numbers themselves are printed in hexadecimal. A known code
    // with an unknown qualifier keeps its text and adds the qualifier in decimal, 7Fh being 127.
    EXPECT_EQ(Sense(4, 0xC1, 0x00).describe(), "4/C1/00 hardware error: additional sense C1h/00h");
}

}  // namespace
