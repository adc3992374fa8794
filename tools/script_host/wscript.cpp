/*
 * Implements the objects a script reaches through WScript. Each dispatch class pairs member names
 * with ids in members() and does the work in call(), where the Call object reads the arguments and
 * carries back a result or a script error. WScript builds the stream and argument objects afresh
 * whenever a script asks for them. The Host is the shared state: a Quit inside an event leaves it
 * marked as quitting, after which WScript's members fail until the event has returned, and
 * pumpMessages, the wait behind Sleep, checks it after each message.
 */
#include "wscript.h"

#include <ocidl.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/com_unknown.h"
#include "console.h"

namespace velmora::script_host {

namespace {

// Run-time error numbers as VBScript has them.
constexpr WORD kInvalidCall = 5;
constexpr WORD kSubscript = 9;
constexpr WORD kTypeMismatch = 13;
constexpr WORD kCannotCreate = 429;
constexpr WORD kWrongArguments = 450;

// The text of argument i, or the error for the script.
HRESULT textArgument(Call& call, UINT i, std::wstring& out) {
    // Absence is tested before conversion, so Write with no argument raises 450 and Write with a
    // value that has no text form raises 13.
    if (call.missing(i)) return call.fail(kWrongArguments, L"Wrong number of arguments or invalid property assignment");
    return FAILED(call.text(i, out)) ? call.fail(kTypeMismatch, L"Type mismatch") : S_OK;
}

HRESULT numberArgument(Call& call, UINT i, long& out) {
    if (call.missing(i)) return call.fail(kWrongArguments, L"Wrong number of arguments or invalid property assignment");
    return FAILED(call.number(i, out)) ? call.fail(kTypeMismatch, L"Type mismatch") : S_OK;
}

// The arguments joined by single spaces.
HRESULT joinedArguments(Call& call, std::wstring& out) {
    for (UINT i = 0; i < call.count(); ++i) {
        std::wstring one;
        if (HRESULT hr = textArgument(call, i, one); FAILED(hr)) return hr;
        // The test is on the index, not on out being empty: Echo "", "x" gives a space and then x.
        if (i > 0) out += L' ';
        out += one;
    }
    return S_OK;
}

// StdOut and StdErr: the writing half of a text stream.
class TextStream : public DispatchObject {
public:
    explicit TextStream(Stream stream) : stream_(stream) {}

protected:
    // Ids start at 1 because 0 is DISPID_VALUE, the default member, which a stream does not have.
    enum : DISPID { kWrite = 1, kWriteLine, kWriteBlankLines };

    std::span<const Member> members() const override {
        static const Member kMembers[] = {
            {L"Write", kWrite}, {L"WriteLine", kWriteLine}, {L"WriteBlankLines", kWriteBlankLines}};
        return kMembers;
    }

