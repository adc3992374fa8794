// What a host may do to a burn from inside its own events and between its
// calls: cancel at any moment, call Burn again, change the file list, call
// Init, or destroy the control. Each has a clear end; the disc is left
// readable or untouched, never half-managed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "iso/iso9660_writer.h"
#include "sim/disc.h"
#include "tests/control/machine.h"
#include "tests/support/opcodes.h"

namespace velmora::testing {
namespace {

using namespace velmora::testing::opcodes;

// A sink that runs host code at a chosen event, once.
struct ActingSink : RecordingSink {
    std::string at;          // "StartBurning", "BurnProgress", "ClosingSession", "Finished"
    std::function<void()> act;
    void fire(const std::string& name) {
        if (name != at || !act) return;
        auto once = std::move(act);
        act = nullptr;
        once();
    }
    void StartBurning() override { RecordingSink::StartBurning(); fire("StartBurning"); }
    void BurnProgress(int16_t n) override { RecordingSink::BurnProgress(n); fire("BurnProgress"); }
    void ClosingSession() override { RecordingSink::ClosingSession(); fire("ClosingSession"); }
    void Finished() override { RecordingSink::Finished(); fire("Finished"); }
};

class HostHazards : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        acting_ = {};
        drive_ = attachWriter('E');
        ASSERT_EQ(0, control_->Init());
        control_->setEventSink(&acting_);
        ASSERT_TRUE(control_->FileAdd(localFile("big.mp3", 9 * 1024 * 1024)));
    }
    void TearDown() override {
        if (control_) control_->setEventSink(nullptr);
        drive_.reset();
        Machine::TearDown();
    }
    void runJob() {
        ASSERT_TRUE(loop_.runUntil([&] { return control_->burnState() == control::BurnState::Idle; }));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Event& e : acting_.events)
            if (e.name != "BurnProgress" || e.number == 100) out.push_back(e.name == "Error" ? "Error " + std::to_string(e.number) : e.name);
        return out;
    }
    size_t writes() const { return drive_->log().withOpcode(kOpWrite10).size(); }

    ActingSink acting_;
    std::shared_ptr<sim::Drive> drive_;
};

const std::vector<std::string> kWholeBurn = {"StartBurning", "BurnProgress", "ClosingSession", "Finished"};
// Stopped while writing: no BurnProgress 100, the session closed, and Error 23 just before Finished.
const std::vector<std::string> kStoppedBurn = {"StartBurning", "ClosingSession", "Error 23", "Finished"};

