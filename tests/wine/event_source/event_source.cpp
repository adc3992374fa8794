// A small in-process COM object for the script host's tests, "VelmoraTest.EventSource":
// Start(count, ms) fires Tick(1..count), then Other("unheard") and Done() from a thread timer,
// so its events arrive only while the host pumps messages; Fire(n) fires Tick(n) at once, in
// the call. It describes itself through IProvideClassInfo (a coclass whose default source is
// its event interface, built in memory) and offers that interface at one connection point.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <cwchar>
#include <string>

#include "common/com_unknown.h"

namespace {

// {6B1C2D4E-3F5A-4B7C-9D8E-1A2B3C4D5E71} the class, {...5E70} its event interface.
constexpr CLSID kClsid = {0x6b1c2d4e, 0x3f5a, 0x4b7c, {0x9d, 0x8e, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x71}};
// Has two jobs: FindConnectionPoint compares against it, and Advise asks the sink for it by
// QueryInterface. The type information carries the same id, so a host that reads it from there and
// one that knows it beforehand reach the same connection point.
constexpr IID kEvents = {0x6b1c2d4e, 0x3f5a, 0x4b7c, {0x9d, 0x8e, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x70}};
constexpr wchar_t kProgId[] = L"VelmoraTest.EventSource";
constexpr wchar_t kClsidText[] = L"{6B1C2D4E-3F5A-4B7C-9D8E-1A2B3C4D5E71}";

// These numbers go both into the type information as member ids and to the sink's Invoke. The two
// uses must agree, because a host maps the number it receives back to a name through the type
// information.
enum : DISPID { kTick = 1, kOther, kDone };
// A separate number space from the events: 1 means Start when a caller invokes this object, and
// Tick when this object invokes its sink.
enum : DISPID { kStart = 1, kFire };

HMODULE module = nullptr;
// Living EventSource objects. DllCanUnloadNow answers S_OK at zero, so each construction must be
// matched by exactly one destruction.
LONG objects = 0;

// Describes one event as a dispatch method returning nothing, with one input parameter or none. A
// null `parameter` means none, and `type` then has no effect, which is why Done can pass VT_EMPTY.
HRESULT addEvent(ICreateTypeInfo* info, UINT index, DISPID id, const wchar_t* name, VARTYPE type,
                 const wchar_t* parameter) {
    ELEMDESC argument{};
    argument.tdesc.vt = type;
    argument.paramdesc.wParamFlags = PARAMFLAG_FIN;
    FUNCDESC function{};
    function.memid = id;
    function.funckind = FUNC_DISPATCH;
    function.invkind = INVOKE_FUNC;
    function.callconv = CC_STDCALL;
    function.cParams = parameter ? 1 : 0;
    function.lprgelemdescParam = parameter ? &argument : nullptr;
    function.elemdescFunc.tdesc.vt = VT_VOID;
    HRESULT hr = info->AddFuncDesc(index, &function);
    LPOLESTR names[] = {const_cast<LPOLESTR>(name), const_cast<LPOLESTR>(parameter)};
    // The first name is the method's own and the parameter's follows, so the count is one more
    // than cParams: 2 for Tick with "n", 1 for Done.
    if (SUCCEEDED(hr)) hr = info->SetFuncAndParamNames(index, names, parameter ? 2 : 1);
    return hr;
}

// The coclass's type information, made once: a dispinterface of the three events and a
// coclass naming it as its default source.
ITypeInfo* classInfo() {
    // Set only when the whole chain below succeeds. After a failure it stays null and the next
    // call builds everything again; after a success its one reference is kept for good.
    static ITypeInfo* made = nullptr;
    if (made) return made;
    ICreateTypeLib2* library = nullptr;
    ICreateTypeInfo* events = nullptr;
    ICreateTypeInfo* coclass = nullptr;
    ITypeInfo* eventsInfo = nullptr;
    ITypeLib* stdole = nullptr;
    ITypeInfo* dispatch = nullptr;
    HREFTYPE reference = 0;
    // Each step below runs only if the one before it succeeded, so the first error skips the rest.
    // The file name leads to no file here, since nothing calls SaveAllChanges.
    HRESULT hr = ::CreateTypeLib2(SYS_WIN32, L"velmora_test_events.tlb", &library);
    if (SUCCEEDED(hr)) hr = library->CreateTypeInfo(const_cast<LPOLESTR>(L"EventSourceEvents"), TKIND_DISPATCH, &events);
    if (SUCCEEDED(hr)) hr = events->SetGuid(kEvents);
    // A dispinterface has IDispatch as its base, and that description comes from the registered
    // OLE Automation library. Where it is not registered, no class information can be built.
    if (SUCCEEDED(hr)) hr = ::LoadRegTypeLib(IID_StdOle, 2, 0, LOCALE_NEUTRAL, &stdole);
    if (SUCCEEDED(hr)) hr = stdole->GetTypeInfoOfGuid(IID_IDispatch, &dispatch);
    // A reference handle has meaning only inside the type information that issued it. The variable
    // is filled again from the coclass further down before it is used there.
    if (SUCCEEDED(hr)) hr = events->AddRefTypeInfo(dispatch, &reference);
    if (SUCCEEDED(hr)) hr = events->AddImplType(0, reference);
    if (SUCCEEDED(hr)) hr = addEvent(events, 0, kTick, L"Tick", VT_I4, L"n");
    if (SUCCEEDED(hr)) hr = addEvent(events, 1, kOther, L"Other", VT_BSTR, L"text");
    if (SUCCEEDED(hr)) hr = addEvent(events, 2, kDone, L"Done", VT_EMPTY, nullptr);
    if (SUCCEEDED(hr)) hr = events->LayOut();
    if (SUCCEEDED(hr)) hr = events->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(&eventsInfo));
    if (SUCCEEDED(hr)) hr = library->CreateTypeInfo(const_cast<LPOLESTR>(L"EventSource"), TKIND_COCLASS, &coclass);
    if (SUCCEEDED(hr)) hr = coclass->SetGuid(kClsid);
    if (SUCCEEDED(hr)) hr = coclass->AddRefTypeInfo(eventsInfo, &reference);
    if (SUCCEEDED(hr)) hr = coclass->AddImplType(0, reference);
    // Without the source flag the entry would read as an interface the class implements; with both
    // flags it is the default one the class calls out on.
    if (SUCCEEDED(hr)) hr = coclass->SetImplTypeFlags(0, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    if (SUCCEEDED(hr)) hr = coclass->LayOut();
    if (SUCCEEDED(hr)) coclass->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(&made));
    // Pointers for steps that were not reached are still null, hence the test before each Release.
    // The casts give the list a single element type.
    for (IUnknown* object : {static_cast<IUnknown*>(dispatch), static_cast<IUnknown*>(stdole),
                             static_cast<IUnknown*>(eventsInfo), static_cast<IUnknown*>(events)})
        if (object) object->Release();
    // The library stays: the type information lives in it.
    return made;
}

