// A late-bound object of the host (IDispatch without a type library): members by name,
// case-insensitive as VBScript names are, each call handed to the object as a Call.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <span>
#include <string>

#include "common/com_unknown.h"

namespace velmora::script_host {

// One call of a member: its arguments in the script's order, its result and its error.
class Call {
public:
    Call(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* error)
        : flags_(flags), params_(params), result_(result), error_(error) {}

    UINT count() const { return params_ ? params_->cArgs : 0; }
    // Argument i (0 = the first the script wrote), references followed; an omitted optional
    // argument reads as missing.
    const VARIANT& arg(UINT i) const;
    bool missing(UINT i) const;
    bool isPut() const { return flags_ & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF); }
    DISPPARAMS* params() const { return params_; }
    WORD flags() const { return flags_; }

    // The argument as text (Empty as "", Null as "Null", True/False by name), or a failure.
    HRESULT text(UINT i, std::wstring& out) const;
    HRESULT number(UINT i, long& out) const;

    // Results; a call without a result place drops them.
    HRESULT returnText(const std::wstring& value);
    HRESULT returnNumber(long value);
    HRESULT returnBoolean(bool value);
    HRESULT returnObject(IDispatch* object);  // takes over one reference
    HRESULT returnUnknown(IUnknown* object);  // the same

    // Object.Member(args) where Member takes no arguments: the object's default member takes
    // them, as automation does. Releases object.
    HRESULT forwardToDefault(IDispatch* object);

    // A run-time error for the script: its Err.Number is number, its Err.Description description.
    HRESULT fail(WORD number, const std::wstring& description) const;

private:
    WORD flags_;
    DISPPARAMS* params_;
    VARIANT* result_;
    EXCEPINFO* error_;
};

class DispatchObject : public ComUnknown<DispatchObject, IDispatch> {
public:
    struct Member {
        const wchar_t* name;
        DISPID id;
    };

    virtual ~DispatchObject() = default;

    void* interfaceFor(REFIID iid) { return IsEqualIID(iid, IID_IDispatch) ? static_cast<IDispatch*>(this) : nullptr; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* error, UINT* argError) override;

protected:
    virtual std::span<const Member> members() const = 0;
    // DISP_E_MEMBERNOTFOUND for an id the object does not know.
    virtual HRESULT call(DISPID id, Call& call) = 0;
};

}  // namespace velmora::script_host
