// A COM client of velmora.dll, as a script host is one: it creates the object by
// its ProgID, calls members by name through IDispatch only, advises a sink on the
// object's connection point and pumps messages while a burn runs. Run under Wine
// by com_test.sh against a simulated recorder at DRIVE.
//   velmora_com_client check DRIVE FILE...    members, failures and a burn of FILEs
//   velmora_com_client release DRIVE FILE...  the object released inside each kind of event
// Prints "ok" last when every check held (Wine may end a program without output).
#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>
#include <oleauto.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Counts failed checks across the whole run. A failed check lets the run go on, and wmain turns a
// count above zero into exit code 1.
int g_failures = 0;

// `detail` is the value seen, printed only on failure, so a failing run shows what came back as
// well as what was expected.
void check(bool ok, const char* what, const std::wstring& detail = {}) {
    if (ok) return;
    ++g_failures;
    std::printf("FAIL: %s %ls\n", what, detail.c_str());
}

// A VARIANT that clears itself.
struct Var {
    // A struct owns whatever its VARIANT holds (string, array or object reference) and gives it
    // back in the destructor. Each constructor goes through Var() first, because VariantCopy and
    // VariantClear read the old type tag and need an initialized VARIANT.
    VARIANT v;
    Var() { ::VariantInit(&v); }
    explicit Var(const wchar_t* text) : Var() {
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = ::SysAllocString(text);
    }
    explicit Var(long number) : Var() {
        V_VT(&v) = VT_I4;
        V_I4(&v) = number;
    }
    // A deep copy: a string is duplicated and an object reference gets an AddRef, so both copies
    // can be cleared independently. The braced argument lists and the by-value vectors rely on
    // this.
    Var(const Var& o) : Var() { ::VariantCopy(&v, const_cast<VARIANT*>(&o.v)); }
    Var& operator=(const Var&) = delete;
    ~Var() { ::VariantClear(&v); }
    // Converts into a fresh VARIANT, so the original keeps its type and a later V_VT check on it
    // still holds. A null BSTR counts as an empty string.
    std::wstring text() const {
        Var s;
        if (FAILED(::VariantChangeType(&s.v, const_cast<VARIANT*>(&v), 0, VT_BSTR))) return L"(no text)";
        return V_BSTR(&s.v) ? V_BSTR(&s.v) : L"";
    }
};

// The outcome of one Invoke. The caller of Invoke owns the three strings of EXCEPINFO, so the
// destructor frees them; SysFreeString accepts null, which they are when no exception was raised.
struct Call {
    HRESULT hr = E_FAIL;
    Var result;
    EXCEPINFO error{};
    ~Call() {
        ::SysFreeString(error.bstrSource);
        ::SysFreeString(error.bstrDescription);
        ::SysFreeString(error.bstrHelpFile);
    }
};

DISPID idOf(IDispatch* object, const wchar_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // A failed lookup leaves DISPID_UNKNOWN, which then goes on to Invoke; the caller sees the
    // failure in Invoke's HRESULT rather than here.
    DISPID id = DISPID_UNKNOWN;
    object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
}

// `name` with `args` in declared order, as a script calls it (a method that may be read as a property).
void invoke(Call& call, IDispatch* object, const wchar_t* name, std::vector<Var> args = {},
            WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
    // DISPPARAMS holds arguments last first: for Burn(drive, 0), rgvarg[0] is 0 and rgvarg[1] is
    // the drive. These are shallow copies of the VARIANTs; `args` still owns the strings, so they
    // are not cleared here, and `args` has to outlive the Invoke call.
    std::vector<VARIANT> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->v);
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
    // Automation wants the new value of a property put passed as an argument named
    // DISPID_PROPERTYPUT. Without that name an object may refuse the put.
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    UINT argError = 0;
    call.hr = object->Invoke(idOf(object, name), IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &call.result.v,
                             &call.error, &argError);
}

// For calls that are expected to succeed. A failure is counted under the member's name and a Var
// still comes back, so the caller's own checks run on it. The result is copied out before `call`
// clears its own.
Var value(IDispatch* object, const wchar_t* name, std::vector<Var> args = {}) {
    Call call;
    invoke(call, object, name, std::move(args));
    check(SUCCEEDED(call.hr), "call", name);
    return call.result;
}

// The events a sink received, by name, with their arguments in declared order.
struct Event {
    DISPID id;
    // The integer arguments, widened from VT_I2 or VT_I4 to long so that checks need not care
    // which of the two was sent.
    std::vector<long> numbers;
    std::wstring text;
};

