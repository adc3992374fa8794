// What the C interface's files share: the objects behind its handles, the
// guard that turns every failure into a status, and value conversions.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "control/caught.h"
#include "control/collection.h"
#include "control/cvelmora.h"
#include "control/event_loop.h"
#include "control/variant.h"
#include "velmora/velmora.h"

struct velmora_collection {
    velmora::control::VariantCollection items;
};

namespace velmora::control::capi {

// Forwards the control's events to the host's callbacks.
class CallbackSink : public EventSink {
public:
    void setEvents(const velmora_events* events) { events_ = events ? *events : velmora_events{}; }
    void setHandler(velmora_event_handler handler, void* context) {
        handler_ = handler;
        handlerContext_ = context;
    }
    // No callback from here on, not even the rest of the event being delivered.
    void drop() {
        setEvents(nullptr);
        setHandler(nullptr, nullptr);
    }

    void ClosingSession() override;
    void Finished() override;
    void StartBurning() override;
    void BurnProgress(int16_t nPercent) override;
    void Error(int32_t ErrNum, const std::string& ErrDescription) override;

private:
    void toHandler(int32_t dispid, std::vector<velmora_variant> args);

    velmora_events events_{};
    velmora_event_handler handler_ = nullptr;
    void* handlerContext_ = nullptr;
};

}  // namespace velmora::control::capi

struct velmora_control {
    velmora::control::EventLoop loop;
    velmora::control::EventLoopHost host{loop};
    velmora::control::capi::CallbackSink sink;
    velmora::control::cVelmora control{host};
    int32_t lastNumber = 0;
    std::string lastMessage;
    // The library calls on this control that are running: more than one when a callback calls
    // in. A velmora_destroy inside one only marks the control `destroyed` (see velmora.h); the
    // outermost call frees it as it returns, so that nothing it is still running is freed.
    int callDepth = 0;
    bool destroyed = false;
    // The velmora_duplicate that runs, for velmora_duplicate_cancel from any thread.
    std::mutex duplicationMutex;
    velmora::burn::DuplicateJob* duplication = nullptr;

    velmora_control() { control.setEventSink(&sink); }
};

namespace velmora::control::capi {

// Counts a library call on `c` while it runs; the last to end frees a control destroyed meanwhile.
class CallScope {
public:
    explicit CallScope(velmora_control* c) : c_(c) { ++c_->callDepth; }
    ~CallScope() {
        if (--c_->callDepth == 0 && c_->destroyed) delete c_;
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    velmora_control* c_;
};

// Registers the kinds of drive this library brings (sim:DISC) with the shared transport;
// defined beside the simulated recorder's bridge, called when a control is created.
void registerDriveKinds();

// Runs `body` inside a CallScope; a failure becomes the control's last error and the status.
template <typename Body>
int32_t guarded(velmora_control* c, Body&& body) {
    if (!c) return kObjectNotSet;
    const CallScope scope(c);
    c->lastNumber = 0;
    c->lastMessage.clear();
    try {
        body();
        return 0;
    } catch (...) {
        const Failure failure = caughtFailure();
        c->lastNumber = failure.number();
        c->lastMessage = failure.description();
        return failure.number();
    }
}

// The same for calls without a control: only the status.
template <typename Body>
int32_t guarded(Body&& body) {
    try {
        body();
        return 0;
    } catch (...) {
        return caughtFailure().number();
    }
}

inline std::string text(const char* s) { return s ? s : ""; }
inline int16_t automationBoolean(bool value) { return value ? -1 : 0; }
template <typename T>
void put(T* out, T value) {
    if (out) *out = value;
}

// A copy the caller releases with velmora_free.
char* copyString(const std::string& s);
Variant fromC(const velmora_variant& value);
// Fills `out` with copies the caller releases with velmora_variant_clear.
void toC(const Variant& value, velmora_variant* out);

}  // namespace velmora::control::capi
