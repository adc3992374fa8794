/*
 * Checks the order, timing and stopping rules of the control's event loop without real waiting:
 * tasks enter the loop with a due time, and running it moves a fake clock forward to them. A host
 * object wraps the same loop to offer a single timer, a yield and an unload flag. Each test builds
 * its clock first, since the loop is constructed on it.
 */
#include "control/event_loop.h"

#include <gtest/gtest.h>

#include <string>

using velmora::FakeClock;
using velmora::control::EventLoop;
using velmora::control::EventLoopHost;

TEST(EventLoop, RunsTasksInDueOrderOnTheVirtualClock) {
    FakeClock clock;
    EventLoop loop(clock);
    std::string order;
    loop.postAfter(30, [&] { order += "c"; });
    loop.post([&] { order += "a"; });
    loop.postAfter(10, [&] { order += "b"; });
    EXPECT_EQ(1, loop.processPending());  // only the one due now
    EXPECT_TRUE(loop.runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ("abc", order);
    EXPECT_EQ(30, clock.now);
    EXPECT_FALSE(loop.runUntil([] { return false; }));  // nothing left to wait for
}

TEST(EventLoop, ATaskThatPostsItselfRunsOncePerPass) {
    FakeClock clock;
    EventLoop loop(clock);
    int runs = 0;
    // The lambda reaches itself through the reference to again. A task posted during a pass waits
    // for the next one; otherwise this pass would never end.
    std::function<void()> again = [&] { ++runs; loop.post(again); };
    loop.post(again);
    EXPECT_EQ(1, loop.processPending());
    EXPECT_EQ(1, loop.processPending());
    EXPECT_EQ(2, runs);
}

TEST(EventLoop, RunUntilGivesUpAfterItsTimeout) {
    FakeClock clock;
    EventLoop loop(clock);
    loop.postAfter(1000, [] {});
    // The only task is due at 1000, so the clock stops at the limit, 100, not at the task.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 100));
    EXPECT_EQ(100, clock.now);
}

TEST(EventLoopHost, OneShotTimerFiresOnceAndCanBeDisarmedOrReplaced) {
    FakeClock clock;
    EventLoop loop(clock);
    EventLoopHost host(loop);
    int first = 0, second = 0;
    host.armTimer(1, [&] { ++first; });
    EXPECT_TRUE(host.timerArmed());
    host.armTimer(5, [&] { ++second; });  // replaces the first
    // A surviving first timer would be due at 1, ahead of the second at 5, so first staying 0
    // proves the replacement.
    loop.runUntil([&] { return second > 0; });
    EXPECT_EQ(0, first);
    EXPECT_EQ(1, second);
    EXPECT_FALSE(host.timerArmed());
    host.armTimer(1, [&] { ++first; });
    host.disarmTimer();
    EXPECT_FALSE(loop.runUntil([&] { return first > 0; }));
    EXPECT_FALSE(host.unloadRequested());
    host.requestUnload();
    EXPECT_TRUE(host.unloadRequested());
}

TEST(EventLoopHost, YieldRunsWhatIsPending) {
    FakeClock clock;
    EventLoop loop(clock);
    EventLoopHost host(loop);
    bool ran = false;
    loop.post([&] { ran = true; });
    host.yield();
    EXPECT_TRUE(ran);
}
