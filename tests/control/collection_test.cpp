/*
 * Checks how the collection numbers its items: from 1 up to Count, with a kSubscriptOutOfRange
 * failure for an index outside, and later items moving down after Remove.
 */
#include "control/collection.h"

#include <gtest/gtest.h>

#include <string>

using velmora::Failure;
using velmora::control::Collection;

TEST(Collection, IsOneBasedAndRaisesSubscriptOutOfRangeOutside) {
    Collection<std::string> c;
    c.Add("D");
    c.Add("E");
    EXPECT_EQ(2, c.Count());
    EXPECT_EQ("D", c.Item(1));
    EXPECT_EQ("E", c.Item(2));
    for (int32_t bad : {0, 3, -1}) {
        try {
            c.Item(bad);
            ADD_FAILURE() << bad;
        } catch (const Failure& f) {
            EXPECT_EQ(velmora::kSubscriptOutOfRange, f.number());
        }
    }
    c.Remove(1);
    EXPECT_EQ("E", c.Item(1));
    // One item is left, so 2 is out of range.
    EXPECT_THROW(c.Remove(2), Failure);
}