class Sink final : public IDispatch {
public:
    explicit Sink(const IID& events) : events_(events) {}
    std::vector<Event> received;
    // Released inside the first event `releaseIn`; `burnAgain` is called on Burn inside the first
    // BurnProgress (refused with Error 17, raised inside that call).
    IDispatch* release = nullptr;
    DISPID releaseIn = 0;
    IDispatch* burnAgain = nullptr;
    size_t eventsAtRelease = 0;
    // Cancelled inside the first event `cancelIn`.
    IDispatch* cancel = nullptr;
    DISPID cancelIn = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != events_) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on main's stack
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        check(flags == DISPATCH_METHOD, "events come as methods");
        Event e{id, {}, {}};
        for (UINT i = params->cArgs; i-- > 0;) {  // the last argument first
            const VARIANT& a = params->rgvarg[i];
            if (V_VT(&a) == VT_BSTR) e.text = V_BSTR(&a);
            else if (V_VT(&a) == VT_I2) e.numbers.push_back(V_I2(&a));
            else if (V_VT(&a) == VT_I4) e.numbers.push_back(V_I4(&a));
            else check(false, "event argument type", std::to_wstring(V_VT(&a)));
        }
        received.push_back(e);
        if (id == cancelIn && cancel) {
            IDispatch* object = cancel;
            cancel = nullptr;
            value(object, L"Cancel");
        }
        if (id == kBurnProgress && burnAgain) {
            IDispatch* object = burnAgain;
            burnAgain = nullptr;
            secondBurn(object);
        }
        if (id == releaseIn && release) {
            eventsAtRelease = received.size();
            IDispatch* object = release;
            release = nullptr;
            object->Release();
        }
        return S_OK;
    }
    static void secondBurn(IDispatch* object);
    ULONG refs() const { return refs_; }

    // The dispatch ids by which events arrive. ended() and the order string in runCheck compare
    // against them, so they have to agree with the source interface of the DLL.
    static constexpr DISPID kClosingSession = 1, kFinished = 2, kStartBurning = 3, kBurnProgress = 4, kError = 5;

private:
    IID events_;
    ULONG refs_ = 1;
};

// A collection of the client's language: an object with Add, as GetSpeeds and GetCds take one.
class AddRecorder final : public IDispatch {
public:
    std::vector<VARTYPE> added;  // the type of each item

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }   // lives on the stack
    // The counts are constants: no reference keeps this object alive, so it has to outlive every
    // VARIANT that points to it.
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Only the exact spelling "Add" is known here, and it answers as id 1, the id that Invoke
    // expects.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override {
        *id = std::wcscmp(names[0], L"Add") == 0 ? 1 : DISPID_UNKNOWN;
        return *id == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        if (id != 1 || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        // Keeps just the type tag. That is enough to count the calls and to see that a speed
        // arrives as VT_I2.
        added.push_back(V_VT(&params->rgvarg[0]));
        return S_OK;
    }
};

// The source interface as a host finds it: the coclass's default source, from IProvideClassInfo.
IID defaultSource(IDispatch* object) {
    IID found = IID_NULL;
    IProvideClassInfo* provider = nullptr;
    ITypeInfo* coclass = nullptr;
    // IID_NULL is the answer when the object offers no class information; wmain checks for it.
    if (FAILED(object->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provider)))) return found;
    if (SUCCEEDED(provider->GetClassInfo(&coclass))) {
        TYPEATTR* attr = nullptr;
        coclass->GetTypeAttr(&attr);
        for (UINT i = 0; attr && i < attr->cImplTypes; ++i) {
            INT flags = 0;
            HREFTYPE ref = 0;
            ITypeInfo* source = nullptr;
            coclass->GetImplTypeFlags(i, &flags);
            // A coclass lists the interfaces it implements as well as those it fires. Both flags
            // together mark the default source; the default flag alone marks the interface that
            // scripts call.
            if (flags != (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) continue;
            if (SUCCEEDED(coclass->GetRefTypeOfImplType(i, &ref)) && SUCCEEDED(coclass->GetRefTypeInfo(ref, &source))) {
                TYPEATTR* sourceAttr = nullptr;
                source->GetTypeAttr(&sourceAttr);
                // The GUID is copied out before ReleaseTypeAttr, after which sourceAttr may no
                // longer be read.
                found = sourceAttr->guid;
                source->ReleaseTypeAttr(sourceAttr);
                source->Release();
            }
        }
        if (attr) coclass->ReleaseTypeAttr(attr);
        coclass->Release();
    }
    provider->Release();
    // Asks for the same IID by the shorter route, where the object names it directly. If that
    // interface is missing, `direct` stays IID_NULL and the comparison fails whenever the type
    // information did give a source.
    IProvideClassInfo2* second = nullptr;
    GUID direct = IID_NULL;
    if (SUCCEEDED(object->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&second)))) {
        second->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &direct);
        second->Release();
    }
    check(direct == found, "IProvideClassInfo2 names the same source interface");
    return found;
}

