// The open-addressed index the tree and the name mapping keep their keys in:
// values under one hash, removals in the middle of a probe run, and growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "iso/hash_slots.h"

namespace velmora::iso {
namespace {

// Every value stored under the hash, found by asking for each in turn.
std::vector<int> valuesUnder(const HashSlots<int>& slots, uint64_t hash) {
    std::vector<int> seen;
    slots.find(hash, [&](int v) {
        seen.push_back(v);
        return false;
    });
    std::sort(seen.begin(), seen.end());
    return seen;
}

// Hashes that agree in all their low bits land in one run of slots: a removal in the
// middle of the run must not hide what lies past it, and a value added afterwards
// (into the freed slot) must be found with the rest.
TEST(HashSlotsTest, RemovalsInsideARunOfCollidingHashesHideNothing) {
    HashSlots<int> slots;
    const uint64_t a = 7, b = 7 + (uint64_t(1) << 63);  // equal below bit 63: one start slot
    for (int v = 0; v < 6; ++v) slots.insert(v % 2 ? b : a, v);
    EXPECT_EQ(valuesUnder(slots, a), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(valuesUnder(slots, b), (std::vector<int>{1, 3, 5}));

    EXPECT_TRUE(slots.erase(a, 2));
    EXPECT_FALSE(slots.erase(a, 2));  // gone already
    EXPECT_FALSE(slots.erase(a, 3));  // under the other hash
    EXPECT_EQ(valuesUnder(slots, a), (std::vector<int>{0, 4}));
    EXPECT_EQ(valuesUnder(slots, b), (std::vector<int>{1, 3, 5}));

    slots.insert(a, 9);
    EXPECT_EQ(valuesUnder(slots, a), (std::vector<int>{0, 4, 9}));
    EXPECT_EQ(slots.size(), 6u);

    const int* found = slots.find(b, [](int v) { return v == 3; });
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, 3);
    EXPECT_EQ(slots.find(b, [](int v) { return v == 4; }), nullptr);
}

// Growing moves every value (and drops the removed ones); the same values are found afterwards.
TEST(HashSlotsTest, EveryValueIsFoundAcrossGrowthAndManyRemovals) {
    HashSlots<int> slots;
    const auto hashOf = [](int v) { return uint64_t(v % 400) * 0x9E3779B97F4A7C15ull; };  // 10 to 15 values a hash
    for (int v = 0; v < 4000; ++v) slots.insert(hashOf(v), v);
    for (int v = 0; v < 4000; v += 2) ASSERT_TRUE(slots.erase(hashOf(v), v));
    for (int v = 4000; v < 6000; ++v) slots.insert(hashOf(v), v);
    EXPECT_EQ(slots.size(), 4000u);
    for (int v = 0; v < 6000; ++v) {
        const bool present = v >= 4000 || v % 2 == 1;
        EXPECT_EQ(slots.find(hashOf(v), [&](int w) { return w == v; }) != nullptr, present) << v;
    }
    slots.clear();
    EXPECT_EQ(slots.find(hashOf(1), [](int) { return true; }), nullptr);
    EXPECT_FALSE(slots.erase(hashOf(1), 1));
}

}  // namespace
}  // namespace velmora::iso
