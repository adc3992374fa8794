/*
 * Turns events fired by a COM object into calls of subs in the running script. defaultSource first
 * finds the type information of the object's event interface, and newEventSink then wraps it in a
 * sink that a connection point can call. Each event arrives at Invoke as a bare id, gets its name
 * from that type information and is looked up in the script as prefix plus name. The sink shares
 * the Host's quit state and event depth, which decide whether a sub still runs and when the
 * process may end.
 */
#include "event_sink.h"

#include <ocidl.h>

#include "common/com_unknown.h"
#include "error_report.h"

namespace velmora::script_host {

namespace {

// A provider that answers but fails to give its class info is treated like no provider, so the
// clsid route is still tried. On success the caller owns the reference in coclass.
HRESULT coclassOf(IDispatch* object, const CLSID* clsid, ITypeInfo** coclass) {
    IProvideClassInfo* provider = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provider)))) {
        HRESULT hr = provider->GetClassInfo(coclass);
        provider->Release();
        if (SUCCEEDED(hr)) return hr;
    }
    if (!clsid) return E_NOINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info);
    if (FAILED(hr) || !info) return FAILED(hr) ? hr : E_NOINTERFACE;
    ITypeLib* library = nullptr;
    UINT index = 0;
    hr = info->GetContainingTypeLib(&library, &index);
    info->Release();
    if (FAILED(hr)) return hr;
    hr = library->GetTypeInfoOfGuid(*clsid, coclass);
    library->Release();
    return hr;
}

class EventSink : public ComUnknown<EventSink, IDispatch> {
public:
    EventSink(Host& host, ITypeInfo* source, const IID& iid, const std::wstring& prefix)
        : host_(host), source_(source), iid_(iid), prefix_(prefix) {
        source_->AddRef();
    }
    virtual ~EventSink() { source_->Release(); }

    // The sink answers for the source interface's own IID too, since a connection point may ask
    // for that rather than IDispatch. Both lead to the same pointer, so events come in through
    // Invoke.
    void* interfaceFor(REFIID iid) {
        return IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, iid_) ? static_cast<IDispatch*>(this) : nullptr;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        if (index != 0) return DISP_E_BADINDEX;
        source_->AddRef();
        *info = source_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return source_->GetIDsOfNames(names, count, ids);
    }

    // An event the script has no sub for is dropped; an error inside the sub ends the script
    // as an error of its main body would.
    // While the event is delivered the object raising it cannot go: a quit asked meanwhile
    // waits until it has returned.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        // The caller's result is only initialised here and stays empty, because the sub runs
        // without a result place.
        if (result) ::VariantInit(result);
        if (host_.quitting()) return S_OK;  // the script is ending: no sub runs any more
        // A counter rather than a flag, since a sub can cause another event before it returns: the
        // depth goes 1, 2, 1, 0, and a waiting quit may act only at 0.
        ++host_.eventDepth;
        deliver(id, params);
        --host_.eventDepth;
        return S_OK;
    }

private:
    void deliver(DISPID id, DISPPARAMS* params) {
        BSTR event = nullptr;
        UINT found = 0;
        // With room for one name GetNames gives the member's own name, without its parameters.
        // With prefix "burner_" and an event "Finished", the sub looked up is "burner_Finished".
        if (FAILED(source_->GetNames(id, &event, 1, &found)) || found == 0) return;
        std::wstring name = prefix_ + std::wstring(event, ::SysStringLen(event));
        ::SysFreeString(event);
        IDispatch* script = host_.scriptDispatch();
        if (!script) return;
        LPOLESTR names[] = {name.data()};
        DISPID sub = DISPID_UNKNOWN;
        HRESULT hr = script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &sub);
        if (SUCCEEDED(hr)) {
            DISPPARAMS none{};
            EXCEPINFO error{};
            hr = script->Invoke(sub, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params ? params : &none,
                                nullptr, &error, nullptr);
            // A Quit inside the sub failed the rest of it on purpose; anything else is the script's error.
            if (FAILED(hr) && !host_.quitting() && !host_.errorReported)
                reportError(host_, hr, error, -1, -1, L" in Sub " + name);
            clearError(error);
            // Runs at event depth 1 or more, so it only records the quit and returns here. If the
            // sub itself had called Quit, that earlier exit code is kept.
            if (FAILED(hr)) host_.quit(1);
        }
        script->Release();
    }

    Host& host_;
    ITypeInfo* source_;
    IID iid_;
    std::wstring prefix_;
};

}  // namespace

HRESULT defaultSource(IDispatch* object, const CLSID* clsid, ITypeInfo** source, IID& iid, std::wstring& why) {
    ITypeInfo* coclass = nullptr;
    if (FAILED(coclassOf(object, clsid, &coclass))) {
        why = L"the object does not describe its class (no IProvideClassInfo, no coclass in its type library)";
        return E_NOINTERFACE;
    }
    TYPEATTR* attributes = nullptr;
    HRESULT hr = coclass->GetTypeAttr(&attributes);
    if (FAILED(hr)) {
        coclass->Release();
        why = L"the type information of its class cannot be read";
        return hr;
    }
    hr = E_NOINTERFACE;
    // The loop ends at the first interface carrying both the default and the source flag. An entry
    // whose flags or type cannot be read is passed over, not treated as a failure.
    for (UINT i = 0; i < attributes->cImplTypes && hr == E_NOINTERFACE; ++i) {
        INT flags = 0;
        HREFTYPE reference = 0;
        ITypeInfo* candidate = nullptr;
        if (FAILED(coclass->GetImplTypeFlags(i, &flags)) || !(flags & IMPLTYPEFLAG_FDEFAULT) ||
            !(flags & IMPLTYPEFLAG_FSOURCE) || FAILED(coclass->GetRefTypeOfImplType(i, &reference)) ||
            FAILED(coclass->GetRefTypeInfo(reference, &candidate)))
            continue;
        TYPEATTR* sourceAttributes = nullptr;
        if (SUCCEEDED(candidate->GetTypeAttr(&sourceAttributes))) {
            iid = sourceAttributes->guid;
            candidate->ReleaseTypeAttr(sourceAttributes);
            *source = candidate;
            // The candidate's reference goes to the caller through source, so only the failing
            // branch releases it.
            hr = S_OK;
        } else {
            candidate->Release();
        }
    }
    coclass->ReleaseTypeAttr(attributes);
    coclass->Release();
    if (FAILED(hr)) why = L"its class has no default source interface";
    return hr;
}

IDispatch* newEventSink(Host& host, ITypeInfo* source, const IID& iid, const std::wstring& prefix) {
    return new EventSink(host, source, iid, prefix);
}

}  // namespace velmora::script_host