// Returns a reference that the caller must release, or null when the object has no connection
// points or none for `events`.
IConnectionPoint* connectionPoint(IDispatch* object, const IID& events) {
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    if (FAILED(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) return nullptr;
    container->FindConnectionPoint(events, &point);
    IEnumConnectionPoints* points = nullptr;
    // Room for two although one is expected: a second connection point would show as n == 2. Next
    // reports S_FALSE when it gives fewer than asked, so the count is judged and not its HRESULT.
    IConnectionPoint* listed[2] = {};
    ULONG n = 0;
    if (SUCCEEDED(container->EnumConnectionPoints(&points))) {
        points->Next(2, listed, &n);
        points->Release();
    }
    check(n == 1 && listed[0] == point, "EnumConnectionPoints lists the one point");
    // Next hands out a reference with each pointer. These are separate from the one in `point`,
    // which stays with the caller.
    for (ULONG i = 0; i < n; ++i) listed[i]->Release();
    container->Release();
    return point;
}

// velmora.dll's DllCanUnloadNow, as COM asks it: S_FALSE while anything of it is in use.
HRESULT canUnload() {
    // GetModuleHandleW adds no reference to the module, so asking does not itself keep the DLL
    // loaded. E_FAIL stands for a DLL that is not loaded, or has no such export, and differs from
    // both real answers.
    HMODULE dll = ::GetModuleHandleW(L"velmora.dll");
    auto ask = dll ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(::GetProcAddress(dll, "DllCanUnloadNow")))
                   : nullptr;
    return ask ? ask() : E_FAIL;
}

// Gives the caller one reference, or null with the failure already counted. The object is created
// only if the plain ProgID resolved; the versioned one is just compared with it.
IDispatch* createObject() {
    CLSID clsid{};
    IDispatch* object = nullptr;
    HRESULT hr = ::CLSIDFromProgID(L"Velmora.cVelmora", &clsid);
    check(SUCCEEDED(hr), "CLSIDFromProgID(Velmora.cVelmora)");
    CLSID versioned{};
    check(SUCCEEDED(::CLSIDFromProgID(L"Velmora.cVelmora.1", &versioned)) && versioned == clsid,
          "Velmora.cVelmora.1 names the same class");
    if (SUCCEEDED(hr)) hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object));
    check(SUCCEEDED(hr) && object, "CoCreateInstance", std::to_wstring(hr));
    return object;
}

// Pumps the thread's messages until `done` holds or `seconds` pass.
template <class Done>
bool pumpUntil(Done done, int seconds) {
    // The wait wakes on new input or after 50 ms, so `done` is tested again even when no message
    // comes. The inner loop empties the queue before the next wait, because
    // MsgWaitForMultipleObjects does not wake for messages that were already seen. False means the
    // time ran out first.
    const ULONGLONG end = ::GetTickCount64() + ULONGLONG(seconds) * 1000;
    while (!done()) {
        if (::GetTickCount64() > end) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
    }
    return true;
}

// An Error event counts as an end too, so a failed burn stops the wait at once instead of using up
// the full timeout.
bool ended(const Sink& sink) {
    for (const Event& e : sink.received)
        if (e.id == Sink::kFinished || e.id == Sink::kError) return true;
    return false;
}

// The object's type information (the compiled type library) gives each member the dispatch id
// the object answers for its name.
void checkTypeInfo(IDispatch* o) {
    ITypeInfo* info = nullptr;
    UINT count = 0;
    // The conditions run left to right and stop at the first failure, which leaves `info` null and
    // ends the function below.
    check(SUCCEEDED(o->GetTypeInfoCount(&count)) && count == 1 && SUCCEEDED(o->GetTypeInfo(0, 0, &info)),
          "GetTypeInfo gives _cVelmora");
    if (!info) return;
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    check(attr && attr->typekind == TKIND_DISPATCH && attr->cFuncs > 0, "_cVelmora is a dispinterface with members");
    for (WORD i = 0; attr && i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f))) continue;
        BSTR name = nullptr;
        UINT got = 0;
        // Room for one name: GetNames puts the member's own name first and its parameters after
        // it, and only the member's is wanted.
        info->GetNames(f->memid, &name, 1, &got);
        DISPID id = DISPID_UNKNOWN;
        LPOLESTR names[] = {name};
        o->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        // A property with both a getter and a setter has two function entries under one id, so its
        // name may be checked twice.
        check(got == 1 && id == f->memid, "the type library's dispatch id is the object's", name ? name : L"");
        ::SysFreeString(name);
        info->ReleaseFuncDesc(f);
    }
    if (attr) info->ReleaseTypeAttr(attr);
    info->Release();
}

