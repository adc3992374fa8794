/*
 * Replaces the process's SIGINT and SIGTERM handlers with one that sets a shared flag, which the
 * working code polls through requested().
 */
#include "cli/stop_signal.h"

#include <csignal>

namespace velmora::cli {

namespace {
volatile std::sig_atomic_t g_stopRequested = 0;
extern "C" void requestStop(int) { g_stopRequested = 1; }
}  // namespace

StopOnSignal::StopOnSignal() {
    // Cleared before the handlers go in, so that a signal arriving right after them is not lost.
    g_stopRequested = 0;
    oldInt_ = std::signal(SIGINT, requestStop);
    oldTerm_ = std::signal(SIGTERM, requestStop);
}

StopOnSignal::~StopOnSignal() {
    std::signal(SIGINT, oldInt_ == SIG_ERR ? SIG_DFL : oldInt_);
    std::signal(SIGTERM, oldTerm_ == SIG_ERR ? SIG_DFL : oldTerm_);
}

bool StopOnSignal::requested() { return g_stopRequested != 0; }

}  // namespace velmora::cli
