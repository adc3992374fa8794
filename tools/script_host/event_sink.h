// Events of a control to the script: a sink for the control's default source interface whose
// every event calls the script's Sub prefix + event name, with the event's arguments.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

#include "host.h"

namespace velmora::script_host {

// The default source interface of object ([default, source] in its coclass), found through
// IProvideClassInfo or, failing that, through clsid in the type library of its IDispatch.
HRESULT defaultSource(IDispatch* object, const CLSID* clsid, ITypeInfo** source, IID& iid, std::wstring& why);

// A sink for the source interface iid described by source; one reference, the caller's.
IDispatch* newEventSink(Host& host, ITypeInfo* source, const IID& iid, const std::wstring& prefix);

}  // namespace velmora::script_host