// The calls a script makes before a burn, their results and their failures.
void checkMembers(IDispatch* o, const std::wstring& drive, Sink& sink) {
    Var drives = value(o, L"GetCdsX");
    check(V_VT(&drives.v) == VT_I4 && V_I4(&drives.v) == 1, "GetCdsX is a Long 1", drives.text());
    // rfind(x, 0) == 0 tests for a prefix: with drive D the entry has to begin with "D: ".
    const std::wstring entry = value(o, L"getcdsxval", {Var(1L)}).text();
    check(entry.rfind(drive + L": ", 0) == 0, "GetCdsXVal(1) names the drive (names ignore case)", entry);
    Var writer = value(o, L"IsCDRWriter", {Var(drive.c_str())});
    check(V_VT(&writer.v) == VT_BOOL && V_BOOL(&writer.v) == VARIANT_TRUE, "IsCDRWriter is Boolean True");
    Var capacity = value(o, L"DiskCapacity", {Var((drive + L":\\").c_str())});
    // 359849 * 2048 is 736970752 bytes, which fits the signed 32-bit Long the result has to be.
    check(V_VT(&capacity.v) == VT_I4 && V_I4(&capacity.v) == 359849L * 2048, "DiskCapacity of a blank 80-minute CD-R",
          capacity.text());
    const Var speeds = value(o, L"GetSpeedsX", {Var(drive.c_str())});
    check(V_VT(&speeds.v) == VT_I4 && V_I4(&speeds.v) > 0, "GetSpeedsX lists speeds");

    // cSpeeds as an object: its Add is called with each speed, an Integer.
    AddRecorder collection;
    // Declared after `collection` and so destroyed before it: clearing this VARIANT calls Release
    // on the collection, which must still exist then. The AddRef below pairs with that Release.
    Var object;
    V_VT(&object.v) = VT_DISPATCH;
    V_DISPATCH(&object.v) = &collection;
    collection.AddRef();
    Var filled = value(o, L"GetSpeeds", {Var(drive.c_str()), object});
    // GetSpeeds itself answers 0, and the number of Add calls has to equal the count GetSpeedsX
    // gave for the same drive.
    check(V_VT(&filled.v) == VT_I4 && V_I4(&filled.v) == 0 && long(collection.added.size()) == V_I4(&speeds.v) && !collection.added.empty() &&
              collection.added[0] == VT_I2,
          "GetSpeeds calls the collection's Add with every speed");

    // cCds by reference: a variable receives an array a script can index.
    Call cds;
    // What the callee stores here belongs to `variable`, which clears it. `byRef` is only a
    // pointer to it and is not cleared. Invoke is called directly because invoke() passes its
    // arguments by value.
    Var variable;
    VARIANT byRef;
    V_VT(&byRef) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&byRef) = &variable.v;
    DISPPARAMS params{&byRef, nullptr, 1, 0};
    cds.hr = o->Invoke(idOf(o, L"GetCds"), IID_NULL, 0, DISPATCH_METHOD, &params, &cds.result.v, nullptr, nullptr);
    // Stays -1 if nothing usable was stored. A zero-based array with one drive has upper bound 0.
    long upper = -1;
    if (V_VT(&variable.v) == (VT_ARRAY | VT_VARIANT)) ::SafeArrayGetUBound(V_ARRAY(&variable.v), 1, &upper);
    check(SUCCEEDED(cds.hr) && upper == 0, "GetCds fills a variable with an array of one drive");

    // A failure raised to the caller: its number as the script's Err.Number, the component's text.
    Call noDrive;
    invoke(noDrive, o, L"OpenDrive", {Var(L"Q")});
    // The details of a raised error travel in EXCEPINFO, while Invoke itself returns
    // DISP_E_EXCEPTION. Facility 10 with code 68 makes 0x800A0044, the form in which a script
    // engine recovers the plain number 68.
    check(noDrive.hr == DISP_E_EXCEPTION && noDrive.error.scode == MAKE_HRESULT(1, FACILITY_CONTROL, 68) &&
              noDrive.error.bstrDescription && std::wcsstr(noDrive.error.bstrDescription, L"Q") &&
              noDrive.error.bstrSource,
          "OpenDrive(Q) fails with 68 naming the drive", noDrive.error.bstrDescription ? noDrive.error.bstrDescription : L"");
    // A failure the member handles: its number as the result and the Error event with the member's prefix.
    sink.received.clear();
    check(value(o, L"GetSpeedsXVal", {Var(99L)}).text() == L"9", "GetSpeedsXVal(99) returns 9");
    // No messages are pumped between the call and this check, so the Error event has to arrive
    // during the call itself.
    check(sink.received.size() == 1 && sink.received[0].id == Sink::kError && sink.received[0].numbers == std::vector<long>{9} &&
              sink.received[0].text.rfind(L"FunGetSpeedsXVal:", 0) == 0,
          "GetSpeedsXVal(99) raises Error 9 FunGetSpeedsXVal:", sink.received.empty() ? L"" : sink.received[0].text);
    // runCheck needs an empty list: it checks that nothing has arrived when Burn returns, then
    // reads the burn's events from the first entry.
    sink.received.clear();

    // What the interface refuses, in COM's words.
    struct Refused {
        const wchar_t* name;
        std::vector<Var> args;
        WORD flags;
        // Sends the argument by name, as parameter id 0, instead of by position.
        bool named;
        HRESULT expected;
    } refused[] = {
        {L"VolumeID", {}, DISPATCH_PROPERTYGET, false, DISP_E_MEMBERNOTFOUND},   // write only
        {L"Init", {Var(1L)}, DISPATCH_METHOD, false, DISP_E_BADPARAMCOUNT},
        {L"GetSpeedsXVal", {Var(L"one")}, DISPATCH_METHOD, false, DISP_E_TYPEMISMATCH},
        {L"GetSpeedsXVal", {Var(1L)}, DISPATCH_METHOD, true, DISP_E_NONAMEDARGS},
    };
    for (Refused& r : refused) {
        // No reversal is needed here as it is in invoke(), since no entry has more than one
        // argument.
        std::vector<VARIANT> args;
        for (Var& a : r.args) args.push_back(a.v);
        DISPID named = 0;
        DISPPARAMS p{args.data(), r.named ? &named : nullptr, UINT(args.size()), r.named ? 1u : 0u};
        Var result;
        const HRESULT hr = o->Invoke(idOf(o, r.name), IID_NULL, 0, r.flags, &p, &result.v, nullptr, nullptr);
        check(hr == r.expected, "refused", std::wstring(r.name) + L" " + std::to_wstring(hr));
    }
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"NoSuchMember")};
    // Starts at 0 so that finding DISPID_UNKNOWN afterwards proves that the object wrote it, as
    // COM requires for a name it does not know.
    DISPID id = 0;
    check(o->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id) == DISP_E_UNKNOWNNAME && id == DISPID_UNKNOWN, "unknown name");
}

