/*
 * Carries values across the Automation boundary in both directions. fromVariant reduces an
 * incoming VARIANT to the few types the control holds, and toVariant writes a control value into a
 * VARIANT that its receiver must clear. Text passes through narrow on the way in and newBstr on
 * the way out, including each element of a string array.
 */
#include "com/variants.h"

#include <oleauto.h>

#include <vector>

#include "common/utf16_win.h"

namespace velmora::com {

namespace {

using control::Variant;
using control::VarType;

// Clears a VARIANT when it goes out of scope.
struct VariantHolder {
    VARIANT value;
    VariantHolder() { ::VariantInit(&value); }
    ~VariantHolder() { ::VariantClear(&value); }
};

// `out` is written only once the array is complete. On failure SafeArrayDestroy also frees the
// strings already stored; slots not reached are still VT_EMPTY, as a new array is zeroed.
HRESULT stringArray(const std::vector<std::string>& items, VARIANT* out) {
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_VARIANT, 0, ULONG(items.size()));
    if (!array) return E_OUTOFMEMORY;
    VARIANT* slots = nullptr;
    HRESULT hr = ::SafeArrayAccessData(array, reinterpret_cast<void**>(&slots));
    for (size_t i = 0; SUCCEEDED(hr) && i < items.size(); ++i) {
        V_VT(&slots[i]) = VT_BSTR;
        V_BSTR(&slots[i]) = newBstr(items[i]);
        if (!V_BSTR(&slots[i])) hr = E_OUTOFMEMORY;
    }
    // Must come before SafeArrayDestroy, which refuses an array that is still locked.
    if (slots) ::SafeArrayUnaccessData(array);
    if (FAILED(hr)) {
        ::SafeArrayDestroy(array);
        return hr;
    }
    V_VT(out) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(out) = array;
    return S_OK;
}

}  // namespace

std::string narrow(const wchar_t* text, size_t length) {
    if (!text || length == 0) return {};
    return toUtf8(std::wstring_view(text, length));
}

// The length comes from the BSTR's own prefix, so embedded null characters are kept.
std::string narrow(BSTR text) { return narrow(text, text ? ::SysStringLen(text) : 0); }

BSTR newBstr(const std::string& text) {
    const std::wstring wide = toUtf16(text);
    return ::SysAllocStringLen(wide.data(), UINT(wide.size()));
}

HRESULT fromVariant(const VARIANT& in, Variant& out) {
    VariantHolder plain;
    // Follows VT_BYREF, so the switch below sees plain values only. The copy belongs to `plain`,
    // which frees it on every return path.
    HRESULT hr = ::VariantCopyInd(&plain.value, const_cast<VARIANT*>(&in));
    if (FAILED(hr)) return hr;
    const VARIANT& v = plain.value;
    switch (V_VT(&v)) {
    case VT_EMPTY: out = Variant(); return S_OK;
    case VT_BOOL: out = Variant(V_BOOL(&v) != VARIANT_FALSE); return S_OK;
    case VT_I2: out = Variant(int16_t(V_I2(&v))); return S_OK;
    case VT_I4: out = Variant(int32_t(V_I4(&v))); return S_OK;
    case VT_BSTR: out = Variant(narrow(V_BSTR(&v))); return S_OK;
    case VT_ERROR:
        // A missing argument: none of the control's members has an optional one.
        return V_ERROR(&v) == DISP_E_PARAMNOTFOUND ? DISP_E_PARAMNOTFOUND : DISP_E_TYPEMISMATCH;
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
    case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_DECIMAL: {
        VariantHolder number;
        // Halves round to even: a VT_R8 of 2.5 becomes 2, and 3.5 becomes 4. A VT_UI4 of
        // 3000000000 does not fit and returns DISP_E_OVERFLOW, with `out` unchanged.
        hr = ::VariantChangeType(&number.value, const_cast<VARIANT*>(&v), 0, VT_I4);
        if (FAILED(hr)) return hr;
        out = Variant(int32_t(V_I4(&number.value)));
        return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
}

// `out` must already be an initialized VARIANT, because clearing it frees whatever its type tag
// says it holds.
HRESULT toVariant(const Variant& in, VARIANT* out) {
    ::VariantClear(out);
    switch (in.type()) {
    case VarType::Boolean:
        V_VT(out) = VT_BOOL;
        V_BOOL(out) = in.asBoolean() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case VarType::Integer:
        V_VT(out) = VT_I2;
        V_I2(out) = in.asInteger();
        return S_OK;
    case VarType::Long:
        V_VT(out) = VT_I4;
        V_I4(out) = in.asLong();
        return S_OK;
    case VarType::String:
        // The tag is set only after the allocation succeeds, so on failure `out` stays VT_EMPTY.
        V_BSTR(out) = newBstr(in.asString());
        if (!V_BSTR(out)) return E_OUTOFMEMORY;
        V_VT(out) = VT_BSTR;
        return S_OK;
    case VarType::StringArray: return stringArray(in.asStrings(), out);
    default: return S_OK;  // Empty; a collection is never a result
    }
}

}  // namespace velmora::com