    HRESULT call(DISPID id, Call& call) override {
        std::wstring text;
        switch (id) {
        case kWrite:
            if (HRESULT hr = textArgument(call, 0, text); FAILED(hr)) return hr;
            writeText(stream_, text);
            return S_OK;
        case kWriteLine:
            // WriteLine may go without its argument and then writes the line end alone; Write may
            // not.
            if (!call.missing(0))
                if (HRESULT hr = textArgument(call, 0, text); FAILED(hr)) return hr;
            writeText(stream_, text + L"\r\n");
            return S_OK;
        case kWriteBlankLines: {
            long lines = 0;
            if (HRESULT hr = numberArgument(call, 0, lines); FAILED(hr)) return hr;
            for (long i = 0; i < lines; ++i) writeText(stream_, L"\r\n");
            return S_OK;
        }
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    Stream stream_;
};

// For Each over the arguments (or the names of the named ones); its own copy, since a loop
// may outlive the collection it came from.
class ArgumentEnum : public ComUnknown<ArgumentEnum, IEnumVARIANT> {
public:
    ArgumentEnum(std::vector<std::wstring> items, ULONG next) : items_(std::move(items)), next_(next) {}
    virtual ~ArgumentEnum() = default;

    void* interfaceFor(REFIID iid) {
        return IsEqualIID(iid, IID_IEnumVARIANT) ? static_cast<IEnumVARIANT*>(this) : nullptr;
    }
    // Copies up to wanted items and moves next_ past them. With 3 items and next_ at 2, a request
    // for 2 gives one, sets fetched to 1 and returns S_FALSE, which tells the caller the list has
    // ended.
    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* out, ULONG* fetched) override {
        ULONG given = 0;
        for (; given < wanted && next_ < items_.size(); ++given, ++next_) {
            ::VariantInit(&out[given]);
            out[given].vt = VT_BSTR;
            out[given].bstrVal = ::SysAllocStringLen(items_[next_].data(), UINT(items_[next_].size()));
        }
        if (fetched) *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // next_ stays at or below the item count, so this cannot wrap. With 3 items and next_ at
        // 2, Skip(5) has 1 left, moves to 3 and returns S_FALSE.
        const ULONG left = ULONG(items_.size()) - next_;
        next_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) ArgumentEnum(items_, next_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<std::wstring> items_;
    ULONG next_;
};

// Arguments as the console script host splits them: "/name:value" and "/name" are named as
// well, the others unnamed; WScript.Arguments holds them all in their order.
struct SplitArguments {
    std::vector<std::wstring> unnamed;
    std::vector<std::pair<std::wstring, std::wstring>> named;
};

SplitArguments split(const std::vector<std::wstring>& arguments) {
    SplitArguments parts;
    for (const std::wstring& argument : arguments) {
        // A lone slash is too short to hold a name and counts as unnamed.
        if (argument.size() < 2 || argument[0] != L'/') {
            parts.unnamed.push_back(argument);
            continue;
        }
        // Only the first colon divides, so a value may hold colons: in /out:C:\x it is at 4, the
        // name is the 3 characters from 1, out, and the value is C:\x. Without a colon, /v gives
        // the name v and an empty value.
        const size_t colon = argument.find(L':');
        parts.named.emplace_back(argument.substr(1, colon == std::wstring::npos ? std::wstring::npos : colon - 1),
                                 colon == std::wstring::npos ? std::wstring() : argument.substr(colon + 1));
    }
    return parts;
}

// WScript.Arguments and its Unnamed: Item(i) (the default member, so Arguments(0) works),
// Count, Length; the whole list also has Named and Unnamed.
class Arguments : public DispatchObject {
public:
    // whole is borrowed, not copied, so the Host that owns it must outlive this object.
    Arguments(std::vector<std::wstring> items, const std::vector<std::wstring>* whole)
        : items_(std::move(items)), whole_(whole) {}

protected:
    // DISPID_VALUE and DISPID_NEWENUM are Automation's fixed ids: an engine calls them for
    // Arguments(0) and For Each without looking up a name.
    enum : DISPID { kItem = DISPID_VALUE, kCount = 1, kLength, kNamed, kUnnamed, kEnum = DISPID_NEWENUM };

    std::span<const Member> members() const override {
        static const Member kMembers[] = {{L"Item", kItem},       {L"Count", kCount},     {L"Length", kLength},
                                          {L"Named", kNamed},     {L"Unnamed", kUnnamed}, {L"_NewEnum", kEnum}};
        return kMembers;
    }

    HRESULT call(DISPID id, Call& call) override;

private:
    HRESULT item(Call& call) {
        long index = 0;
        if (HRESULT hr = numberArgument(call, 0, index); FAILED(hr)) return hr;
        // Valid indexes run from 0 to the count less one; with two arguments, Item(2) raises error
        // 9.
        if (index < 0 || size_t(index) >= items_.size()) return call.fail(kSubscript, L"Subscript out of range");
        return call.returnText(items_[size_t(index)]);
    }

    std::vector<std::wstring> items_;
    const std::vector<std::wstring>* whole_;  // the host's, for Named and Unnamed; null in Unnamed
};

// WScript.Arguments.Named: Item(name) (the default; Empty when not given), Exists(name), Count,
// Length; For Each gives the names. Names are compared without regard to case.
class NamedArguments : public DispatchObject {
public:
    explicit NamedArguments(std::vector<std::pair<std::wstring, std::wstring>> items) : items_(std::move(items)) {}

protected:
    enum : DISPID { kItem = DISPID_VALUE, kExists = 1, kCount, kLength, kEnum = DISPID_NEWENUM };

    std::span<const Member> members() const override {
        static const Member kMembers[] = {
            {L"Item", kItem}, {L"Exists", kExists}, {L"Count", kCount}, {L"Length", kLength}, {L"_NewEnum", kEnum}};
        return kMembers;
    }

    HRESULT call(DISPID id, Call& call) override {
        if (call.isPut()) return DISP_E_MEMBERNOTFOUND;
        std::wstring name;
        switch (id) {
        case kItem:
        case kExists: {
            if (HRESULT hr = textArgument(call, 0, name); FAILED(hr)) return hr;
            const auto* found = find(name);
            if (id == kExists) return call.returnBoolean(found != nullptr);
            // S_OK with no result set leaves the script Empty, which differs from the empty text
            // of a name given without a value.
            return found ? call.returnText(found->second) : S_OK;
        }
        case kCount:
        case kLength: return call.returnNumber(long(items_.size()));
        case kEnum: {
            std::vector<std::wstring> names;
            for (const auto& item : items_) names.push_back(item.first);
            return call.returnUnknown(new ArgumentEnum(std::move(names), 0));
        }
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    // The first match wins: after /a:1 /A:2, Named("a") gives 1.
    const std::pair<std::wstring, std::wstring>* find(const std::wstring& name) const {
        for (const auto& item : items_)
            if (_wcsicmp(item.first.c_str(), name.c_str()) == 0) return &item;
        return nullptr;
    }

    std::vector<std::pair<std::wstring, std::wstring>> items_;
};

HRESULT Arguments::call(DISPID id, Call& call) {
    if (call.isPut()) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
    case kItem: return item(call);
    case kCount:
    case kLength: return call.returnNumber(long(items_.size()));
    case kEnum: return call.returnUnknown(new ArgumentEnum(items_, 0));
    case kNamed:
    case kUnnamed: {
        // Unnamed shares the member table but has no whole list, so these two names resolve and
        // then fail as not found.
        if (!whole_) break;
        IDispatch* part = id == kNamed ? static_cast<IDispatch*>(new NamedArguments(split(*whole_).named))
                                       : new Arguments(split(*whole_).unnamed, nullptr);
        // Named("out") arrives as one call with an argument, so that argument goes on to the new
        // object's Item; with none, the object itself is the result.
        return call.count() > 0 ? call.forwardToDefault(part) : call.returnObject(part);
    }
    }
    return DISP_E_MEMBERNOTFOUND;
}

// The root object of a script. It keeps only a reference to the Host, which must outlive it, and
// looks at the quit state before any member runs.
class WScript : public DispatchObject {
public:
    explicit WScript(Host& host) : host_(host) {}

protected:
    enum : DISPID {
        kEcho = 1, kArguments, kQuit, kSleep, kCreateObject, kConnectObject, kDisconnectObject,
        kScriptName, kScriptFullName, kStdOut, kStdErr, kName, kFullName, kPath
    };

    std::span<const Member> members() const override {
        static const Member kMembers[] = {
            {L"Echo", kEcho}, {L"Arguments", kArguments}, {L"Quit", kQuit}, {L"Sleep", kSleep},
            {L"CreateObject", kCreateObject}, {L"ConnectObject", kConnectObject},
            {L"DisconnectObject", kDisconnectObject}, {L"ScriptName", kScriptName},
            {L"ScriptFullName", kScriptFullName}, {L"StdOut", kStdOut}, {L"StdErr", kStdErr},
            {L"Name", kName}, {L"FullName", kFullName}, {L"Path", kPath}};
        return kMembers;
    }

    HRESULT call(DISPID id, Call& call) override {
        // A Quit waiting for its event to return ends the script here; inside that event the
        // script's further calls fail, so that the sub ends.
        host_.endIfQuitting();
        if (host_.quitting()) return call.fail(kInvalidCall, L"WScript.Quit: the script is ending");
        if (call.isPut()) return DISP_E_MEMBERNOTFOUND;
        switch (id) {
        case kEcho: {
            std::wstring line;
            if (HRESULT hr = joinedArguments(call, line); FAILED(hr)) return hr;
            writeText(Stream::Out, line + L"\r\n");
            return S_OK;
        }
        case kArguments: {
            // Gets a copy of the list for indexing and the Host's own list to split later.
            // WScript.Arguments(0) carries its index in this same call, hence the forwarding.
            auto* arguments = new Arguments(host_.arguments, &host_.arguments);
            return call.count() > 0 ? call.forwardToDefault(arguments) : call.returnObject(arguments);
        }
        case kQuit: {
            long code = 0;
            if (!call.missing(0))
                if (HRESULT hr = numberArgument(call, 0, code); FAILED(hr)) return hr;
            // If quit returns, the script is still inside an event. The failure below makes the
            // engine abandon the rest of the sub, and the script site drops that error because
            // quitting() is then true.
            host_.quit(int(code));
            return call.fail(kInvalidCall, L"WScript.Quit: the script ends once this event has returned");
        }
        case kSleep: {
            long ms = 0;
            if (HRESULT hr = numberArgument(call, 0, ms); FAILED(hr)) return hr;
            // A negative time becomes 0, since a cast of -1 to DWORD would wait about 49 days.
            // Sleep 0 still handles the messages already waiting.
            pumpMessages(host_, ms > 0 ? DWORD(ms) : 0);
            // An event handled during the wait may have called Quit, so the state is read again.
            return host_.quitting() ? call.fail(kInvalidCall, L"WScript.Quit: the script is ending") : S_OK;
        }
        case kCreateObject: return createObject(call);
        case kConnectObject: return connectObject(call);
        case kDisconnectObject: {
            // Nothing arrives as VT_DISPATCH with a null pointer, so both the type and the pointer
            // are tested.
            if (call.missing(0) || call.arg(0).vt != VT_DISPATCH || !call.arg(0).pdispVal)
                return call.fail(kTypeMismatch, L"Type mismatch");
            host_.disconnect(call.arg(0).pdispVal);
            return S_OK;
        }
        case kScriptName: return call.returnText(host_.scriptName);
        case kScriptFullName: return call.returnText(host_.scriptFullName);
        case kStdOut: return call.returnObject(new TextStream(Stream::Out));
        case kStdErr: return call.returnObject(new TextStream(Stream::Err));
        case kName: return call.returnText(L"Velmora Script Host");
        case kFullName: return call.returnText(exePath());
        case kPath: {
            std::wstring path = exePath();
            return call.returnText(path.substr(0, path.find_last_of(L'\\')));
        }
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    static std::wstring exePath() {
        wchar_t path[MAX_PATH * 4] = {};
        ::GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
        return path;
    }

    HRESULT createObject(Call& call) {
        std::wstring progId, prefix;
        if (HRESULT hr = textArgument(call, 0, progId); FAILED(hr)) return hr;
        if (!call.missing(1))
            if (HRESULT hr = textArgument(call, 1, prefix); FAILED(hr)) return hr;
        CLSID clsid;
        IDispatch* object = nullptr;
        HRESULT hr = ::CLSIDFromProgID(progId.c_str(), &clsid);
        if (SUCCEEDED(hr))
            hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                    reinterpret_cast<void**>(&object));
        if (FAILED(hr))
            return call.fail(kCannotCreate, L"Could not create object named \"" + progId + L"\" (" + hresult(hr) + L")");
        if (!prefix.empty()) {
            std::wstring why;
            // The class id is known here and passed on; connectObject has only the object and
            // passes null.
            if (FAILED(host_.connect(object, prefix, &clsid, why))) {
                object->Release();
                return call.fail(kInvalidCall, L"Could not connect the events of \"" + progId + L"\": " + why);
            }
        }
        return call.returnObject(object);
    }

    HRESULT connectObject(Call& call) {
        std::wstring prefix;
        if (call.missing(0) || call.arg(0).vt != VT_DISPATCH || !call.arg(0).pdispVal)
            return call.fail(kTypeMismatch, L"Type mismatch");
        // Unlike in CreateObject the prefix is required: leaving it out raises 450.
        if (HRESULT hr = textArgument(call, 1, prefix); FAILED(hr)) return hr;
        std::wstring why;
        if (FAILED(host_.connect(call.arg(0).pdispVal, prefix, nullptr, why)))
            return call.fail(kInvalidCall, L"Could not connect the object's events: " + why);
        return S_OK;
    }

    static std::wstring hresult(HRESULT hr) {
        wchar_t text[16];
        swprintf(text, std::size(text), L"0x%08lX", static_cast<unsigned long>(hr));
        return text;
    }

    Host& host_;
};

}  // namespace

IDispatch* newWScript(Host& host) { return new WScript(host); }

// Handles messages until ms have passed. The end is fixed once, so messages do not lengthen the
// wait: with 100 ms asked and a message at 40, the next wait is 60.
void pumpMessages(Host& host, DWORD ms) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    for (;;) {
        MSG message;
        // The queue is emptied before the clock is read, so even 0 ms handles what is waiting.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
            // DispatchMessageW may have run an event that called Quit; that event has returned by
            // now, so the script can end.
            host.endIfQuitting();
        }
        // Past the check below, end - now is above zero, so the subtraction cannot wrap.
        // MWMO_INPUTAVAILABLE also wakes the wait for input already in the queue.
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end) return;
        ::MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

}  // namespace velmora::script_host