// A file of `bytes` bytes in the folder of `beside` (a file of the test), sparse where the file system allows.
std::wstring largeFile(const std::wstring& beside, LONGLONG bytes) {
    const std::wstring path = beside.substr(0, beside.find_last_of(L"\\/") + 1) + L"too large.wma";
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = bytes;
    const bool made = file != INVALID_HANDLE_VALUE && ::SetFilePointerEx(file, size, nullptr, FILE_BEGIN) &&
                      ::SetEndOfFile(file);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    check(made, "a file of 800 MB is made", path);
    return path;
}

// Files that do not fit the disc: the burn's plan refuses them with Error 19 before anything is
// written, as for every host; the disc stays blank.
void checkRefusedBurn(IDispatch* o, const std::wstring& drive, const std::vector<std::wstring>& files, Sink& sink) {
    const std::wstring large = largeFile(files.front(), 800LL * 1000 * 1000);
    Var added = value(o, L"FileAdd", {Var(large.c_str())});
    check(V_VT(&added.v) == VT_BOOL && V_BOOL(&added.v) == VARIANT_TRUE, "FileAdd", large);
    sink.received.clear();
    value(o, L"Burn", {Var(drive.c_str()), Var(0L)});
    check(pumpUntil([&] { return ended(sink); }, 60), "the refused burn ends");
    check(sink.received.size() == 1 && sink.received[0].id == Sink::kError && !sink.received[0].numbers.empty() &&
              sink.received[0].numbers[0] == 19,
          "a burn too large for the disc raises Error 19 alone");
    if (!sink.received.empty()) std::printf("refused: %ls\n", sink.received[0].text.c_str());
    Var blank = value(o, L"IsEmptyMedia", {Var(drive.c_str())});
    check(V_VT(&blank.v) == VT_BOOL && V_BOOL(&blank.v) == VARIANT_TRUE, "the disc is still blank");
    const std::wstring why = value(o, L"LastBurnProblem").text();
    check(why.find(L"free") != std::wstring::npos, "LastBurnProblem gives the sizes", why);
    // The members appended for a disc left open: a blank disc has no session to close.
    check(value(o, L"CloseSession", {Var(drive.c_str()), Var(0L)}).text() == L"1", "CloseSession on a blank disc");
    check(value(o, L"LastBurnProblem").text().find(L"no open session") != std::wstring::npos,
          "LastBurnProblem says why CloseSession did not close");
    ::DeleteFileW(large.c_str());
    sink.received.clear();
    check(value(o, L"Init").text() == L"0", "Init again: an empty file list");
}

