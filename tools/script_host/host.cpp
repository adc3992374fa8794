/*
 * Ties event sinks to the objects a script listens to and ends the process in a fixed order. Each
 * connection holds a reference to the object and to its connection point until it is disconnected.
 * A quit is recorded at once but carried out only when no event sub is running.
 */
#include "host.h"

#include <ocidl.h>

#include "event_sink.h"

namespace velmora::script_host {

namespace {

// COM promises one IUnknown pointer per object, whichever interface is asked, so these pointers
// can be compared. The caller releases the result.
IUnknown* identity(IUnknown* object) {
    IUnknown* unknown = nullptr;
    object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
    return unknown;
}

}  // namespace

IDispatch* Host::scriptDispatch() const {
    IDispatch* script = nullptr;
    if (!engine_ || FAILED(engine_->GetScriptDispatch(nullptr, &script))) return nullptr;
    return script;
}

HRESULT Host::connect(IDispatch* object, const std::wstring& prefix, const CLSID* clsid, std::wstring& why) {
    ITypeInfo* source = nullptr;
    IID iid;
    HRESULT hr = defaultSource(object, clsid, &source, iid, why);
    if (FAILED(hr)) return hr;
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    hr = object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (SUCCEEDED(hr)) {
        hr = container->FindConnectionPoint(iid, &point);
        container->Release();
        if (FAILED(hr)) why = L"it has no connection point for its default source interface";
    } else {
        why = L"it is no connection point container";
    }
    DWORD cookie = 0;
    if (SUCCEEDED(hr)) {
        IDispatch* sink = newEventSink(*this, source, iid, prefix);
        hr = point->Advise(sink, &cookie);
        // Drops the creation reference; after a successful Advise the connection point keeps the
        // sink alive, after a refused one the sink goes here.
        sink->Release();
        if (FAILED(hr)) {
            why = L"it refused the connection";
            point->Release();
        }
    }
    source->Release();
    if (SUCCEEDED(hr)) connections_.push_back({identity(object), point, cookie});
    return hr;
}

// Removes every connection of the object, not just the first, as it may have been connected more
// than once.
void Host::disconnect(IUnknown* object) {
    IUnknown* target = identity(object);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->object != target) {
            ++it;
            continue;
        }
        it->point->Unadvise(it->cookie);
        it->point->Release();
        it->object->Release();
        it = connections_.erase(it);
    }
    if (target) target->Release();
}

void Host::disconnectAll() {
    while (!connections_.empty()) disconnect(connections_.front().object);
}

void Host::quit(int code) {
    // The first code wins: quit(3) inside a sub followed by the sink's quit(1) still ends with 3.
    if (!quitting_) quitCode_ = code;
    quitting_ = true;
    endIfQuitting();
}

void Host::endIfQuitting() {
    if (quitting_ && eventDepth == 0) end(quitCode_);
}

void Host::end(int code) {
    disconnectAll();
    if (IActiveScript* engine = engine_) {
        // Cleared before Close, so an event raised during closing gets no script dispatch.
        engine_ = nullptr;
        engine->Close();
    }
    ::ExitProcess(UINT(code));
}

}  // namespace velmora::script_host
