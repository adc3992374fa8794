// Reading drive answers: the fields used, and answers whose lengths or counts
// claim more than was asked for or than arrived.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "common/bytes.h"
#include "mmc/mmc.h"

namespace mmc = velmora::mmc;
namespace bytes = velmora::bytes;

namespace {

// A MODE SENSE(10) answer for page 2Ah with block descriptors off.
struct CapabilitiesPage {
    uint16_t readMax = 0, readCur = 0, writeMax = 0, writeCur = 0, writeCurSelected = 0;
    std::vector<std::pair<uint8_t, uint16_t>> descriptors{};  // rotation control, speed
    std::optional<uint16_t> declaredCount{};                    // default: the descriptors given
    std::optional<uint16_t> modeDataLength{};                   // default: what the answer holds
    std::optional<size_t> bufferSize{};                         // default: the whole answer

    // Builds an 8-byte header, 32 fixed page bytes and 4 bytes per descriptor. Page byte n sits at
    // index 8 + n, and descriptors start at 40. Three descriptors make 52 bytes, with a mode data
    // length of 50 and a page length of 42.
    std::vector<uint8_t> answer() const {
        std::vector<uint8_t> a(8 + 32 + 4 * descriptors.size());
        // The length does not count its own two bytes.
        bytes::putBe16(&a[0], modeDataLength.value_or(uint16_t(a.size() - 2)));
        a[8] = 0x2A;
        // Leaves out the 8 header bytes and the first two bytes of the page.
        a[9] = uint8_t(a.size() - 10);
        bytes::putBe16(&a[8 + 8], readMax);
        bytes::putBe16(&a[8 + 14], readCur);
        bytes::putBe16(&a[8 + 18], writeMax);
        bytes::putBe16(&a[8 + 20], writeCur);
        bytes::putBe16(&a[8 + 28], writeCurSelected);
        bytes::putBe16(&a[8 + 30], declaredCount.value_or(uint16_t(descriptors.size())));
        for (size_t i = 0; i < descriptors.size(); ++i) {
            a[40 + 4 * i + 1] = descriptors[i].first;
            bytes::putBe16(&a[40 + 4 * i + 2], descriptors[i].second);
        }
        // Cut last, so the length fields still describe the full answer, as when a transfer stops
        // early.
        a.resize(bufferSize.value_or(a.size()));
        return a;
    }
};

// A call also shields the commas of the list from the test macros, which would split a bare braced
// list into several arguments.
std::vector<uint16_t> speeds(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

}  // namespace

TEST(Answers, CapacityIsLastBlockTimes2048) {
    // 0x00057E3F is 359999, and 359999 * 2048 = 737277952: the last address is multiplied as it
    // is, without adding one.
    const uint8_t last359999[8] = {0x00, 0x05, 0x7E, 0x3F, 0, 0, 0x08, 0};
    EXPECT_DOUBLE_EQ(737277952.0, mmc::capacityFromAnswer(last359999));
    // The address must be read as unsigned, and the product exceeds 32 bits, hence the double.
    const uint8_t allOnes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x08, 0};
    EXPECT_DOUBLE_EQ(4294967295.0 * 2048, mmc::capacityFromAnswer(allOnes));
}

TEST(Answers, BufferCapacityDecidesWhetherWaitingCanHelp) {
    struct Case { uint32_t total, free; bool draining; };
    // Waiting helps only while free is below total. A fully free buffer, a total of zero and a
    // free count above the total all give false.
    for (auto c : {Case{1 << 20, 1 << 19, true}, Case{1 << 20, 0, true}, Case{1 << 20, 1 << 20, false},
                   Case{0, 0, false}, Case{1000, 2000, false}}) {
        std::array<uint8_t, 12> a{};
        bytes::putBe32(&a[4], c.total);
        bytes::putBe32(&a[8], c.free);
        const mmc::BufferCapacity cap = mmc::bufferCapacityFromAnswer(a);
        EXPECT_EQ(c.total, cap.Total);
        EXPECT_EQ(c.free, cap.Free);
        EXPECT_EQ(c.draining, mmc::bufferIsDraining(cap)) << c.total << " " << c.free;
    }
    // Ends inside the total field at bytes 4 to 7, so the 0xFF bytes must not pass for a size.
    const std::array<uint8_t, 6> shortAnswer{0, 10, 0, 0, 0xFF, 0xFF};
    EXPECT_FALSE(mmc::bufferIsDraining(mmc::bufferCapacityFromAnswer(shortAnswer)));
}

TEST(Answers, MediaEventStatus) {
    struct Case { std::array<uint8_t, 9> a; int32_t tray; bool present; };
    // In byte 5, bit 0 means tray open and bit 1 disc present. The first case has length 0, so its
    // 0x03 is ignored and the tray state is -1, unknown.
    for (const Case& c : {Case{{0, 0, 0, 0, 0, 0x03}, -1, false},        // no event data
                          Case{{0, 6, 4, 0x10, 0, 0x01}, 1, false},      // tray open, empty
                          Case{{0, 6, 4, 0x10, 0, 0x02}, 0, true},       // closed with a disc
                          Case{{0, 6, 4, 0x10, 0, 0x00}, 0, false}}) {   // closed, empty
        EXPECT_EQ(c.tray, mmc::trayStateFromEventStatus(c.a));
        EXPECT_EQ(c.present, mmc::mediumPresentFromEventStatus(c.a));
    }
    const std::array<uint8_t, 2> headerOnly{0, 6};
    // The header promises 6 bytes that did not arrive. This reads as closed, 0, and not as the -1
    // of an answer without event data.
    EXPECT_EQ(0, mmc::trayStateFromEventStatus(headerOnly));
}

