// What a user of the drive side meets around the specified answers: a letter
// that names no drive, an unopenable first drive beside a working one, and a
// DVD in the drive while the CD write speeds are asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/control/machine.h"
#include "transport/cdrom.h"

namespace sim = velmora::sim;
using velmora::testing::Event;
using velmora::testing::Machine;
using velmora::testing::discSpec;

namespace {

using DriveMends = Machine;

}  // namespace

TEST_F(DriveMends, EachCaseGivesTheAnswerAUserCanTrust) {
    struct Case {
        const char* what;
        std::function<void(Machine&)> attach;
        std::function<void(velmora::control::cVelmora&)> check;
        std::vector<Event> events;
    };
    const std::string noSuchDrive = "FunGetSpeedsX:there is no CD/DVD drive Q: (no drive has that letter)";
    const std::vector<Case> cases = {
        {"an unknown letter is no drive, not the first one",
         [](Machine& m) { m.attachWriterAt('D'); },
         [](velmora::control::cVelmora& c) { EXPECT_EQ(velmora::kNoSuchDrive, c.GetSpeedsX("Q")); },
         {{"Error", velmora::kNoSuchDrive, noSuchDrive}}},
        {"an unopenable first drive does not hide a working second one",
         [](Machine& m) {
             m.attachBrokenAt('D');
             m.attachWriterAt('E');
         },
         [](velmora::control::cVelmora& c) {
             EXPECT_EQ(0, c.Init());
             EXPECT_EQ(velmora::transport::kInterfacePassThrough, velmora::transport::sharedCDROM().CurrentInterface());
         },
         {}},
        {"a DVD in the drive leaves the CD write speeds readable",
         [](Machine& m) { m.attachWriterAt('E', discSpec(sim::MediumKind::Dvd, false, {})); },
         [](velmora::control::cVelmora& c) {
             velmora::control::VariantCollection speeds;
             EXPECT_EQ(0, c.GetSpeeds("E", speeds));
             EXPECT_GT(c.GetSpeedsX("E"), 0);
             EXPECT_EQ(speeds.Count(), c.GetSpeedsX("E"));
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.attach(*this);
        c.check(*control_);
        EXPECT_EQ(c.events, takeEvents());
    }
}
