// The object's one connection point, for its event interface __cVelmora: the
// sinks advised to it, and the delivery of an event to each of them through
// IDispatch::Invoke (arguments in COM's order, the last one first).
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <span>
#include <vector>

#include "control/variant.h"

namespace velmora::com {

class EventConnectionPoint final : public IConnectionPoint {
public:
    // Part of `container`, which it counts its references on.
    EventConnectionPoint(IConnectionPointContainer& container, const IID& events);
    ~EventConnectionPoint();
    EventConnectionPoint(const EventConnectionPoint&) = delete;
    EventConnectionPoint& operator=(const EventConnectionPoint&) = delete;

    // Raises event `dispid` with `args` (declared order) on every sink advised now that is
    // still advised when its turn comes: a sink may unadvise itself or another from inside,
    // and the object may let go of every sink (disconnectAll).
    void fire(DISPID dispid, std::span<const control::Variant> args);
    // Unadvises every sink, as an object whose last reference went does at once.
    void disconnectAll();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

private:
    struct Connection {
        DWORD cookie;
        IDispatch* sink;
    };
    bool advised(DWORD cookie) const;
    IConnectionPointContainer& container_;
    const IID events_;
    std::vector<Connection> connections_;
    DWORD lastCookie_ = 0;
};

// An enumerator of the one connection point, for EnumConnectionPoints.
HRESULT enumerateConnectionPoint(IConnectionPoint* point, IEnumConnectionPoints** out);

}  // namespace velmora::com
