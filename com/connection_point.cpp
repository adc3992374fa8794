/*
 * Keeps the sinks advised to an object's event interface and delivers events to them. Advise
 * stores a sink under a new cookie, with the reference its QueryInterface gave; Unadvise,
 * disconnectAll or the destructor gives that reference back. Sinks may change the list while an
 * event is being delivered, so fire walks a copy and checks each cookie against the live list. The
 * point has no reference count of its own and shares its container's, while the enumerators work
 * on snapshots.
 */
#include "com/connection_point.h"

#include <olectl.h>

#include <new>

#include "com/module.h"
#include "com/variants.h"
#include "common/com_unknown.h"

namespace velmora::com {

namespace {

// These overloads let the one Enumerator template count references both on plain interface
// pointers and on CONNECTDATA, which carries its pointer inside.
void addRef(IConnectionPoint* point) { point->AddRef(); }
void release(IConnectionPoint* point) { point->Release(); }
void addRef(CONNECTDATA& data) { data.pUnk->AddRef(); }
void release(CONNECTDATA& data) { data.pUnk->Release(); }

// An enumerator over a copy of `Item`s, each holding a reference while the enumerator lives.
template <class Enum, class Item, const IID& kIid>
class Enumerator final : public ComUnknown<Enumerator<Enum, Item, kIid>, Enum> {
public:
    // The items arrive without a reference for the enumerator, so one is taken on each. The
    // destructor gives these back, and the module's count with them.
    explicit Enumerator(std::vector<Item> items, size_t position = 0) : items_(std::move(items)), position_(position) {
        for (Item& item : items_) addRef(item);
        moduleAddRef();
    }
    ~Enumerator() {
        for (Item& item : items_) release(item);
        moduleRelease();
    }

    void* interfaceFor(REFIID iid) { return iid == kIid ? static_cast<Enum*>(this) : nullptr; }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* out, ULONG* fetched) override {
        // `fetched` may be null only when at most one item is asked for: with more, the caller
        // could not tell how many slots of a short answer are filled.
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        for (; n < count && position_ < items_.size(); ++n, ++position_) {
            out[n] = items_[position_];
            // This reference belongs to the caller, who has to release each item it receives.
            addRef(out[n]);
        }
        if (fetched) *fetched = n;
        // A short answer is no error: with two items left and three asked for, two are filled in
        // and the result is S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        const size_t left = items_.size() - position_;
        // Stopping at the end keeps position_ within the size, so that `left` cannot wrap around
        // in a later call.
        position_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }
    // The clone starts at the same position, and its constructor takes references of its own, so
    // either one can go first.
    HRESULT STDMETHODCALLTYPE Clone(Enum** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) Enumerator(items_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<Item> items_;
    size_t position_;
};

using ConnectionPoints = Enumerator<IEnumConnectionPoints, IConnectionPoint*, IID_IEnumConnectionPoints>;
using Connections = Enumerator<IEnumConnections, CONNECTDATA, IID_IEnumConnections>;

}  // namespace

EventConnectionPoint::EventConnectionPoint(IConnectionPointContainer& container, const IID& events)
    : container_(container), events_(events) {}

EventConnectionPoint::~EventConnectionPoint() {
    for (Connection& c : connections_) c.sink->Release();
}

// Each sink is held for the delivery, so that one unadvised meanwhile is still there to be skipped.
void EventConnectionPoint::fire(DISPID dispid, std::span<const control::Variant> args) {
    // Invoke can lead back into Advise or Unadvise, which would invalidate a loop over
    // connections_ itself. A sink advised meanwhile is not in the copy and first hears the next
    // event.
    const std::vector<Connection> sinks = connections_;
    for (const Connection& c : sinks) c.sink->AddRef();
    std::vector<VARIANT> reversed(args.size());
    // With three arguments, args[0] goes to slot 2 and args[2] to slot 0.
    for (size_t i = 0; i < args.size(); ++i) {
        ::VariantInit(&reversed[args.size() - 1 - i]);
        toVariant(args[i], &reversed[args.size() - 1 - i]);
    }
    for (const Connection& c : sinks) {
        // The cookie is looked up and not the pointer, because the same sink may be advised twice
        // and have only one of the two removed.
        if (advised(c.cookie)) {
            DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
            // The result is ignored, so a sink that fails does not keep the event from those after
            // it.
            c.sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        }
        // Matches the AddRef taken above, so it has to run for skipped sinks too.
        c.sink->Release();
    }
    // The sinks share this one array, so it is cleared only after the last of them has had its
    // turn.
    for (VARIANT& v : reversed) ::VariantClear(&v);
}

bool EventConnectionPoint::advised(DWORD cookie) const {
    for (const Connection& c : connections_)
        if (c.cookie == cookie) return true;
    return false;
}

void EventConnectionPoint::disconnectAll() {
    std::vector<Connection> gone;
    // The list is emptied before the first Release, since a sink's last Release may run code that
    // comes back here. A delivery in progress then finds no cookie and skips its remaining sinks.
    gone.swap(connections_);
    for (Connection& c : gone) c.sink->Release();
}

HRESULT EventConnectionPoint::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The container's interfaces are not answered here: COM sees the point as an object of its
    // own, although both live and die together.
    if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

ULONG EventConnectionPoint::AddRef() { return container_.AddRef(); }
ULONG EventConnectionPoint::Release() { return container_.Release(); }

HRESULT EventConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = events_;
    return S_OK;
}

HRESULT EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    *container = &container_;
    container_.AddRef();
    return S_OK;
}

// A sink that answers only IDispatch is taken too: events come through Invoke alone.
HRESULT EventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    IDispatch* dispatch = nullptr;
    // Whichever query succeeds, the pointer is used as an IDispatch, so `events_` has to name an
    // interface derived from it.
    if (FAILED(sink->QueryInterface(events_, reinterpret_cast<void**>(&dispatch))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        return CONNECT_E_CANNOTCONNECT;
    try {
        // The number is used up only once the entry is stored. The first cookie is 1, which leaves
        // 0 to mark a failed call.
        connections_.push_back({lastCookie_ + 1, dispatch});
    } catch (const std::bad_alloc&) {
        dispatch->Release();
        return E_OUTOFMEMORY;
    }
    *cookie = ++lastCookie_;
    return S_OK;
}

HRESULT EventConnectionPoint::Unadvise(DWORD cookie) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->cookie != cookie) continue;
        IDispatch* sink = it->sink;
        // The entry goes before its reference does, so that code run by the last Release finds the
        // list already updated. The pointer is copied first because erase destroys the entry.
        connections_.erase(it);
        sink->Release();
        return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT EventConnectionPoint::EnumConnections(IEnumConnections** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        std::vector<CONNECTDATA> data;
        // No reference is taken at this point; the enumerator's constructor does that for the
        // whole list.
        for (const Connection& c : connections_) data.push_back({c.sink, c.cookie});
        *out = new Connections(std::move(data));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT enumerateConnectionPoint(IConnectionPoint* point, IEnumConnectionPoints** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The enumerator's reference on the point is counted on the container, which therefore stays
    // alive as long as the enumerator.
    try {
        *out = new ConnectionPoints({point});
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace velmora::com
