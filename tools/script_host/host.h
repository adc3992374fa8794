// What the parts of the script host share: the engine running the script, the script's
// name and arguments, and the event connections the script asked for.
#pragma once

#include <windows.h>
#include <activscp.h>

#include <string>
#include <vector>

namespace velmora::script_host {

class Host {
public:
    std::wstring scriptFullName;  // as GetFullPathNameW gives it
    std::wstring scriptName;      // its last component
    std::vector<std::wstring> arguments;

    void attach(IActiveScript* engine) { engine_ = engine; }
    // The script's own subs and globals, for calling its event subs. Released by the caller.
    IDispatch* scriptDispatch() const;

    // Connects a sink to the default source interface of object: each event calls the
    // script's Sub prefix + event name. clsid, when known, helps to find the coclass of an
    // object that does not describe itself. Fails with a text for the script's error.
    HRESULT connect(IDispatch* object, const std::wstring& prefix, const CLSID* clsid, std::wstring& why);
    void disconnect(IUnknown* object);
    void disconnectAll();

    // A script error was reported (by the engine through the site, or by an event sink).
    bool errorReported = false;
    // Ends the process at once with code: WScript.Quit, or an error inside an event sub,
    // may come deep inside a call of the script or of a control, where nothing can unwind.
    [[noreturn]] void quit(int code);

private:
    struct Connection {
        IUnknown* object;  // identity, held
        IConnectionPoint* point;
        DWORD cookie;
    };
    IActiveScript* engine_ = nullptr;
    std::vector<Connection> connections_;
};

}  // namespace velmora::script_host
