// The automation object cVelmora: the control behind IDispatch, whose names and
// dispatch ids are those of the control's dispatch table (control/dispatch.h),
// with IProvideClassInfo(2) for its class's type information and one connection
// point for its events (__cVelmora). It lives on the thread that created it
// (apartment threaded); its timer runs on that thread's message loop.
#pragma once

#include <windows.h>
#include <ocidl.h>

namespace velmora::com {

// A new object, asked for `iid`.
HRESULT createVelmoraObject(REFIID iid, void** out);

}  // namespace velmora::com
