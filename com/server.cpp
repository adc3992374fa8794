// The in-proc server's entry points: the class object of cVelmora and whether
// the DLL may be unloaded. Registration is in registration.cpp.
#include <windows.h>
#include <objbase.h>

#include <new>

#include "com/module.h"
#include "common/com_unknown.h"
#include "com/type_library.h"
#include "com/velmora_object.h"

namespace velmora::com {

namespace {

// A factory counts in the module count from construction to destruction, so the DLL stays loaded
// while a client holds one.
class ClassFactory final : public ComUnknown<ClassFactory, IClassFactory> {
public:
    ClassFactory() { moduleAddRef(); }
    ~ClassFactory() { moduleRelease(); }

    void* interfaceFor(REFIID iid) { return iid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation is refused because createVelmoraObject has no way to take an outer object.
        if (outer) return CLASS_E_NOAGGREGATION;
        return createVelmoraObject(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // Locks share the count with live objects, so a client must pair each lock with one
        // unlock.
        if (lock)
            moduleAddRef();
        else
            moduleRelease();
        return S_OK;
    }
};

}  // namespace

}  // namespace velmora::com

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    using namespace velmora::com;
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT error = S_OK;
    const TypeLibrary* types = typeLibrary(&error);
    if (!types) return error;
    if (clsid != types->classId) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) ClassFactory;
    if (!factory) return E_OUTOFMEMORY;
    // On success the client's reference from QueryInterface keeps the factory alive past the
    // Release below; with an iid it refuses, that Release drops the last reference and the factory
    // goes.
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return velmora::com::moduleInUse() ? S_FALSE : S_OK; }
