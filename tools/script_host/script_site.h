// The engine's view of the host: the named item WScript, and script errors to the standard error.
#pragma once

#include <windows.h>
#include <activscp.h>

#include "host.h"

namespace velmora::script_host {

// One reference, the caller's; holds one of wscript.
IActiveScriptSite* newScriptSite(Host& host, IDispatch* wscript);

}  // namespace velmora::script_host
