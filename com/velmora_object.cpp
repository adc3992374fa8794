#include "com/velmora_object.h"

#include <olectl.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "com/collection_argument.h"
#include "com/connection_point.h"
#include "com/message_host.h"
#include "com/module.h"
#include "com/type_library.h"
#include "com/variants.h"
#include "common/com_unknown.h"
#include "control/caught.h"
#include "control/cvelmora.h"
#include "control/dispatch.h"

namespace velmora::com {

namespace {

using control::DispatchEntry;
using control::MemberKind;
using control::Variant;
using control::VarType;

// A setting outside the published interface, so that scripts written from the member
// names run unchanged: VELMORA_FORCE_ASPI=1 makes Init choose ASPI.
bool forceAspiFromEnvironment() {
    char value[8] = {};
    const DWORD n = ::GetEnvironmentVariableA("VELMORA_FORCE_ASPI", value, sizeof value);
    // The returned length leaves out the terminator, so only the exact text 1 passes: an unset
    // variable gives 0 and "10" gives 2.
    return n == 1 && value[0] == '1';
}

bool sameName(const wchar_t* name, const char* member) {
    for (; *name && *member; ++name, ++member) {
        // Only ASCII letters are folded. A wider character is compared as it is, which also keeps
        // tolower within the range it accepts.
        const wchar_t a = *name < 128 ? wchar_t(std::tolower(int(*name))) : *name;
        if (a != wchar_t(std::tolower(static_cast<unsigned char>(*member)))) return false;
    }
    // Both must end together, or a mere prefix such as "Ini" would match "Init".
    return *name == 0 && *member == 0;
}

// A failure's number as the automation error the caller sees: scripts show the
// number itself as Err.Number (0x800A0000 + number).
SCODE automationError(int number) {
    // Number 13, for example, becomes 0x800A000D. A negative number is taken to be an HRESULT
    // already and passes unchanged; zero and numbers above 0xFFFF have no such form and become
    // E_FAIL.
    if (number > 0 && number <= 0xFFFF) return SCODE(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, number));
    return number < 0 ? SCODE(number) : E_FAIL;
}

void describe(const Failure& failure, EXCEPINFO* out) {
    if (!out) return;
    *out = EXCEPINFO{};
    // The caller of Invoke owns both strings and frees them.
    out->bstrSource = newBstr(failure.source().empty() ? "Velmora.cVelmora" : failure.source());
    out->bstrDescription = newBstr(failure.description());
    out->scode = automationError(failure.number());
}

// Raises what the declared type cannot take (13 or 6), as reading it in the member would.
void checkArgument(const Variant& value, VarType type) {
    switch (type) {
    case VarType::Boolean: (void)value.asBoolean(); break;
    case VarType::Integer: (void)value.asInteger(); break;
    case VarType::Long: (void)value.asLong(); break;
    case VarType::String: (void)value.asString(); break;
    default: break;
    }
}

class VelmoraObject final
    : public ComUnknown<VelmoraObject, IDispatch, IProvideClassInfo2, IConnectionPointContainer> {
public:
    explicit VelmoraObject(const TypeLibrary& types)
        : types_(types), host_(*this), events_(*this, types.eventsId), relay_(*this), control_(host_) {
        moduleAddRef();
        control_.setEventSink(&relay_);
        control_.setForceASPI(forceAspiFromEnvironment());
    }
    ~VelmoraObject() { moduleRelease(); }

    // The last reference may go inside one of the object's calls, timer ticks or events (a
    // client releasing it from an event handler). The object then lets go at once of its
    // sinks and its control (no further event; a running burn stops as Cancel stops it and
    // closes the disc), and goes when the outermost of them returns.
    void lastReleased() {
        if (running_ == 0) {
            delete this;
            return;
        }
        released_ = true;
        control_.abandon();
        events_.disconnectAll();
    }

    void* interfaceFor(REFIID iid) {
        // The control's own interface is a dispinterface, so it is served by the same IDispatch
        // pointer. Each cast matters: the bases have separate vtables, and a void pointer to the
        // wrong one would call the wrong methods.
        if (iid == IID_IDispatch || iid == types_.controlId) return static_cast<IDispatch*>(this);
        if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2) return static_cast<IProvideClassInfo2*>(this);
        if (iid == IID_IConnectionPointContainer) return static_cast<IConnectionPointContainer*>(this);
        return nullptr;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        // The struct keeps its own reference for the life of the process, so the caller gets an
        // extra one to release.
        types_.control->AddRef();
        *info = types_.control;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argError) override;

