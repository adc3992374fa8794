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
    // Event subs of the script running now (an event arrives inside WScript.Sleep's pump or
    // inside a call of the object raising it).
    int eventDepth = 0;

    // WScript.Quit, or an error inside an event sub: ends the process with code once the
    // script's objects are released, its connections and then its variables (the engine
    // closed), so a control whose burn runs stops it as Cancel does and closes the session.
    // Inside an event the object raising it cannot go yet: the ending waits until the event
    // has returned, and happens at the next WScript call or message the pump takes, or when
    // the script ends. Quit may come deep inside a call of the script, where nothing unwinds.
    void quit(int code);
    bool quitting() const { return quitting_; }
    int quitCode() const { return quitCode_; }
    // Ends the process now when a quit waits and no event sub runs.
    void endIfQuitting();

private:
    struct Connection {
        IUnknown* object;  // identity, held
        IConnectionPoint* point;
        DWORD cookie;
    };
    [[noreturn]] void end(int code);

    IActiveScript* engine_ = nullptr;
    std::vector<Connection> connections_;
    bool quitting_ = false;
    int quitCode_ = 0;
};

}  // namespace velmora::script_host
