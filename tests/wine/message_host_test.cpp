// The control's host on Windows (com/message_host.h) on a real message loop,
// under Wine: the one-shot timer runs from the thread's message loop (and from
// yield), arming again replaces it, disarming stops it, a tick may destroy its
// host, yield dispatches what is pending and leaves a WM_QUIT for the loop.
// Prints "ok" last when every check held.
#include <windows.h>

#include <cstdio>
#include <functional>

#include "com/message_host.h"
#include "common/failure.h"

namespace {

int g_failures = 0;

// Records a failure and goes on, so one run reports every check that did not hold; main turns the
// count into the exit code.
void check(bool ok, const char* what) {
    if (ok) return;
    ++g_failures;
    std::printf("FAIL: %s\n", what);
}

// Pumps the thread's messages as a host's loop does, for `ms` or until `done` holds.
bool pump(int ms, const std::function<bool()>& done = [] { return false; }) {
    // With the default `done` the loop runs its full time and returns false, which is how the
    // tests below wait for something that should not happen.
    const ULONGLONG end = ::GetTickCount64() + ULONGLONG(ms);
    while (!done()) {
        const ULONGLONG now = ::GetTickCount64();
        // Leaving here also keeps the subtraction for the wait above zero; an unsigned difference
        // would otherwise wrap to a huge timeout.
        if (now >= end) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(end - now), QS_ALLINPUT);
        MSG m;
        // Emptied completely before waiting again, because the wait wakes for new input and not
        // for messages an earlier peek has already seen.
        while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessageA(&m);
        }
    }
    return true;
}

int g_counted = 0;
LRESULT CALLBACK countingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        ++g_counted;
        return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

void timers() {
    velmora::com::MessageLoopHost host;
    int ran = 0;
    host.armTimer(20, [&] { ++ran; });
    check(host.timerArmed(), "armed");
    check(pump(5000, [&] { return ran > 0; }), "the tick runs from the message loop");
    check(!host.timerArmed(), "not armed once it ran");
    // Goes on pumping after the first tick, so a timer that repeated would push the count past 1.
    pump(100);
    check(ran == 1, "one-shot");

    int first = 0, second = 0;
    host.armTimer(200, [&] { ++first; });
    host.armTimer(10, [&] { ++second; });
    // 400 ms is past both the 200 ms and the 10 ms deadline, so a zero in `first` means that tick
    // was dropped and not merely late.
    pump(400);
    check(first == 0 && second == 1, "arming again replaces the tick");

    int disarmed = 0;
    host.armTimer(10, [&] { ++disarmed; });
    host.disarmTimer();
    pump(100);
    check(disarmed == 0 && !host.timerArmed(), "a disarmed timer does not tick");

    int again = 0;
    // Held in a named std::function so that the tick can pass itself on. The first run arms once
    // more and the second does not, so the count ends at 2.
    std::function<void()> tick = [&] {
        if (++again == 1) host.armTimer(1, tick);
    };
    host.armTimer(1, tick);
    pump(2000, [&] { return again == 2; });
    check(again == 2, "a tick may arm the timer again");

    int inYield = 0;
    host.armTimer(0, [&] { ++inYield; });
    ::Sleep(50);
    // The sleep pumped nothing, so the tick is overdue but has not run; the yield is its first
    // chance.
    host.yield();
    check(inYield == 1, "yield runs a tick that is due");
}

void aTickDestroysItsHost() {
    auto* host = new velmora::com::MessageLoopHost;
    bool ran = false;
    // The closure still writes through its captured reference after the delete, so the host must
    // keep the callable alive until the call returns.
    host->armTimer(1, [&] {
        delete host;
        ran = true;
    });
    check(pump(2000, [&] { return ran; }), "a tick may destroy its host");
    // Gives anything still queued for the deleted host the time to be dispatched, where it would
    // do damage.
    pump(50);
}

void yieldDispatchesWhatIsPending() {
    WNDCLASSA c{};
    c.lpfnWndProc = countingProc;
    c.lpszClassName = "MessageHostTestCounter";
    ::RegisterClassA(&c);
    // A message-only window: it is not shown, but it receives posted messages like any other.
    HWND counter = ::CreateWindowExA(0, c.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    velmora::com::MessageLoopHost host;
    for (int i = 0; i < 3; ++i) ::PostMessageA(counter, WM_APP, 0, 0);
    host.yield();
    check(g_counted == 3, "yield dispatches every pending message");

    ::PostMessageA(counter, WM_APP, 0, 0);
    ::PostQuitMessage(7);
    host.yield();
    MSG m{};
    const BOOL got = ::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    // The count goes from 3 to 4, so the yield dispatched the ordinary message, and the quit
    // message with its exit code 7 is still there to be read afterwards.
    check(g_counted == 4 && got && m.message == WM_QUIT && m.wParam == 7, "WM_QUIT stays for the host's loop");
    ::DestroyWindow(counter);
}

void unloadIsRefused() {
    velmora::com::MessageLoopHost host;
    // Stays 0 if nothing is thrown, which fails the check below just as a wrong number would.
    int number = 0;
    try {
        host.requestUnload();
    } catch (const velmora::Failure& f) {
        number = f.number();
    }
    check(number == velmora::kNotSupported, "an unload request is refused with 445");
}

}  // namespace

int main() {
    timers();
    aTickDestroysItsHost();
    yieldDispatchesWhatIsPending();
    unloadIsRefused();
    if (g_failures) {
        std::printf("%d checks failed\n", g_failures);
        return 1;
    }
    std::printf("ok\n");
    return 0;
}