int runCheck(IDispatch* o, const std::wstring& drive, const std::vector<std::wstring>& files, Sink& sink) {
    check(value(o, L"Init").text() == L"0", "Init returns 0");
    checkTypeInfo(o);
    checkMembers(o, drive, sink);
    checkRefusedBurn(o, drive, files, sink);
    for (const std::wstring& f : files) {
        Var added = value(o, L"FileAdd", {Var(f.c_str())});
        check(V_VT(&added.v) == VT_BOOL && V_BOOL(&added.v) == VARIANT_TRUE, "FileAdd", f);
    }
    Var listed = value(o, L"FilesGet");
    long upper = -1;
    if (V_VT(&listed.v) == (VT_ARRAY | VT_VARIANT)) ::SafeArrayGetUBound(V_ARRAY(&listed.v), 1, &upper);
    check(upper == long(files.size()) - 1, "FilesGet is an array of VARIANT with every file");
    Call put;
    invoke(put, o, L"EjectAfterWrite", {Var(0L)}, DISPATCH_PROPERTYPUT);
    check(SUCCEEDED(put.hr), "EjectAfterWrite = False");
    invoke(put, o, L"VolumeID", {Var(L"COM_TEST")}, DISPATCH_PROPERTYPUT);
    check(SUCCEEDED(put.hr), "VolumeID = COM_TEST");

    value(o, L"Burn", {Var(drive.c_str()), Var(0L)});
    check(sink.received.empty(), "Burn returns before the burn starts");
    check(pumpUntil([&] { return ended(sink); }, 240), "the burn ends while messages are pumped");

    // StartBurning, BurnProgress rising, ClosingSession, Finished; nothing else.
    std::wstring order;
    long last = -1;
    bool rising = true;
    for (const Event& e : sink.received) {
        if (e.id == Sink::kBurnProgress) {
            rising = rising && e.numbers.size() == 1 && e.numbers[0] >= last && e.numbers[0] <= 100;
            last = e.numbers.empty() ? last : e.numbers[0];
            if (order.empty() || order.back() != L'P') order += L'P';
        } else {
            order += e.id == Sink::kStartBurning ? L'S' : e.id == Sink::kClosingSession ? L'C' : e.id == Sink::kFinished ? L'F' : L'E';
            if (e.id == Sink::kError) std::printf("Error %ld %ls\n", e.numbers.empty() ? 0 : e.numbers[0], e.text.c_str());
        }
    }
    check(order == L"SPCF", "events StartBurning, BurnProgress..., ClosingSession, Finished", order);
    check(rising && last > 0, "BurnProgress rises", std::to_wstring(last));
    return 0;
}

void Sink::secondBurn(IDispatch* object) {
    Call call;
    invoke(call, object, L"Burn", {Var(L"D"), Var(0L)});
    check(SUCCEEDED(call.hr), "a second Burn inside BurnProgress returns (its refusal is the Error event)");
}

// The events as letters (S StartBurning, P a run of BurnProgress, C ClosingSession, F Finished,
// E an Error) and the Error numbers in order.
std::pair<std::wstring, std::vector<long>> shapeOf(const std::vector<Event>& received) {
    std::wstring order;
    std::vector<long> errors;
    for (const Event& e : received) {
        const wchar_t letter = e.id == Sink::kBurnProgress ? L'P' : e.id == Sink::kStartBurning ? L'S'
                             : e.id == Sink::kClosingSession ? L'C' : e.id == Sink::kFinished ? L'F' : L'E';
        if (letter != L'P' || order.empty() || order.back() != L'P') order += letter;
        if (letter == L'E') errors.push_back(e.numbers.empty() ? 0 : e.numbers[0]);
    }
    return {order, errors};
}

