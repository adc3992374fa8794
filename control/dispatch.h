// The automation interface by number: every dispatch id of the control's
// interface _cVelmora and of its event interface __cVelmora, with the member's
// name, kind, arguments and result, and the call that runs it on variants.
// Arguments are given in declared order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "control/events.h"
#include "control/variant.h"

namespace velmora::control {

class cVelmora;

enum class Interface : int32_t { Control = 0, Events = 1 };  // _cVelmora, __cVelmora
enum class MemberKind : int32_t { PropertyPut = 0, Method = 1, Event = 2 };

struct ArgInfo {
    const char* name;
    VarType type;
    bool byRef;  // in/out: the callee changes what the caller passed
};

struct DispatchEntry {
    int32_t dispid;
    Interface iface;
    const char* member;
    MemberKind kind;
    std::array<ArgInfo, 2> args;
    int32_t argCount;
    VarType result;  // Empty: none
    // Controls' members run on a control, events are raised on a sink; the other one is null.
    Variant (*invoke)(cVelmora& control, std::span<Variant> args);
    void (*deliver)(EventSink& sink, std::span<const Variant> args);
};

// Dispatch ids of the events.
inline constexpr int32_t kDispClosingSession = 1;
inline constexpr int32_t kDispFinished = 2;
inline constexpr int32_t kDispStartBurning = 3;
inline constexpr int32_t kDispBurnProgress = 4;
inline constexpr int32_t kDispError = 5;

// The whole table: _cVelmora in slot order, then __cVelmora.
std::span<const DispatchEntry> dispatchTable();
// The entry of `dispid`; nullptr when there is none.
const DispatchEntry* findDispatch(int32_t dispid);

// Runs the control member `dispid` with `args`. Raises 438 for an id that is not a
// member of _cVelmora, 450 for a wrong number of arguments, 13 for an argument that
// does not convert to the declared type; the member's own failures pass through.
Variant invokeMember(cVelmora& control, int32_t dispid, std::span<Variant> args);
// Delivers event `dispid` with `args` to `sink`, with the same checks.
void raiseEvent(EventSink& sink, int32_t dispid, std::span<const Variant> args);

}  // namespace velmora::control
