/*
 * Answers the script engine's two needs from its host: the object behind the name WScript, and a
 * place for run-time errors to go. The engine asks GetItemInfo for the name and calls
 * OnScriptError on a failure, which is turned into the arguments of reportError. The site keeps
 * its own reference to wscript for its whole life but only a plain reference to the Host, so the
 * Host must outlive it.
 */
#include "script_site.h"

#include <cwchar>

#include "common/com_unknown.h"
#include "error_report.h"

namespace velmora::script_host {

namespace {

class ScriptSite : public ComUnknown<ScriptSite, IActiveScriptSite> {
public:
    ScriptSite(Host& host, IDispatch* wscript) : host_(host), wscript_(wscript) { wscript_->AddRef(); }
    virtual ~ScriptSite() { wscript_->Release(); }

    void* interfaceFor(REFIID iid) {
        return IsEqualIID(iid, IID_IActiveScriptSite) ? static_cast<IActiveScriptSite*>(this) : nullptr;
    }

    // E_NOTIMPL makes the engine fall back to the system's locale.
    HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override {
        // The results are nulled before the name is checked, so a refused name leaves null
        // pointers.
        if (mask & SCRIPTINFO_IUNKNOWN) {
            if (!item) return E_POINTER;
            *item = nullptr;
        }
        if (mask & SCRIPTINFO_ITYPEINFO) {
            if (!info) return E_POINTER;
            *info = nullptr;  // WScript is late bound: no type information
        }
        if (!name || _wcsicmp(name, L"WScript") != 0) return TYPE_E_ELEMENTNOTFOUND;
        if (mask & SCRIPTINFO_IUNKNOWN) {
            // This reference is the engine's, apart from the site's own.
            wscript_->AddRef();
            *item = wscript_;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
        // The failure a Quit inside an event gives the rest of its sub is no error of the script.
        if (host_.quitting()) return S_OK;
        EXCEPINFO info{};
        error->GetExceptionInfo(&info);
        // An engine may leave the strings unfilled until this callback runs, so it must come
        // before reportError.
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        DWORD context = 0;
        ULONG line = 0;
        LONG column = 0;
        const bool placed = SUCCEEDED(error->GetSourcePosition(&context, &line, &column));
        reportError(host_, E_FAIL, info, placed ? long(line) : -1, placed ? column : -1);
        clearError(info);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

private:
    Host& host_;
    IDispatch* wscript_;
};

}  // namespace

IActiveScriptSite* newScriptSite(Host& host, IDispatch* wscript) { return new ScriptSite(host, wscript); }

}  // namespace velmora::script_host
