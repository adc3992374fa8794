// IUnknown as every COM object of ours has it (Windows only): a reference count
// that starts at 1 for the creator and deletes the object at the last Release
// (unless the object says otherwise, with lastReleased),
// and a query answered from the object's own list of interfaces.
//
//   class Thing final : public ComUnknown<Thing, IDispatch, IConnectionPointContainer> {
//   public:
//       void* interfaceFor(REFIID iid);  // this object as `iid`, or nullptr
//       ...
//   };
//
// IUnknown itself is answered as the first interface. The one set of members
// overrides those of every interface listed.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace velmora {

template <class Self, class First, class... Others>
class ComUnknown : public First, public Others... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = IsEqualIID(iid, IID_IUnknown) ? static_cast<First*>(this) : static_cast<Self*>(this)->interfaceFor(iid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(::InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = ::InterlockedDecrement(&references_);
        if (left == 0) static_cast<Self*>(this)->lastReleased();
        return ULONG(left);
    }

protected:
    ComUnknown() = default;
    ~ComUnknown() = default;
    // What the last Release does. An object that may lose its last reference inside one of
    // its own calls declares a public one of its own, which may put the delete off.
    void lastReleased() { delete static_cast<Self*>(this); }

private:
    LONG references_ = 1;
};

}  // namespace velmora
