/*
 * Pins down the helpers for disc addresses, 32-bit shifts, bit tests and the temporary folder,
 * together with the value object for minute, second and frame. Addresses count 75 frames a second
 * and start 150 frames before block 0, and lead-in addresses are written as times just below 100
 * minutes. The text 99:59:74 can thus mean block -151 or 449849, and several cases settle which
 * one is given.
 */
#include "transport/misc.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/failure.h"
#include "transport/msf.h"

using velmora::Failure;
using velmora::transport::clsMISC;
using velmora::transport::clsMSF;

// Block 0 is frame 150, or 00:02:00. Block -151 would be frame -1, so 100 minutes (450000 frames)
// are added, giving 449999, or 99:59:74. Block 449849 reaches the same text without wrapping, and
// the next one goes on to three-digit minutes.
TEST(Misc, LBA2MSFCoversPregapLeadInWrapAndHundredMinutes) {
    struct Case { int32_t lba; const char* msf; };
    for (auto c : {Case{0, "00:02:00"}, Case{-150, "00:00:00"}, Case{-151, "99:59:74"},
                   Case{449849, "99:59:74"}, Case{449850, "100:00:00"}, Case{359849, "79:59:74"}})
        EXPECT_EQ(c.msf, clsMISC::LBA2MSF(c.lba)) << c.lba;
}

TEST(Misc, MSF2LBAWrapsLeadInMinutesUnlessPositive) {
    EXPECT_EQ(0, clsMISC::MSF2LBA(0, 2, 0));
    EXPECT_EQ(-151, clsMISC::MSF2LBA(99, 59, 74, false));
    EXPECT_EQ(449849, clsMISC::MSF2LBA(99, 59, 74, true));
    EXPECT_EQ(404849, clsMISC::MSF2LBA(89, 59, 74, false));
    EXPECT_EQ(404849, clsMISC::MSF2LBA(89, 59, 74, true));
    // 97:26:66 is frame 438516; less 150 that is 438366, and less 450000 it is -11634. Minute 89
    // above is not wrapped with either flag.
    EXPECT_EQ(-11634, clsMISC::MSF2LBA(97, 26, 66));  // a typical lead-in start
}

TEST(Misc, AddressConversionsRaiseOverflowOutsideTheLongRange) {
    // The unary plus turns each lambda into a plain function pointer, giving the list a single
    // type. The values pass the limit in the minute product, in adding 150, and in subtracting 150
    // from the lowest value.
    for (auto fn : {+[] { clsMISC::MSF2LBA(1000000, 0, 0); }, +[] { clsMISC::LBA2MSF(2147483600); },
                    +[] { clsMISC::MSF2LBA(0, 0, -2147483647 - 1); }}) {
        try {
            fn();
            ADD_FAILURE() << "no failure raised";
        } catch (const Failure& f) {
            EXPECT_EQ(velmora::kOverflow, f.number());
        }
    }
}

TEST(Misc, ShiftsAreLogicalOnThe32BitPattern) {
    struct Case { int32_t value, bits, right, left; };
    // Counts of zero or less leave the value alone, and counts of 32 or more give 0. The lowest
    // value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
    for (auto c : {Case{-1, 1, 2147483647, -2}, Case{-2147483647 - 1, 31, 1, 0}, Case{1, 31, 0, -2147483647 - 1},
                   Case{3, 31, 0, -2147483647 - 1}, Case{12345, 0, 12345, 12345}, Case{12345, -3, 12345, 12345},
                   Case{-1, 40, 0, 0}, Case{-1, 32, 0, 0}, Case{0x40000000, 1, 0x20000000, -2147483647 - 1}}) {
        EXPECT_EQ(c.right, clsMISC::RShift(c.value, c.bits)) << c.value << " >> " << c.bits;
        EXPECT_EQ(c.left, clsMISC::LShift(c.value, c.bits)) << c.value << " << " << c.bits;
    }
}

TEST(Misc, IsBitSetTestsBitsZeroToSevenOnly) {
    EXPECT_TRUE(clsMISC::IsBitSet(5, 2));
    EXPECT_FALSE(clsMISC::IsBitSet(5, 1));
    EXPECT_TRUE(clsMISC::IsBitSet(0x80, 7));
    EXPECT_FALSE(clsMISC::IsBitSet(255, 8));
    EXPECT_FALSE(clsMISC::IsBitSet(255, 200));
}

TEST(Misc, MSF2PartsStepsThreeCharactersAndReadsMalformedPartsAsZero) {
    struct Case { const char* text; int32_t m, s, f; };
    // Parts are read from offsets 0, 3 and 6. In "100:05:07" the last two offsets fall on colons,
    // so both parts read as 0. Fractions round to the nearest whole number, with halves going to
    // the even one: 2.5 gives 2 and 3.5 gives 4.
    for (auto c : {Case{"12:34:56", 12, 34, 56}, Case{"100:05:07", 100, 0, 0}, Case{"", 0, 0, 0},
                   Case{"7", 7, 0, 0}, Case{" 1:x2:3", 1, 0, 3}, Case{"01:02:2.5", 1, 2, 2},
                   Case{"01:02:3.5", 1, 2, 4}}) {
        clsMSF p = clsMISC::MSF2Parts(c.text);
        EXPECT_EQ(c.m, p.M()) << c.text;
        EXPECT_EQ(c.s, p.s()) << c.text;
        EXPECT_EQ(c.f, p.F()) << c.text;
    }
}

TEST(Msf, ValueObjectConvertsBothWaysWithoutLeadInWrapOnRead) {
    clsMSF msf;
    EXPECT_EQ("00:00:00", msf.MSF());
    msf.LBA(-151);
    EXPECT_EQ("99:59:74", msf.MSF());
    // Set from -151 but read back as 449849: the object holds only the time, and reading it does
    // not wrap.
    EXPECT_EQ(449849, msf.LBA());
    msf.MSF("79:59:74");
    EXPECT_EQ(79, msf.M());
    EXPECT_EQ(359849, msf.LBA());
    msf.M(3);
    msf.s(5);
    msf.F(9);
    EXPECT_EQ("03:05:09", msf.MSF());
}

TEST(Misc, TempDirectoryFollowsTmpdirAndEndsInTheSeparator) {
    const char* saved = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string keep = saved ? saved : "";
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ("/var/tmp/", clsMISC::GetTempDirectory());
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ("/var/tmp/", clsMISC::GetTempDirectory());
    unsetenv("TMPDIR");
    EXPECT_EQ('/', clsMISC::GetTempDirectory().back());
    if (saved) setenv("TMPDIR", keep.c_str(), 1);
}
