/*
 * Keeps the one atomic count that decides whether the DLL may unload, and finds the module's
 * handle and path.
 */
#include "com/module.h"

#include <atomic>

namespace velmora::com {

namespace {

// The one count COM asks of an in-proc server (DllCanUnloadNow reads it).
std::atomic<long> g_moduleCount{0};

}  // namespace

void moduleAddRef() { ++g_moduleCount; }
void moduleRelease() { --g_moduleCount; }
bool moduleInUse() { return g_moduleCount.load() != 0; }

HMODULE thisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

std::wstring thisModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(thisModule(), path.data(), DWORD(path.size()));
        if (n == 0) return {};
        // On truncation the call returns the full buffer size, so only a smaller count is a
        // complete path: 260 from a 260-character buffer grows it to 520 for another try.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace velmora::com
