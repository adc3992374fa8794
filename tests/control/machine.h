// A machine for the control's tests: the shared transport emptied of every
// drive, simulated recorders attached to chosen letters, and a control hosted
// on an event loop with a virtual clock, its events recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "control/cvelmora.h"
#include "control/event_loop.h"
#include "sim/disc.h"
#include "sim/drive.h"
#include "tests/support/recorders.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

// One event as the host saw it.
struct Event {
    Event(std::string n, int32_t num = 0, std::string t = {}) : name(std::move(n)), number(num), text(std::move(t)) {}
    std::string name;
    int32_t number;      // ErrNum, nPercent
    std::string text;    // ErrDescription
    bool operator==(const Event&) const = default;
};

class RecordingSink : public control::EventSink {
public:
    void ClosingSession() override { events.push_back({"ClosingSession"}); }
    void Finished() override { events.push_back({"Finished"}); }
    void StartBurning() override { events.push_back({"StartBurning"}); }
    void BurnProgress(int16_t nPercent) override { events.push_back({"BurnProgress", nPercent, {}}); }
    void Error(int32_t ErrNum, const std::string& ErrDescription) override {
        events.push_back({"Error", ErrNum, ErrDescription});
    }
    std::vector<Event> events;
};

class Machine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A recorder with a disc made from `spec` (and edited by `edit`), attached at `letter`.
    std::shared_ptr<sim::Drive> attachWriter(char letter, const sim::DiscSpec& spec = {},
                                             const std::string& faults = {},
                                             const std::function<void(sim::DiscState&)>& edit = {});
    // The same with recorder options of the test's own (the machine's clock is set in them).
    std::shared_ptr<sim::Drive> attachWriterWith(char letter, const sim::DiscSpec& spec, sim::RecorderOptions options,
                                                 const std::function<void(sim::DiscState&)>& edit = {});
    void attachReader(char letter, const sim::DiscSpec& spec = {});
    // A letter whose device cannot be opened.
    void attachBroken(char letter);

public:
    // The same, for tables of cases that set up a machine of their own.
    void attachWriterAt(char letter, const sim::DiscSpec& spec = {}) { attachWriter(letter, spec); }
    void attachBrokenAt(char letter) { attachBroken(letter); }

protected:
    // A local file of `bytes` bytes in the test's folder.
    std::string localFile(const std::string& name, size_t bytes = 100);
    // The events recorded so far, and forgets them.
    std::vector<Event> takeEvents();

    FakeClock clock_;
    control::EventLoop loop_{clock_};
    control::EventLoopHost host_{loop_};
    RecordingSink sink_;
    std::unique_ptr<control::cVelmora> control_;
    std::unique_ptr<TempDir> dir_;

private:
    std::string newDiscPath();
    std::vector<char> attached_;
    int discs_ = 0;
};

// A disc of `kind`; with `trayOpen`, in a drive whose tray is open; a pressed disc holds `content`.
sim::DiscSpec discSpec(sim::MediumKind kind, bool trayOpen = false, const std::string& content = {});

// The number of the failure `call` raises; 0 when it raises none.
int failureNumberOf(const std::function<void()>& call);

// One closed session with one 1000-block data track (and its two run-out blocks).
void oneSession(sim::DiscState& s, bool finalized);

}  // namespace velmora::testing