// The ends of a stopped burn as an automation client sees them, one disc for all: a stop before
// the first block raises Error 21 and leaves the disc blank; a stop while writing closes the
// session with what was sent and raises Error 23 just before Finished.
int runEnds(const std::wstring& drive, const std::vector<std::wstring>& files, const IID& events) {
    struct Case {
        const wchar_t* name;
        DISPID cancelIn;  // 0: Cancel right after Burn, while the burn is armed
        const wchar_t* order;
        std::vector<long> errors;
        bool blankAfter;
    } cases[] = {
        {L"Cancel while armed", 0, L"E", {21}, true},
        {L"Cancel in StartBurning", Sink::kStartBurning, L"SE", {21}, true},
        {L"Cancel in the first BurnProgress", Sink::kBurnProgress, L"SPCEF", {23}, false},
    };
    for (const Case& c : cases) {
        IDispatch* o = createObject();
        if (!o) return 1;
        Sink sink(events);
        IConnectionPoint* point = connectionPoint(o, events);
        DWORD cookie = 0;
        check(point && SUCCEEDED(point->Advise(&sink, &cookie)), "Advise", c.name);
        check(value(o, L"Init").text() == L"0", "Init returns 0", c.name);
        Call put;
        invoke(put, o, L"EjectAfterWrite", {Var(0L)}, DISPATCH_PROPERTYPUT);
        for (const std::wstring& f : files) value(o, L"FileAdd", {Var(f.c_str())});
        sink.cancel = c.cancelIn ? o : nullptr;
        sink.cancelIn = c.cancelIn;
        value(o, L"Burn", {Var(drive.c_str()), Var(0L)});
        if (!c.cancelIn) value(o, L"Cancel");
        check(pumpUntil([&] { return !sink.received.empty() && (sink.received.back().id == Sink::kFinished ||
                                                                 (sink.received.back().id == Sink::kError &&
                                                                  sink.received.back().numbers[0] == 21)); },
                        240),
              "the burn ends", c.name);
        pumpUntil([] { return false; }, 1);
        const auto [order, errors] = shapeOf(sink.received);
        check(order == c.order, "the events", std::wstring(c.name) + L": " + order);
        check(errors == c.errors, "the Error numbers", c.name);
        Var blank = value(o, L"IsEmptyMedia", {Var(drive.c_str())});
        check((V_VT(&blank.v) == VT_BOOL && V_BOOL(&blank.v) == VARIANT_TRUE) == c.blankAfter, "the disc afterwards",
              c.name);
        if (point) {
            point->Unadvise(cookie);
            point->Release();
        }
        o->Release();
    }
    return 0;
}

// Whether the disc in `drive` is blank, as a fresh object reads it.
bool blankDisc(const std::wstring& drive) {
    IDispatch* o = createObject();
    if (!o) return false;
    value(o, L"Init");
    value(o, L"CloseDrive", {Var(drive.c_str())});  // a stopped burn ejects the disc
    Var blank = value(o, L"IsEmptyMedia", {Var(drive.c_str())});
    o->Release();
    return V_VT(&blank.v) == VT_BOOL && V_BOOL(&blank.v) == VARIANT_TRUE;
}

