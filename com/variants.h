// Automation's VARIANT and the control's Variant. Strings are BSTRs (UTF-16), held by
// the control in UTF-8 (as its file names and drive strings are), so no name a host
// passes is lost to the system's code page;
// Boolean is VARIANT_BOOL; an array of String becomes an array of VARIANT
// holding BSTRs (lower bound 0), the form a script can index.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

#include "control/variant.h"

namespace velmora::com {

std::string narrow(const wchar_t* text, size_t length);
std::string narrow(BSTR text);
// A new BSTR, or nullptr when memory runs out.
BSTR newBstr(const std::string& text);

// `in` (by reference or not) as a control Variant. Numbers of other widths are converted
// as automation does (VariantChangeType); objects, Null and arrays are a type mismatch.
HRESULT fromVariant(const VARIANT& in, control::Variant& out);
// `in` into `out`, which is cleared first.
HRESULT toVariant(const control::Variant& in, VARIANT* out);

}  // namespace velmora::com