    // IProvideClassInfo, and IProvideClassInfo2 for hosts that ask for the source interface directly
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override {
        if (!info) return E_POINTER;
        types_.coclass->AddRef();
        *info = types_.coclass;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override {
        if (!guid) return E_POINTER;
        // The default source interface is the one kind of identifier this object can name.
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
        *guid = types_.eventsId;
        return S_OK;
    }

    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override {
        return enumerateConnectionPoint(&events_, out);
    }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != types_.eventsId) return CONNECT_E_NOCONNECTION;
        // The caller receives a counted reference to a member of this object, not to a separately
        // allocated one.
        events_.AddRef();
        *out = &events_;
        return S_OK;
    }

private:
    // Holds the object while one of its calls, ticks or event deliveries runs: a release
    // inside it only marks the object, and the last of them to end deletes it.
    class Running {
    public:
        explicit Running(VelmoraObject& object) : object_(object) { ++object_.running_; }
        ~Running() {
            if (--object_.running_ == 0 && object_.released_) delete &object_;
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        VelmoraObject& object_;
    };

    // The message loop host, each of whose timer ticks (the burn) runs inside Running.
    class TickHost final : public MessageLoopHost {
    public:
        explicit TickHost(VelmoraObject& object) : object_(object) {}
        void armTimer(int32_t ms, std::function<void()> tick) override {
            MessageLoopHost::armTimer(ms, [&object = object_, tick = std::move(tick)] {
                const Running running(object);
                tick();
            });
        }

    private:
        VelmoraObject& object_;
    };

    // The control's events, raised on the connection point by the table's dispatch ids.
    class EventRelay final : public control::EventSink {
    public:
        explicit EventRelay(VelmoraObject& object) : object_(object) {}
        void ClosingSession() override { fire(control::kDispClosingSession, {}); }
        void Finished() override { fire(control::kDispFinished, {}); }
        void StartBurning() override { fire(control::kDispStartBurning, {}); }
        void BurnProgress(int16_t nPercent) override {
            const Variant args[] = {Variant(nPercent)};
            fire(control::kDispBurnProgress, args);
        }
        void Error(int32_t ErrNum, const std::string& ErrDescription) override {
            const Variant args[] = {Variant(ErrNum), Variant(ErrDescription)};
            fire(control::kDispError, args);
        }

    private:
        void fire(DISPID dispid, std::span<const Variant> args) {
            const Running running(object_);
            object_.events_.fire(dispid, args);
        }
        VelmoraObject& object_;
    };

    HRESULT run(const DispatchEntry& entry, DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception, UINT* argError);

    const TypeLibrary& types_;
    // Declared in the order they are needed: the control goes first, then the sinks, then its host.
    TickHost host_;
    EventConnectionPoint events_;
    EventRelay relay_;
    control::cVelmora control_;
    // Calls, ticks and event deliveries running (Running), and whether the last reference went meanwhile.
    int running_ = 0;
    bool released_ = false;
};