// The client releases its last reference inside an event: the object raises no further event,
// lets go of the sink and goes once the call or tick that raised the event returned; a burn
// stops as a Cancel does, closing the session with what was sent (nothing before the first
// block). The runs share one disc, which com_test.sh reads afterwards: four closed sessions.
int runRelease(const std::wstring& drive, const std::vector<std::wstring>& files, const IID& events) {
    struct Case {
        const wchar_t* name;
        DISPID releaseIn;
        bool burn;
        bool burnAgain;   // the Error is the refusal of a Burn called inside BurnProgress
        bool blankAfter;  // released before the first block
    } cases[] = {
        {L"StartBurning", Sink::kStartBurning, true, false, true},
        {L"the first BurnProgress", Sink::kBurnProgress, true, false, false},
        {L"ClosingSession", Sink::kClosingSession, true, false, false},
        {L"Finished", Sink::kFinished, true, false, false},
        {L"Error 17 of a Burn inside BurnProgress", Sink::kError, true, true, false},
        {L"Error 9 of GetSpeedsXVal(99)", Sink::kError, false, false, false},
    };
    for (const Case& c : cases) {
        const std::wstring what = L"released inside " + std::wstring(c.name);
        IDispatch* o = createObject();
        if (!o) return 1;
        // `watcher`, advised after `sink`, is not called with the event in which `sink` released the object.
        Sink sink(events), watcher(events);
        IConnectionPoint* point = connectionPoint(o, events);
        DWORD cookie = 0, watching = 0;
        check(point && SUCCEEDED(point->Advise(&sink, &cookie)) && SUCCEEDED(point->Advise(&watcher, &watching)),
              "Advise", what);
        if (point) point->Release();
        check(value(o, L"Init").text() == L"0", "Init returns 0", what);
        sink.release = o;
        sink.releaseIn = c.releaseIn;
        if (c.burn) {
            for (const std::wstring& f : files) value(o, L"FileAdd", {Var(f.c_str())});
            value(o, L"CloseDrive", {Var(drive.c_str())});  // the burn before ejected the disc
            if (c.burnAgain) sink.burnAgain = o;
            value(o, L"Burn", {Var(drive.c_str()), Var(0L)});
            check(pumpUntil([&] { return !sink.release; }, 240), "the event arrives", what);
            pumpUntil([] { return false; }, 1);
        } else {
            check(value(o, L"GetSpeedsXVal", {Var(99L)}).text() == L"9", "the call returns its result", what);
        }
        check(!sink.release && sink.received.size() == sink.eventsAtRelease && !sink.received.empty() &&
                  sink.received.back().id == c.releaseIn,
              "no event after the release", what + L": " + std::to_wstring(sink.received.size()) + L" events");
        bool prefix = watcher.received.size() < sink.eventsAtRelease;
        for (size_t i = 0; prefix && i < watcher.received.size(); ++i) prefix = watcher.received[i].id == sink.received[i].id;
        check(prefix, "the other sink had the events before the release only",
              what + L": " + std::to_wstring(watcher.received.size()) + L" of " + std::to_wstring(sink.eventsAtRelease));
        check(sink.refs() == 1 && watcher.refs() == 1, "the object let go of its sinks when it went", what);
        check(canUnload() == S_OK, "nothing of the DLL is in use once the object went", what);
        const bool blank = c.burn && blankDisc(drive);
        if (c.burn) check(blank == c.blankAfter, c.blankAfter ? "the disc is still blank" : "the disc holds a session", what);
        std::printf("released inside %ls: %zu event(s) before%s\n", c.name, sink.eventsAtRelease,
                    !c.burn ? "" : blank ? ", the disc blank" : ", the disc holds a session");
    }
    return 0;
}

// The whole check: the members, the connection point and a burn, the sink unadvised, the DLL's count.
int runChecks(const std::wstring& drive, const std::vector<std::wstring>& files) {
    IDispatch* object = createObject();
    if (!object) return 1;
    const IID events = defaultSource(object);
    check(events != IID_NULL, "IProvideClassInfo gives the default source interface");
    Sink sink(events);
    IConnectionPoint* point = connectionPoint(object, events);
    DWORD cookie = 0;
    check(point && SUCCEEDED(point->Advise(&sink, &cookie)) && cookie != 0, "Advise");
    if (!point) return 1;
    runCheck(object, drive, files, sink);
    check(SUCCEEDED(point->Unadvise(cookie)) && point->Unadvise(cookie) == CONNECT_E_NOCONNECTION, "Unadvise once");
    point->Release();
    check(canUnload() == S_FALSE, "the DLL stays while an object lives");
    check(object->Release() == 0, "the last reference goes with the client's");
    check(canUnload() == S_OK, "the DLL may go once the object went");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::printf("usage: velmora_com_client check|release|ends DRIVE FILE...\n");
        return 2;
    }
    const std::wstring mode = argv[1], drive = argv[2];
    const std::vector<std::wstring> files(argv + 3, argv + argc);
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (mode == L"release") {
        IDispatch* probe = createObject();
        if (!probe) return 1;
        const IID events = defaultSource(probe);
        probe->Release();
        runRelease(drive, files, events);
    } else if (mode == L"ends") {
        IDispatch* probe = createObject();
        if (!probe) return 1;
        const IID events = defaultSource(probe);
        probe->Release();
        runEnds(drive, files, events);
    } else {
        runChecks(drive, files);
    }
    ::CoFreeUnusedLibraries();
    ::CoUninitialize();
    if (g_failures) {
        std::printf("%d checks failed\n", g_failures);
        return 1;
    }
    std::printf("ok\n");
    return 0;
}
