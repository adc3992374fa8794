/*
 * Lets an object answer script calls through IDispatch from a table of named members. A caller
 * turns a name into an id with GetIDsOfNames, then Invoke clears the result, wraps the raw
 * parameters in a Call and hands it to the object's own call(). That code reads its arguments and
 * sets the result or error through the Call, and its HRESULT goes straight back to the caller.
 */
#include "dispatch_object.h"

#include <cwchar>

namespace velmora::script_host {

namespace {

// Follows references to a VARIANT down to the value; references to other types are returned as
// they are.
const VARIANT& followed(const VARIANT& value) {
    if (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal) return followed(*value.pvarVal);
    return value;
}

}  // namespace

// IDispatch passes arguments last first: of three, arg(0) is rgvarg[2]. The index is not checked,
// so i must be below cArgs.
const VARIANT& Call::arg(UINT i) const { return followed(params_->rgvarg[params_->cArgs - 1 - i]); }

bool Call::missing(UINT i) const {
    if (i >= count()) return true;
    const VARIANT& value = arg(i);
    return value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND;
}

HRESULT Call::text(UINT i, std::wstring& out) const {
    const VARIANT& value = arg(i);
    if (value.vt == VT_EMPTY) {
        out.clear();
        return S_OK;
    }
    // VariantChangeType refuses to turn Null into a string.
    if (value.vt == VT_NULL) {
        out = L"Null";
        return S_OK;
    }
    VARIANT converted;
    ::VariantInit(&converted);
    // VARIANT_ALPHABOOL makes a Boolean come out as a word instead of -1 or 0.
    HRESULT hr = ::VariantChangeType(&converted, const_cast<VARIANT*>(&value), VARIANT_ALPHABOOL, VT_BSTR);
    if (FAILED(hr)) return hr;
    out.assign(converted.bstrVal ? converted.bstrVal : L"", ::SysStringLen(converted.bstrVal));
    ::VariantClear(&converted);
    return S_OK;
}

HRESULT Call::number(UINT i, long& out) const {
    VARIANT converted;
    ::VariantInit(&converted);
    HRESULT hr = ::VariantChangeType(&converted, const_cast<VARIANT*>(&arg(i)), 0, VT_I4);
    if (FAILED(hr)) return hr;
    out = converted.lVal;
    return S_OK;
}

HRESULT Call::returnText(const std::wstring& value) {
    if (!result_) return S_OK;
    result_->vt = VT_BSTR;
    result_->bstrVal = ::SysAllocStringLen(value.data(), UINT(value.size()));
    return result_->bstrVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT Call::returnNumber(long value) {
    if (!result_) return S_OK;
    result_->vt = VT_I4;
    result_->lVal = value;
    return S_OK;
}

HRESULT Call::returnBoolean(bool value) {
    if (!result_) return S_OK;
    result_->vt = VT_BOOL;
    result_->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Takes over the caller's reference: it passes to the result, or is released when no result is
// wanted.
HRESULT Call::returnObject(IDispatch* object) {
    if (!result_) {
        object->Release();
        return S_OK;
    }
    result_->vt = VT_DISPATCH;
    result_->pdispVal = object;
    return S_OK;
}

HRESULT Call::returnUnknown(IUnknown* object) {
    if (!result_) {
        object->Release();
        return S_OK;
    }
    result_->vt = VT_UNKNOWN;
    result_->punkVal = object;
    return S_OK;
}

// Repeats the call with the same arguments on the object's default member, then gives up the
// reference it was handed.
HRESULT Call::forwardToDefault(IDispatch* object) {
    HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, flags_, params_, result_, error_, nullptr);
    object->Release();
    return hr;
}

HRESULT Call::fail(WORD number, const std::wstring& description) const {
    // Without an EXCEPINFO to fill, the error number can travel only in the HRESULT itself.
    if (!error_) return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, number);
    *error_ = EXCEPINFO{};
    error_->bstrSource = ::SysAllocString(L"WScript");
    error_->bstrDescription = ::SysAllocStringLen(description.data(), UINT(description.size()));
    error_->scode = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, number);
    return DISP_E_EXCEPTION;
}

HRESULT DispatchObject::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT DispatchObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    HRESULT hr = DISP_E_UNKNOWNNAME;
    ids[0] = DISPID_UNKNOWN;
    for (const Member& member : members())
        if (_wcsicmp(member.name, names[0]) == 0) {
            ids[0] = member.id;
            hr = S_OK;
        }
    // Our members take no named arguments.
    for (UINT i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT DispatchObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* error, UINT*) {
    // A property assignment carries its new value as a named argument, so only other calls are
    // refused for having one.
    if (params && params->cNamedArgs > 0 && !(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)))
        return DISP_E_NONAMEDARGS;
    if (result) ::VariantInit(result);
    Call call(flags, params, result, error);
    return this->call(id, call);
}

}  // namespace velmora::script_host