// Cancel before, during and after the write: each ends as said, and a later burn is not touched.
// A stop before the first block sends nothing that records and leaves the disc as it was (in
// the drive): Error 21 says so.
TEST_F(HostHazards, CancelAtEveryMoment) {
    struct Case {
        const char* at;                  // the event in which the host cancels; "" before the tick
        std::vector<std::string> events;
        bool anyBlock;                   // blocks were written
        bool wholeFile;                  // all of them
        bool ejected;
    };
    const std::vector<Case> cases = {
        {"", {"Error 21"}, false, false, false},
        {"StartBurning", {"StartBurning", "Error 21"}, false, false, false},
        {"BurnProgress", kStoppedBurn, true, false, true},
        {"ClosingSession", kWholeBurn, true, true, true},
        // Finished comes before the disc is released: a Cancel there still ejects it.
        {"Finished", kWholeBurn, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        TearDown();
        SetUp();
        control_->EjectAfterWrite(false);
        acting_.at = c.at;
        acting_.act = [&] { control_->Cancel(); };
        control_->Burn("E", 1764);
        if (std::string(c.at).empty()) control_->Cancel();
        runJob();
        EXPECT_EQ(c.events, names());
        EXPECT_EQ(c.anyBlock, writes() > 0);
        const bool whole = !drive_->disc().tracks.empty() && drive_->disc().tracks.back().size > 4608;
        EXPECT_EQ(c.wholeFile, whole);
        EXPECT_EQ(c.ejected, drive_->disc().trayOpen);
        EXPECT_TRUE(loop_.empty()) << "nothing is left armed";
        if (!c.anyBlock) {
            EXPECT_TRUE(drive_->disc().blank());
        }

        // The next burn goes through whole.
        acting_.events.clear();
        control_->CloseDrive("E");
        control_->Burn("E", 1764);
        runJob();
        EXPECT_EQ(kWholeBurn, names());
        EXPECT_GT(drive_->disc().tracks.back().size, 4608);
    }
}

TEST_F(HostHazards, ASecondBurnWhileOneRunsIsRefusedAndChangesNothing) {
    acting_.at = "BurnProgress";
    acting_.act = [&] { control_->Burn("Q", 1); };
    control_->Burn("E", 1764);
    runJob();
    ASSERT_FALSE(acting_.events.empty());
    std::vector<std::string> got = names();
    EXPECT_EQ((std::vector<std::string>{"StartBurning", "Error 17", "BurnProgress", "ClosingSession", "Finished"}), got);
    for (const Event& e : acting_.events) {
        if (e.name == "Error") {
            EXPECT_NE(std::string::npos, e.text.find("drive E is running")) << e.text;
        }
    }
    EXPECT_TRUE(control_->lastBurnReport().succeeded());
    EXPECT_TRUE(loop_.empty()) << "no second job is waiting";
}

// Init, FileAdd and FileRemove from an event: the running burn keeps the list it started with.
TEST_F(HostHazards, TheFileListChangedDuringABurnIsTheNextBurnsList) {
    const std::string later = localFile("later.mp3", 5000);
    acting_.at = "BurnProgress";
    acting_.act = [&] {
        EXPECT_TRUE(control_->FileAdd(later));
        EXPECT_EQ(0, control_->Init());
        EXPECT_EQ(0, control_->FilesCount());
    };
    control_->Burn("E", 1764);
    runJob();
    EXPECT_EQ(kWholeBurn, names());
    EXPECT_TRUE(control_->lastBurnReport().succeeded());
    EXPECT_GT(drive_->disc().tracks.back().size, 4608);
}

// Cancel after an Init inside an event still reaches the burn that runs.
TEST_F(HostHazards, ACancelAfterAnInitInsideAnEventStopsTheRunningBurn) {
    acting_.at = "BurnProgress";
    acting_.act = [&] {
        EXPECT_EQ(0, control_->Init());
        control_->Cancel();
    };
    control_->Burn("E", 1764);
    runJob();
    EXPECT_EQ(kStoppedBurn, names());
    ASSERT_FALSE(drive_->disc().tracks.empty());
    EXPECT_LT(drive_->disc().tracks.back().size, 4608) << "the rest of the file was not sent";
}

// While the image is built the host's loop runs: the tree does not change under the build.
TEST_F(HostHazards, TheTreeStaysAsItIsWhileTheImageIsBuilt) {
    const std::string later = localFile("later.mp3", 5000);
    control_->setBurnOptions({false, true, false, false, false, {}});  // a whole image: many yields
    bool triedDuringBuild = false;
    std::function<void()> poll;
    poll = [&] {
        if (control_->burnState() == control::BurnState::Burning && !triedDuringBuild &&
            control_->imageBuilder() && acting_.events.empty()) {
            triedDuringBuild = true;
            EXPECT_FALSE(control_->FileAdd(later));
            EXPECT_FALSE(control_->FileRemove("\\big.mp3"));
        }
        if (control_->burnState() != control::BurnState::Idle) loop_.postAfter(1, poll);
    };
    control_->Burn("E", 1764);
    loop_.postAfter(1, poll);
    runJob();
    EXPECT_TRUE(triedDuringBuild);
    EXPECT_EQ(kWholeBurn, names());
    EXPECT_EQ(1, control_->FilesCount());
}

// The host destroys the control inside an event: the burn stops as after Cancel, the
// disc is closed and released (stopped before its first block, left as it was), and no
// event reaches the host after that.
TEST_F(HostHazards, TheControlDestroyedInsideAnEventStopsItsBurnCleanly) {
    for (const char* at : {"StartBurning", "BurnProgress", "ClosingSession", "Finished"}) {
        SCOPED_TRACE(at);
        TearDown();
        SetUp();
        acting_.at = at;
        size_t eventsWhenDestroyed = 0;
        acting_.act = [&] {
            control_.reset();
            eventsWhenDestroyed = acting_.events.size();
        };
        control_->Burn("E", 1764);
        ASSERT_TRUE(loop_.runUntil([&] { return !control_; }));
        loop_.runUntil([&] { return loop_.empty(); });
        EXPECT_EQ(eventsWhenDestroyed, acting_.events.size());
        EXPECT_FALSE(drive_->locked());
        EXPECT_EQ(std::string(at) != "StartBurning", drive_->disc().trayOpen);
        EXPECT_FALSE(drive_->disc().openTrack.has_value());
        EXPECT_EQ(std::string(at) == "StartBurning" ? 0 : 1, drive_->disc().closedSessions());
        control_ = std::make_unique<control::cVelmora>(host_, clock_);
    }
}

}  // namespace
}  // namespace velmora::testing
