// A script error on the standard error: the script file, line and column (1-based, when
// known), the error's source, its number as Err.Number gives it, and its description.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

#include "host.h"

namespace velmora::script_host {

// hr is the failed call's result, used when error carries no code of its own. Marks the
// host's error as reported.
void reportError(Host& host, HRESULT hr, const EXCEPINFO& error, long line, long column,
                 const std::wstring& where = {});

// The number a script's Err.Number shows for error.
long errorNumber(HRESULT hr, const EXCEPINFO& error);

void clearError(EXCEPINFO& error);

}  // namespace velmora::script_host
