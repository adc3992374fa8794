// The control's host on Windows: the creating thread's message loop. The
// one-shot timer is a SetTimer on a message-only window of that thread, so
// any host that pumps messages (GetMessage, PeekMessage, a script host's
// Sleep) runs the tick; yield dispatches what is pending. Tasks from a burn
// job's thread are posted to the same window and run where it pumps.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <vector>

#include "control/host.h"

namespace velmora::com {

class MessageLoopHost : public control::Host {
public:
    // Raises a Failure when the window cannot be made.
    MessageLoopHost();
    // May run inside its own tick (a host releasing the control from one of the burn's
    // events): the window goes, the running tick finishes without touching the host.
    ~MessageLoopHost() override;
    MessageLoopHost(const MessageLoopHost&) = delete;
    MessageLoopHost& operator=(const MessageLoopHost&) = delete;

    // Dispatches the messages pending for this thread, once. A WM_QUIT among them is
    // posted again, so that the loop it was meant for still ends.
    void yield() override;
    void armTimer(int32_t ms, std::function<void()> tick) override;
    void disarmTimer() override;
    bool timerArmed() const override { return armed_; }
    // An automation object cannot be unloaded by its client: raises "not supported".
    void requestUnload() override;
    bool takesTasksFromOtherThreads() const override { return true; }
    void postFromAnyThread(std::function<void()> task) override;

    HWND window() const { return window_; }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void tick();
    void runPosted();

    HWND window_ = nullptr;
    bool armed_ = false;
    std::function<void()> tick_;
    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
};

}  // namespace velmora::com
