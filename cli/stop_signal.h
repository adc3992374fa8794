// SIGINT and SIGTERM turned into a request to stop, for a command that stops its
// work cleanly instead of ending the program at once.
#pragma once

namespace velmora::cli {

// While one lives, SIGINT and SIGTERM only set the request (cleared when it is made); the
// handlers before it are put back when it goes. One may live inside another.
class StopOnSignal {
public:
    StopOnSignal();
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;
    // A signal came since the innermost one was made.
    static bool requested();

private:
    using Handler = void (*)(int);
    Handler oldInt_;
    Handler oldTerm_;
};

}  // namespace velmora::cli
