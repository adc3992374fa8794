// Blank as a host meets it: it returns at once, the tick blanks on the burn job's thread,
// BurnProgress follows the drive's progress indication on the virtual clock, and the end is
// Finished or Error with the reason. The recorders here blank at the pace of their write speed.
#include <gtest/gtest.h>

#include <algorithm>

#include "burn/blank_job.h"
#include "tests/control/machine.h"

namespace velmora::testing {
namespace {

class Blank : public Machine {
protected:
    // A paced CD-RW (a short one where the whole disc is blanked) at E.
    std::shared_ptr<sim::Drive> cdrw(const std::string& faults = {}, int32_t lastLeadOut = 0) {
        sim::DiscSpec spec;
        spec.kind = sim::MediumKind::CdRw;
        sim::RecorderOptions options;
        options.speedFactor = 1;
        options.faults = sim::parseFaultRules(faults);
        auto drive = attachWriterWith('E', spec, options, [lastLeadOut](sim::DiscState& s) {
            if (lastLeadOut) s.atipLastLeadOut = lastLeadOut;
        });
        EXPECT_EQ(0, control_->Init());
        return drive;
    }
    void burnSession(const std::string& name) {
        const std::string file = localFile(name, 300000);
        ASSERT_TRUE(control_->FileAdd(file));
        control_->Burn("E", 65535);
        runJob();
        ASSERT_TRUE(control_->lastBurnReport().succeeded()) << control_->LastBurnProblem();
        ASSERT_TRUE(control_->FileRemove("\\" + name));
    }
    void runJob() {
        ASSERT_TRUE(loop_.runUntil([&] { return control_->burnState() == control::BurnState::Idle; }));
    }
    // Blanks E and returns the events; the percentages must rise and the last event ends it.
    std::vector<Event> blank(bool full) {
        takeEvents();
        control_->Blank("E", full);
        EXPECT_EQ(control::BurnState::Armed, control_->burnState());
        EXPECT_TRUE(sink_.events.empty()) << "Blank returns before anything happens";
        runJob();
        std::vector<Event> events = takeEvents();
        std::vector<int32_t> percents;
        for (const Event& e : events)
            if (e.name == "BurnProgress") percents.push_back(e.number);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        return events;
    }
};

TEST_F(Blank, QuickAndFullBlankMakeTheCdRwNewWithProgress) {
    struct Case {
        bool full;
        int32_t lastLeadOut;     // a short disc for the whole-disc blank
        int64_t blocks;          // what the drive rewrites, at the 300 blocks a second of 4x
    };
    for (Case c : {Case{false, 0, 6750 + 4500}, Case{true, 30000, 30000}}) {
        SCOPED_TRACE(c.full ? "full" : "quick");
        std::shared_ptr<sim::Drive> drive = cdrw({}, c.lastLeadOut);
        burnSession("one.mp3");
        burnSession("two.mp3");
        ASSERT_EQ(2, drive->disc().closedSessions());
        const int64_t before = clock_.now;
        std::vector<Event> events = blank(c.full);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ("Finished", events.back().name) << events.back().text;
        EXPECT_GE(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.name == "BurnProgress"; }), 10);
        EXPECT_EQ((Event{"BurnProgress", 100, ""}), events[events.size() - 2]);
        // The drive's own pace on the virtual clock: the blocks at the selected speed.
        const double rate = drive->writeSpeed() * 1000.0 / 2352.0;
        EXPECT_NEAR(double(clock_.now - before) / 1000.0, double(c.blocks) / rate, 2.0);
        EXPECT_TRUE(drive->disc().blank());
        EXPECT_TRUE(control_->IsEmptyMedia("E"));
        EXPECT_TRUE(control_->lastBlank().blanked);
        EXPECT_EQ("", control_->LastBurnProblem());
        burnSession("three.mp3");  // and it takes a burn again
    }
}

TEST_F(Blank, DiscsThatCannotBeBlankedAreRefusedWithTheReason) {
    struct Case {
        const char* what;
        sim::DiscSpec spec;
        const char* reason;
    };
    sim::DiscSpec cdr, empty;
    empty.kind = sim::MediumKind::None;
    for (const Case& c : {Case{"CD-R", cdr, "is a CD-R, which is written once and cannot be blanked"},
                          Case{"no disc", empty, "holds no disc"}}) {
        SCOPED_TRACE(c.what);
        attachWriter('E', c.spec);
        ASSERT_EQ(0, control_->Init());
        std::vector<Event> events = blank(false);
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ("Error", events[0].name);
        EXPECT_EQ(burn::kBurnErrInvalidMedium, events[0].number);
        EXPECT_NE(std::string::npos, events[0].text.find(c.reason)) << events[0].text;
        EXPECT_EQ(events[0].text, control_->LastBurnProblem());
    }
}

TEST_F(Blank, ABlankCutShortIsToldAndTheNextBlankMendsIt) {
    std::shared_ptr<sim::Drive> drive = cdrw("blank-interrupted");
    burnSession("one.mp3");
    std::vector<Event> events = blank(false);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ((Event{"Error", burn::kBlankErrFailed, events.back().text}), events.back());
    EXPECT_NE(std::string::npos, events.back().text.find("stopped blanking")) << events.back().text;
    EXPECT_NE(std::string::npos, events.back().text.find("blank it again")) << events.back().text;
    // A burn is refused with what to do.
    ASSERT_TRUE(control_->FileAdd(localFile("two.mp3", 300000)));
    const control::BurnPlan plan = control_->planBurn("E");
    EXPECT_EQ(burn::kBurnErrDiscNotEmpty, plan.refusalNumber);
    EXPECT_NE(std::string::npos, plan.refusal.find("a blank of it did not finish")) << plan.refusal;
    // The second blank finishes, and the disc takes the burn.
    events = blank(false);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ("Finished", events.back().name) << events.back().text;
    EXPECT_TRUE(drive->disc().blank());
    control_->Burn("E", 65535);
    runJob();
    EXPECT_TRUE(control_->lastBurnReport().succeeded()) << control_->LastBurnProblem();
}

TEST_F(Blank, OneJobAtATime) {
    cdrw();
    ASSERT_TRUE(control_->FileAdd(localFile("one.mp3", 300000)));
    // A blank armed refuses a burn, and Cancel calls it off before anything is sent.
    control_->Blank("E", false);
    control_->Burn("E", 65535);
    control_->Cancel();
    runJob();
    std::vector<Event> events = takeEvents();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(velmora::kCannotPerform, events[0].number);
    EXPECT_NE(std::string::npos, events[0].text.find("a blank onto drive E")) << events[0].text;
    EXPECT_EQ(burn::kBurnErrStoppedBeforeWriting, events[1].number);
    // A burn armed refuses a blank.
    control_->Burn("E", 65535);
    control_->Blank("E", false);
    runJob();
    events = takeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(velmora::kCannotPerform, events[0].number);
    EXPECT_EQ("Finished", events.back().name);
}

}  // namespace
}  // namespace velmora::testing
