/*
 * Turns the HRESULT and EXCEPINFO of a failed call into one line on the standard error. The code
 * in the EXCEPINFO takes precedence over the HRESULT, and a table supplies number and text for
 * automation failures that come without a description. Reporting only reads the EXCEPINFO, so its
 * strings stay with the caller until clearError frees them. The host's errorReported, set at the
 * end, lets callers avoid a second report and choose the exit code.
 */
#include "error_report.h"

#include <cwchar>

#include "console.h"

namespace velmora::script_host {

namespace {

struct KnownError {
    HRESULT code;
    long number;
    const wchar_t* description;
};

// Automation failures that an engine may hand on bare, with the number and text that a
// script's Err object gives for them.
constexpr KnownError kKnownErrors[] = {
    {DISP_E_DIVBYZERO, 11, L"Division by zero"},
    {DISP_E_OVERFLOW, 6, L"Overflow"},
    {DISP_E_TYPEMISMATCH, 13, L"Type mismatch"},
    {DISP_E_BADINDEX, 9, L"Subscript out of range"},
    {DISP_E_UNKNOWNNAME, 438, L"Object doesn't support this property or method"},
    {DISP_E_MEMBERNOTFOUND, 438, L"Object doesn't support this property or method"},
    {DISP_E_BADPARAMCOUNT, 450, L"Wrong number of arguments or invalid property assignment"},
    {DISP_E_PARAMNOTOPTIONAL, 449, L"Argument not optional"},
    {E_OUTOFMEMORY, 7, L"Out of memory"},
};

const KnownError* known(HRESULT code) {
    for (const KnownError& error : kKnownErrors)
        if (error.code == code) return &error;
    return nullptr;
}

}  // namespace

long errorNumber(HRESULT hr, const EXCEPINFO& error) {
    // EXCEPINFO carries its error either in wCode or in scode; a wCode without scode is already
    // the script's number.
    if (error.scode == 0 && error.wCode != 0) return error.wCode;
    // For example 0x800A000D is of the control facility and gives 13 directly, while
    // DISP_E_TYPEMISMATCH is of another facility and gets its 13 from the table.
    const HRESULT code = error.scode != 0 ? error.scode : hr;
    // Errors of the language and of controls carry their number in an HRESULT of FACILITY_CONTROL.
    if (FAILED(code) && HRESULT_FACILITY(code) == FACILITY_CONTROL) return HRESULT_CODE(code);
    if (const KnownError* error = known(code)) return error->number;
    // A failure that is not in the table comes back whole and is negative as a long, which is how
    // reportError knows to show it in hexadecimal.
    return long(code);
}

void reportError(Host& host, HRESULT hr, const EXCEPINFO& error, long line, long column, const std::wstring& where) {
    std::wstring text = host.scriptFullName;
    // Line and column come in counted from 0, and a negative line means the place is unknown,
    // which leaves out both.
    if (line >= 0) text += L"(" + std::to_wstring(line + 1) + L", " + std::to_wstring(column + 1) + L")";
    text += where;
    text += L": ";
    if (error.bstrSource && *error.bstrSource) text += std::wstring(error.bstrSource) + L": ";
    const long number = errorNumber(hr, error);
    wchar_t shown[32];
    if (number < 0)
        swprintf(shown, std::size(shown), L"0x%08lX", static_cast<unsigned long>(number));
    else
        swprintf(shown, std::size(shown), L"%ld", number);
    text += L"error " + std::wstring(shown);
    const KnownError* bare = known(error.scode != 0 ? error.scode : hr);
    if (error.bstrDescription && *error.bstrDescription)
        text += L": " + std::wstring(error.bstrDescription);
    else if (bare)
        text += std::wstring(L": ") + bare->description;
    writeText(Stream::Err, text + L"\r\n");
    host.errorReported = true;
}

// The structure is zeroed after its strings are freed, so clearing it twice frees nothing twice.
void clearError(EXCEPINFO& error) {
    ::SysFreeString(error.bstrSource);
    ::SysFreeString(error.bstrDescription);
    ::SysFreeString(error.bstrHelpFile);
    error = EXCEPINFO{};
}

}  // namespace velmora::script_host
