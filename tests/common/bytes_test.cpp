/*
 * Checks that the big-endian, little-endian and both-order helpers put every byte in its place and
 * read the same value back.
 */
#include "common/bytes.h"

#include <gtest/gtest.h>

#include <array>

using namespace velmora::bytes;

TEST(Bytes, BigEndianRoundTripsAndLaysOutMostSignificantFirst) {
    std::array<uint8_t, 4> b{};
    putBe32(b.data(), 0x01020304);
    EXPECT_EQ((std::array<uint8_t, 4>{1, 2, 3, 4}), b);
    EXPECT_EQ(0x01020304u, getBe32(b.data()));
    EXPECT_EQ(0x0102u, getBe16(b.data()));
    EXPECT_EQ(0x010203u, getBe24(b.data()));
    // The high bit is set here, so a getter that extended the sign would return more than 0xFFFE.
    putBe16(b.data(), 0xFFFE);
    EXPECT_EQ(0xFFFEu, getBe16(b.data()));
}

TEST(Bytes, BothByteOrderPutsTheLittleEndianCopyFirst) {
    std::array<uint8_t, 8> b{};
    putBoth32(b.data(), 0x11223344);
    EXPECT_EQ((std::array<uint8_t, 8>{0x44, 0x33, 0x22, 0x11, 0x11, 0x22, 0x33, 0x44}), b);
    EXPECT_EQ(0x11223344u, getLe32(b.data()));
    EXPECT_EQ(0x11223344u, getBe32(b.data() + 4));
    std::array<uint8_t, 4> h{};
    putBoth16(h.data(), 0xABCD);
    EXPECT_EQ((std::array<uint8_t, 4>{0xCD, 0xAB, 0xAB, 0xCD}), h);
    EXPECT_EQ(0xABCDu, getLe16(h.data()));
}
