// velmora-wscript SCRIPT.vbs|SCRIPT.js [ARGS...]: runs a VBScript file (a .js file: JScript)
// through the system's engine for its language with a WScript object of our own, so that a script written for the system's console
// script host (events of a control included) runs where that host cannot serve it.
// Exit code: WScript.Quit's, else 0; 1 after a script error; 2 when the script cannot run.
#include <windows.h>
#include <activscp.h>

#include <cwctype>
#include <string>

#include "console.h"
#include "error_report.h"
#include "host.h"
#include "script_site.h"
#include "script_text.h"
#include "wscript.h"

using namespace velmora::script_host;

namespace {

// The script was started but reported an error or failed in the engine.
constexpr int kScriptError = 1;
// Used for failures before the script text reaches the engine, such as a missing argument, an
// unreadable file or no engine.
constexpr int kCannotRun = 2;

// The eight padded digits with "0x" and the terminator take 11 of the 16 places.
std::wstring hresultText(HRESULT hr) {
    wchar_t text[16];
    swprintf(text, std::size(text), L"0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// Returns the exit code so that a caller can report and leave in one statement.
int cannotRun(const std::wstring& why) {
    writeText(Stream::Err, L"velmora-wscript: " + why + L"\r\n");
    return kCannotRun;
}

// The engine runs the script when it is connected; its errors reach the site.
int runScript(Host& host, IActiveScript* engine, IActiveScriptParse* parser, const std::wstring& language,
              const std::wstring& text) {
    EXCEPINFO error{};
    HRESULT hr = parser->InitNew();
    if (SUCCEEDED(hr)) hr = engine->AddNamedItem(L"WScript", SCRIPTITEM_ISVISIBLE);
    if (FAILED(hr)) return cannotRun(L"the " + language + L" engine refused the WScript object (" + hresultText(hr) + L")");
    host.attach(engine);
    hr = parser->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE, nullptr,
                                 &error);
    if (SUCCEEDED(hr)) hr = engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    if (FAILED(hr) && !host.errorReported) reportError(host, hr, error, -1, -1);
    clearError(error);
    // A quit asked inside the last event ends here, the objects released as at any quit.
    host.endIfQuitting();
    host.disconnectAll();
    engine->Close();
    host.attach(nullptr);
    return FAILED(hr) || host.errorReported ? kScriptError : 0;
}

// The engine's ProgID by the script's extension, as the system's script hosts choose it.
std::wstring languageOf(const std::wstring& path) {
    const size_t dot = path.find_last_of(L'.');
    std::wstring extension = dot == std::wstring::npos ? L"" : path.substr(dot + 1);
    for (wchar_t& c : extension) c = wchar_t(::towlower(c));
    return extension == L"js" ? L"JScript" : L"VBScript";
}

int run(Host& host, const std::wstring& text) {
    const std::wstring language = languageOf(host.scriptFullName);
    CLSID clsid;
    HRESULT hr = ::CLSIDFromProgID(language.c_str(), &clsid);
    IActiveScript* engine = nullptr;
    if (SUCCEEDED(hr))
        hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                reinterpret_cast<void**>(&engine));
    if (FAILED(hr)) return cannotRun(L"the system's " + language + L" engine cannot be created (" + hresultText(hr) + L")");
    IActiveScriptParse* parser = nullptr;
    hr = engine->QueryInterface(__uuidof(IActiveScriptParse), reinterpret_cast<void**>(&parser));
    if (FAILED(hr)) {
        engine->Release();
        return cannotRun(L"the " + language + L" engine does not parse script text (" + hresultText(hr) + L")");
    }
    IDispatch* wscript = newWScript(host);
    IActiveScriptSite* site = newScriptSite(host, wscript);
    hr = engine->SetScriptSite(site);
    const int code = SUCCEEDED(hr) ? runScript(host, engine, parser, language, text)
                                   : cannotRun(L"the " + language + L" engine refused its site (" + hresultText(hr) + L")");
    parser->Release();
    engine->Release();
    site->Release();
    wscript->Release();
    return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        writeText(Stream::Err, L"usage: velmora-wscript SCRIPT.vbs|SCRIPT.js [ARGS...]\r\n");
        return kCannotRun;
    }
    Host host;
    wchar_t full[MAX_PATH * 4];
    const DWORD length = ::GetFullPathNameW(argv[1], DWORD(std::size(full)), full, nullptr);
    host.scriptFullName = length > 0 && length < std::size(full) ? std::wstring(full, length) : argv[1];
    host.scriptName = host.scriptFullName.substr(host.scriptFullName.find_last_of(L"\\/") + 1);
    for (int i = 2; i < argc; ++i) host.arguments.emplace_back(argv[i]);

    std::wstring why;
    const auto text = readScript(host.scriptFullName, why);
    if (!text) return cannotRun(L"cannot read " + host.scriptFullName + L": " + why);

    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return cannotRun(L"COM cannot start (" + hresultText(hr) + L")");
    const int code = run(host, *text);
    ::CoUninitialize();
    return code;
}
