// The named item WScript that scripts see: Echo, Arguments, Quit, Sleep, CreateObject,
// ConnectObject, DisconnectObject, ScriptName, ScriptFullName, StdOut and StdErr.
#pragma once

#include "dispatch_object.h"
#include "host.h"

namespace velmora::script_host {

IDispatch* newWScript(Host& host);

// Lets the message loop of this thread run for ms milliseconds: the controls' timers and
// events arrive on it. A quit that waited for an event to return ends the process here.
void pumpMessages(Host& host, DWORD ms);

}  // namespace velmora::script_host
