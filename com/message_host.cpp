#include "com/message_host.h"

#include <algorithm>

#include "com/module.h"
#include "common/failure.h"
#include "common/windows_error.h"

namespace velmora::com {

namespace {

constexpr const char* kSource = "cVelmora host";
constexpr const char* kClassName = "VelmoraMessageLoopHost";
constexpr UINT_PTR kTimerId = 1;
// Tasks posted from another thread wait in the host's list.
constexpr UINT kRunPosted = WM_APP + 1;

// The window class, registered once per process and unregistered when the module
// unloads, so that a module loaded again at another address registers its own procedure.
class WindowClass {
public:
    explicit WindowClass(WNDPROC procedure) {
        WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = procedure;
        c.hInstance = thisModule();
        c.lpszClassName = kClassName;
        registered_ = ::RegisterClassExA(&c) != 0;
    }
    ~WindowClass() {
        if (registered_) ::UnregisterClassA(kClassName, thisModule());
    }
    bool registered() const { return registered_; }

private:
    bool registered_ = false;
};

}  // namespace

MessageLoopHost::MessageLoopHost() {
    static const WindowClass windowClass(&MessageLoopHost::windowProc);
    if (windowClass.registered())
        window_ = ::CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, thisModule(), nullptr);
    if (!window_) raise(kOutOfMemory, kSource, "the control's message window cannot be made: " + windowsErrorText(::GetLastError()));
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageLoopHost::~MessageLoopHost() {
    ::KillTimer(window_, kTimerId);
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
}

void MessageLoopHost::yield() {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(int(message.wParam));
            return;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

void MessageLoopHost::armTimer(int32_t ms, std::function<void()> tick) {
    disarmTimer();
    tick_ = std::move(tick);
    // SetTimer raises what is below its minimum to the minimum.
    if (!::SetTimer(window_, kTimerId, UINT(std::max<int32_t>(ms, 0)), nullptr)) {
        tick_ = {};
        raise(kOutOfMemory, kSource, "the control's timer cannot be armed: " + windowsErrorText(::GetLastError()));
    }
    armed_ = true;
}

void MessageLoopHost::disarmTimer() {
    ::KillTimer(window_, kTimerId);
    armed_ = false;
    tick_ = {};
}

void MessageLoopHost::requestUnload() {
    raise(kNotSupported, kSource, "an automation object cannot be unloaded by the control; its client releases it");
}

void MessageLoopHost::postFromAnyThread(std::function<void()> task) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    ::PostMessageA(window_, kRunPosted, 0, 0);
}

// The tasks taken first: a task may post further ones, or destroy the host.
void MessageLoopHost::runPosted() {
    ModuleLock running;
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(postedMutex_);
        tasks.swap(posted_);
    }
    for (std::function<void()>& task : tasks) task();
}

// One-shot: the timer is killed before the tick runs. The tick is moved out first, as the
// host may be destroyed inside it; the module stays loaded until the tick returns.
void MessageLoopHost::tick() {
    ModuleLock running;
    ::KillTimer(window_, kTimerId);
    armed_ = false;
    std::function<void()> tick = std::move(tick_);
    tick_ = {};
    if (tick) tick();
}

LRESULT CALLBACK MessageLoopHost::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kTimerId) {
        if (auto* host = reinterpret_cast<MessageLoopHost*>(::GetWindowLongPtrA(window, GWLP_USERDATA))) host->tick();
        return 0;
    }
    if (message == kRunPosted) {
        if (auto* host = reinterpret_cast<MessageLoopHost*>(::GetWindowLongPtrA(window, GWLP_USERDATA))) host->runPosted();
        return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace velmora::com