// Serves as its own connection point container and its own connection point, with room for one
// sink. Advise stores the sink, Invoke either fires directly or sets the timer, and onTimer finds
// the object again through running_ and sends its events through fire().
class EventSource : public velmora::ComUnknown<EventSource, IDispatch, IProvideClassInfo,
                                               IConnectionPointContainer, IConnectionPoint> {
public:
    EventSource() { ::InterlockedIncrement(&objects); }
    virtual ~EventSource() {
        // The timer must go before the object does: stop() also clears running_, so a late timer
        // message finds no source instead of a destroyed one.
        stop();
        // A client may let go of the object without calling Unadvise, so the sink's reference can
        // still be held here.
        if (sink_) sink_->Release();
        ::InterlockedDecrement(&objects);
    }

    // The casts matter because each base has its own table pointer and so its own address within
    // the object. IConnectionPoint is not answered here; callers get it from FindConnectionPoint.
    void* interfaceFor(REFIID iid) {
        if (IsEqualIID(iid, IID_IDispatch)) return static_cast<IDispatch*>(this);
        if (IsEqualIID(iid, IID_IProvideClassInfo)) return static_cast<IProvideClassInfo*>(this);
        if (IsEqualIID(iid, IID_IConnectionPointContainer)) return static_cast<IConnectionPointContainer*>(this);
        return nullptr;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    // Only the first name is looked at, without regard to case, so "start" and "START" both give
    // 1. Names of arguments are not resolved.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        if (_wcsicmp(names[0], L"Start") == 0) *ids = kStart;
        else if (_wcsicmp(names[0], L"Fire") == 0) *ids = kFire;
        else return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    // Arguments arrive last first: for Start(3, 50), rgvarg[0] is the 50 milliseconds and
    // rgvarg[1] the count 3. The call flags are ignored, and a known id with the wrong number of
    // arguments falls through to the same error as an unknown id.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        if (result) ::VariantInit(result);
        const UINT count = params ? params->cArgs : 0;
        if (id == kFire && count == 1) {
            fire(kTick, number(params->rgvarg[0]));
            return S_OK;
        }
        if (id == kStart && count == 2) {
            // A second Start on the same object replaces the first. The old timer has to be killed
            // while timer_ still holds its id.
            stop();
            ticks_ = number(params->rgvarg[1]);
            fired_ = 0;
            running_ = this;
            // With no window the system chooses the timer's id, and the callback runs when this
            // thread dispatches the WM_TIMER message. Start(3, 50) gives Tick 1, 2 and 3 about 50
            // ms apart, and a fourth expiry sends Other and Done.
            timer_ = ::SetTimer(nullptr, 0, UINT(number(params->rgvarg[0])), &EventSource::onTimer);
            return timer_ ? S_OK : E_FAIL;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override {
        ITypeInfo* made = classInfo();
        if (!made) return E_FAIL;
        // The caller gets a reference of its own to release; the cached pointer keeps the one it
        // has.
        made->AddRef();
        *info = made;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        *point = nullptr;
        if (!IsEqualIID(iid, kEvents)) return CONNECT_E_NOCONNECTION;
        // The pointer handed out is this very object under another interface, so it counts as one
        // more reference to it.
        AddRef();
        *point = static_cast<IConnectionPoint*>(this);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
        *iid = kEvents;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override {
        AddRef();
        *container = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        // There is one slot, so a second sink is refused until the first is removed by Unadvise.
        if (sink_) return CONNECT_E_ADVISELIMIT;
        // The query leaves a counted reference in sink_, released by Unadvise or the destructor. A
        // dispinterface is called through IDispatch, so the pointer can be kept as that type.
        HRESULT hr = sink->QueryInterface(kEvents, reinterpret_cast<void**>(&sink_));
        if (FAILED(hr)) return CONNECT_E_CANNOTCONNECT;
        *cookie = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        // With a single slot the cookie can be fixed at 1, and a second Unadvise fails because
        // sink_ is already null.
        if (cookie != 1 || !sink_) return CONNECT_E_NOCONNECTION;
        sink_->Release();
        sink_ = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

private:
    // Lets a script pass any variant that converts to a long: the string "12" gives 12. What
    // cannot be converted counts as 0, and a count of 0 makes the first expiry go straight to
    // Other and Done.
    static long number(VARIANT& value) {
        VARIANT converted;
        ::VariantInit(&converted);
        return SUCCEEDED(::VariantChangeType(&converted, &value, 0, VT_I4)) ? converted.lVal : 0;
    }

    // Sends one event synchronously, or does nothing when no sink is connected. `n` is used for
    // Tick alone and `text` for Other alone.
    void fire(DISPID id, long n = 0, const wchar_t* text = nullptr) {
        if (!sink_) return;
        VARIANT argument;
        ::VariantInit(&argument);
        DISPPARAMS params{};
        if (id == kTick) {
            argument.vt = VT_I4;
            argument.lVal = n;
        } else if (id == kOther) {
            argument.vt = VT_BSTR;
            argument.bstrVal = ::SysAllocString(text);
        }
        // Done has no parameter, so its params stay all zero and the sink sees an empty argument
        // list.
        if (id != kDone) {
            params.rgvarg = &argument;
            params.cArgs = 1;
        }
        // The handler may call Unadvise while it runs, which releases sink_ and sets it to null.
        // The extra reference keeps the sink alive until its Invoke has returned.
        IDispatch* sink = sink_;
        sink->AddRef();
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        sink->Release();
        ::VariantClear(&argument);
    }

    // Can be called at any time, also twice. It clears running_ only when that is this object, so
    // destroying an idle source leaves another one's timer alone.
    void stop() {
        if (timer_) ::KillTimer(nullptr, timer_);
        timer_ = 0;
        if (running_ == this) running_ = nullptr;
    }

    static void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD) {
        EventSource* source = running_;
        // KillTimer does not take back a WM_TIMER already in the queue, so the callback can still
        // come after stop().
        if (!source) return;
        // A handler may drop the last outside reference to the source; this one keeps the object
        // alive for the member accesses that follow.
        source->AddRef();
        if (source->fired_ < source->ticks_) {
            // Counted before the call, so the first event carries 1 and a handler that pumps
            // messages sees the count already advanced.
            source->fire(kTick, ++source->fired_);
        } else {
            // Stopped before the last events go out: a handler that pumps messages gets no further
            // expiry, and a Start called from the Done handler is not undone afterwards.
            source->stop();
            source->fire(kOther, 0, L"unheard");
            source->fire(kDone);
        }
        source->Release();
    }

    static inline EventSource* running_ = nullptr;  // the one whose timer runs (one at a time)
    IDispatch* sink_ = nullptr;
    UINT_PTR timer_ = 0;
    long ticks_ = 0;
    long fired_ = 0;
};

// Exists once as a global, so its reference counts are fixed numbers and Release destroys nothing.
// References to it do not enter `objects`.
class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* source = new EventSource;
        HRESULT hr = source->QueryInterface(iid, out);
        // Drops the creator's own reference after the query. On success the caller's reference
        // keeps the object; on failure nothing does, and it goes away here.
        source->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

// Creates the key if it is missing and writes one string value; a null `name` writes the key's
// default value.
bool setKey(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) != 0)
        return false;
    // The size is in bytes and includes the closing null: "Apartment" has 9 characters, so (9 + 1)
    // * 2 = 20 bytes.
    const LONG status = ::RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                         DWORD((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(handle);
    return status == 0;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // Kept because GetModuleFileNameW with a null handle would give the path of the host program,
    // not of this DLL.
    if (reason == DLL_PROCESS_ATTACH) module = instance;
    return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!IsEqualCLSID(clsid, kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() { return objects == 0 ? S_OK : S_FALSE; }

// Writes the name-to-class key first, then the class's own keys, and stops at the first failure,
// leaving what was written. The Apartment model lets a single-threaded apartment create the object
// on its own thread, whose message loop then serves the timer.
HRESULT STDAPICALLTYPE DllRegisterServer() {
    wchar_t path[MAX_PATH * 4] = {};
    ::GetModuleFileNameW(module, path, DWORD(std::size(path)));
    const std::wstring clsidKey = std::wstring(L"CLSID\\") + kClsidText;
    const bool done = setKey(std::wstring(kProgId) + L"\\CLSID", nullptr, kClsidText) &&
                      setKey(clsidKey, nullptr, kProgId) && setKey(clsidKey + L"\\ProgID", nullptr, kProgId) &&
                      setKey(clsidKey + L"\\InprocServer32", nullptr, path) &&
                      setKey(clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    return done ? S_OK : SELFREG_E_CLASS;
}

// The results of the deletions are not looked at, so unregistering twice, or after a registration
// that stopped halfway, still succeeds.
HRESULT STDAPICALLTYPE DllUnregisterServer() {
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kClsidText).c_str());
    return S_OK;
}

}  // extern "C"