TEST(Answers, SpeedFieldsOfTheCapabilitiesPage) {
    CapabilitiesPage p{.readMax = 7056, .readCur = 5645, .writeMax = 8467, .writeCur = 1411, .writeCurSelected = 4234};
    mmc::DriveSpeeds s = mmc::speedsFromCapabilitiesPage(p.answer());
    EXPECT_EQ(7056, s.ReadMax);
    EXPECT_EQ(5645, s.ReadCur);
    EXPECT_EQ(8467, s.WriteMax);
    // The selected speed at page bytes 28-29 wins over the older field at bytes 20-21, which is
    // used when the selected one is zero.
    EXPECT_EQ(4234, s.WriteCur);

    p.writeCurSelected = 0;
    EXPECT_EQ(1411, mmc::speedsFromCapabilitiesPage(p.answer()).WriteCur);

    // An older page that ends before bytes 28-29: whatever the buffer holds there is not a speed.
    p.writeCurSelected = 999;
    // 32 plus the two length bytes gives 34 valid bytes: the header and 26 page bytes. The 999 is
    // in the buffer but past that end.
    p.modeDataLength = 8 + 26 - 2;
    EXPECT_EQ(1411, mmc::speedsFromCapabilitiesPage(p.answer()).WriteCur);

    p.readMax = 0xFFFF;
    // Speeds are capped at 32767, the largest signed 16-bit value.
    EXPECT_EQ(32767, mmc::speedsFromCapabilitiesPage(p.answer()).ReadMax);

    // Ten bytes stop well before the maximum write speed at index 26, so the result is 0 and not
    // 0xFFFF.
    EXPECT_EQ(0, mmc::speedsFromCapabilitiesPage(std::vector<uint8_t>(10, 0xFF)).WriteMax);
}

TEST(Answers, WriteSpeedDescriptors) {
    const CapabilitiesPage three{.descriptors = {{1, 8467}, {0, 7056}, {0, 5645}}};
    // A rotation control of 1 adds 0x8000 to the speed: 8467 becomes 41235. The order of the
    // descriptors is kept.
    EXPECT_EQ(speeds({8467 + 0x8000, 7056, 5645}), mmc::writeSpeedsFromDescriptors(three.answer()));

    // 4 and 2 set the flag just as 1 does; 8 lies outside those three bits and leaves the speed
    // plain.
    CapabilitiesPage rotation{.descriptors = {{4, 1000}, {2, 2000}, {8, 3000}}};
    EXPECT_EQ(speeds({1000 + 0x8000, 2000 + 0x8000, 3000}), mmc::writeSpeedsFromDescriptors(rotation.answer()));

    EXPECT_TRUE(mmc::writeSpeedsFromDescriptors(CapabilitiesPage{}.answer()).empty());
}

TEST(Answers, WriteSpeedDescriptorsBeyondWhatArrivedAreIgnored) {
    struct Case { const char* what; CapabilitiesPage page; size_t expected; };
    // The smallest of three limits decides: the declared count, the mode data length plus 2, and
    // the buffer size. A buffer of 40 + 6 bytes holds one whole descriptor, the other two bytes
    // are dropped. A length of 42 means 44 valid bytes, again one. A length of 38 means 40, which
    // leaves no room for any, and 39 bytes cut the count field itself in half.
    const std::vector<Case> cases = {
        {"count 500, three present", {.descriptors = {{0, 1}, {0, 2}, {0, 3}}, .declaredCount = 500}, 3},
        {"count 65535, mode data length 65535, buffer of two descriptors",
         {.descriptors = {{0, 1}, {0, 2}, {0, 3}}, .declaredCount = 0xFFFF, .modeDataLength = 0xFFFF,
          .bufferSize = 40 + 8}, 2},
        {"last descriptor cut short", {.descriptors = {{0, 1}, {0, 2}}, .bufferSize = 40 + 6}, 1},
        {"length says one descriptor, buffer holds two",
         {.descriptors = {{0, 1}, {0, 2}}, .modeDataLength = 40 + 4 - 2}, 1},
        {"mode data length 38 hides the count", {.descriptors = {{0, 1}}, .modeDataLength = 38}, 0},
        {"answer shorter than the count field", {.descriptors = {{0, 1}}, .bufferSize = 39}, 0},
        {"empty answer", {.bufferSize = 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, mmc::writeSpeedsFromDescriptors(c.page.answer()).size()) << c.what;
}

TEST(Answers, WriteSpeedsFromMaximumWithoutDescriptors) {
    // Steps of 708 with the maximum itself as the last entry: 9 * 708 = 6372, then 7056 in place
    // of 7080.
    EXPECT_EQ(speeds({708, 1416, 2124, 2832, 3540, 4248, 4956, 5664, 6372, 7056}), mmc::writeSpeedsFromMaximum(7056));
    struct Case { int32_t max; std::vector<uint16_t> list; };
    // The number of entries fits max / 176 / 4 in whole numbers, but at least one. 1760 gives 10,
    // then 2: 708 and the maximum, skipping 1416. 2112 gives 12, then 3. Below 176 the list is a
    // single 0.
    for (const Case& c : {Case{175, speeds({0})}, Case{0, speeds({0})}, Case{176, speeds({176})},
                          Case{1232, speeds({1232})}, Case{1408, speeds({708, 1408})},
                          Case{1760, speeds({708, 1760})}, Case{2112, speeds({708, 1416, 2112})}})
        EXPECT_EQ(c.list, mmc::writeSpeedsFromMaximum(c.max)) << c.max;
}