HRESULT VelmoraObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_POINTER;
    // Every id starts as unknown, so names left unmatched are already marked when the method
    // returns early.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count == 0) return S_OK;
    const DispatchEntry* found = nullptr;
    // The search runs through the whole table, so among entries with the same name the last one
    // wins and supplies the argument names matched below.
    for (const DispatchEntry& entry : control::dispatchTable())
        if (entry.iface == control::Interface::Control && sameName(names[0], entry.member)) found = &entry;
    if (!found) return DISP_E_UNKNOWNNAME;
    ids[0] = found->dispid;
    HRESULT hr = S_OK;
    // The remaining names are parameters of that member, and their ids are zero-based positions.
    // One unknown name makes the call fail, but the others still get their ids.
    for (UINT i = 1; i < count; ++i) {
        for (int32_t a = 0; a < found->argCount; ++a)
            if (sameName(names[i], found->args[size_t(a)].name)) ids[i] = a;
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT VelmoraObject::Invoke(DISPID dispid, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* exception, UINT* argError) {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!params) return E_POINTER;
    const DispatchEntry* entry = control::findDispatch(dispid);
    if (!entry || entry->iface != control::Interface::Control) return DISP_E_MEMBERNOTFOUND;
    const bool put = entry->kind == MemberKind::PropertyPut;
    if (put ? !(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
            : !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        return DISP_E_MEMBERNOTFOUND;
    // A property's value comes as the one named argument DISPID_PROPERTYPUT; no member takes others.
    const bool valueOnly = put && params->cNamedArgs == 1 && params->rgdispidNamedArgs &&
                           params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
    if (params->cNamedArgs > 0 && !valueOnly) return DISP_E_NONAMEDARGS;
    if (params->cArgs != UINT(entry->argCount)) return DISP_E_BADPARAMCOUNT;
    if (params->cArgs > 0 && !params->rgvarg) return E_POINTER;
    // A client may release the object inside an event of the call: it goes when the call returns.
    const Running running(*this);
    return run(*entry, *params, result, exception, argError);
}

// Converts all arguments before calling the member, so a bad one stops the call with no effect on
// the control.
HRESULT VelmoraObject::run(const DispatchEntry& entry, DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception,
                           UINT* argError) {
    try {
        const size_t count = size_t(entry.argCount);
        std::vector<Variant> args(count);
        // Held by pointer so that a growing vector does not move them, and declared out here so
        // that they live until giveBack.
        std::vector<std::unique_ptr<CollectionArgument>> collections;
        for (size_t i = 0; i < count; ++i) {
            // COM passes the arguments last one first.
            const UINT slot = UINT(count - 1 - i);
            // With three arguments, i = 0 reads slot 2 and i = 2 reads slot 0.
            VARIANT& given = params.rgvarg[slot];
            const control::ArgInfo& info = entry.args[i];
            HRESULT hr = S_OK;
            if (info.type == VarType::Collection) {
                collections.push_back(std::make_unique<CollectionArgument>());
                hr = collections.back()->take(given);
                if (SUCCEEDED(hr)) args[i] = Variant(collections.back()->items());
            } else {
                hr = fromVariant(given, args[i]);
                if (SUCCEEDED(hr)) {
                    // Caught here and not by the outer handler, so that the caller gets an
                    // argument error with its position instead of DISP_E_EXCEPTION. The check
                    // changes nothing: args[i] keeps the type fromVariant gave it.
                    try {
                        checkArgument(args[i], info.type);
                    } catch (const Failure& f) {
                        hr = f.number() == kOverflow ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
                    }
                }
            }
            if (FAILED(hr)) {
                // Reported as the index in rgvarg, in COM's reversed order, not as the position in
                // the member's declaration.
                if (argError) *argError = slot;
                return hr;
            }
        }
        const Variant value = control::invokeMember(control_, entry.dispid, args);
        // Runs only after the member has returned; if it throws, control goes straight to the
        // handler below. A failure here also means that the result is not delivered.
        for (const auto& collection : collections) {
            const HRESULT hr = collection->giveBack();
            if (FAILED(hr)) return hr;
        }
        if (result) return toVariant(value, result);
        return S_OK;
    } catch (...) {
        describe(control::caughtFailure(), exception);
        return DISP_E_EXCEPTION;
    }
}

}  // namespace

HRESULT createVelmoraObject(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT error = S_OK;
    const TypeLibrary* types = typeLibrary(&error);
    if (!types) return error;
    VelmoraObject* object = nullptr;
    // The constructor can throw, for one when the host's window cannot be made.
    try {
        object = new VelmoraObject(*types);
    } catch (...) {
        const Failure failure = control::caughtFailure();
        return failure.number() == kOutOfMemory ? E_OUTOFMEMORY : E_FAIL;
    }
    const HRESULT hr = object->QueryInterface(iid, out);
    // Drops the creating reference: after a successful query the client's own keeps the object,
    // otherwise it is destroyed here.
    object->Release();
    return hr;
}

}  // namespace velmora::com
