// What the whole in-proc server shares: whether it may be unloaded (live
// objects, class-factory locks and running timer ticks count), and where it
// is loaded from.
#pragma once

#include <windows.h>

#include <string>

namespace velmora::com {

// The module count: objects, LockServer locks and callbacks running inside the DLL.
void moduleAddRef();
void moduleRelease();
bool moduleInUse();

// Holds the module for a scope: the DLL stays loaded while code of it runs.
class ModuleLock {
public:
    ModuleLock() { moduleAddRef(); }
    ~ModuleLock() { moduleRelease(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
};

// The module (DLL or program) this code is linked into, and its file path.
HMODULE thisModule();
std::wstring thisModulePath();

}  // namespace velmora::com
