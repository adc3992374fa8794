/*
 * Checks how an ATIP lead-in start time becomes a manufacturer name. The time is written as a text
 * key with its frames cut down to whole tens, and that key is looked up in a fixed table whose
 * rows carry two keys and a name. A time without a matching row gives "Unbekannt".
 */
#include <gtest/gtest.h>

#include <string>

#include "mmc/manufacturer.h"

namespace mmc = velmora::mmc;

// The frames are cut, not rounded: 37 gives 30, and 5 gives 00 rather than 10.
TEST(Manufacturer, LeadInKeyDropsTheFramesUnitsDigit) {
    EXPECT_EQ("97,24,00", mmc::leadInKey(97, 24, 1));
    EXPECT_EQ("97,24,30", mmc::leadInKey(97, 24, 37));
    EXPECT_EQ("05,03,00", mmc::leadInKey(5, 3, 5));
}

// The row order decides between matches, whichever of a row's two keys matched: 97:46:05 becomes
// "97,46,00" and finds an earlier row's second key before later rows are looked at.
TEST(Manufacturer, LookupsByLeadInStart) {
    struct Case { uint8_t m, s, f; const char* name; };
    for (auto c : {Case{97, 24, 1, "Taiyo Yuden Company Limited"},           // first key
                   Case{97, 24, 17, "SONY Corporation"},
                   Case{97, 46, 5, "Taiyo Yuden Company Limited"},           // second key, before later rows
                   Case{97, 29, 4, "Harmonic Hall Optical Disc Ltd."},       // first of two rows with this key
                   Case{97, 46, 40, "FUJI Photo Film Co., Ltd."},            // both keys equal
                   Case{97, 22, 50, "Hong Kong Digital Technology Co., Ltd."},
                   Case{97, 17, 9, "Moser Baer India Limited"},              // last row
                   Case{97, 28, 39, "Auvistar Industry Co.,Ltd."},           // first row
                   Case{0, 0, 0, "Unbekannt"},                               // failed ATIP read
                   Case{97, 99, 0, "Unbekannt"}})
        EXPECT_EQ(c.name, mmc::manufacturerForLeadIn(c.m, c.s, c.f)) << int(c.m) << ":" << int(c.s) << ":" << int(c.f);
}

TEST(Manufacturer, TableHasSeventyRowsOfWellFormedKeys) {
    const auto table = mmc::manufacturerTable();
    ASSERT_EQ(70u, table.size());
    for (const mmc::ManufacturerRow& row : table) {
        for (std::string key : {row.FirstKey, row.SecondKey}) {
            ASSERT_EQ(8u, key.size()) << key;
            EXPECT_EQ('0', key[7]) << key;  // frames are whole tens
        }
    }
    // Pins two rows by index, so an inserted or moved row shows up here.
    EXPECT_EQ(std::string("Moser Baer India Limited"), table[69].Name);
    EXPECT_EQ(std::string("Taeil Media Co.,Ltd."), table[58].Name);
}
