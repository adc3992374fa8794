/*
 * Loads the type library out of the module's own file and collects its identifiers and the three
 * type descriptions the server hands out. typeLibrary runs load once and then returns the same
 * struct; load finds the class and both interfaces by name through findInfo and fails if one is
 * missing.
 */
#include "com/type_library.h"

#include <cwchar>

#include "com/module.h"

namespace velmora::com {

namespace {

// The type information named `name` in `library`, with its identifier.
ITypeInfo* findInfo(ITypeLib* library, const wchar_t* name, GUID* id) {
    const UINT count = library->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        BSTR found = nullptr;
        if (FAILED(library->GetDocumentation(INT(i), &found, nullptr, nullptr, nullptr))) continue;
        const bool same = found && std::wcscmp(found, name) == 0;
        ::SysFreeString(found);
        ITypeInfo* info = nullptr;
        if (!same || FAILED(library->GetTypeInfo(i, &info))) continue;
        TYPEATTR* attr = nullptr;
        if (SUCCEEDED(info->GetTypeAttr(&attr))) {
            *id = attr->guid;
            info->ReleaseTypeAttr(attr);
            // The reference from GetTypeInfo passes to the caller here.
            return info;
        }
        info->Release();
    }
    return nullptr;
}

// The references are never released: the library lives as long as the process.
TypeLibrary load(HRESULT* error) {
    // REGKIND_NONE loads the library without registering it; DllRegisterServer does that as its
    // own step.
    TypeLibrary t;
    *error = ::LoadTypeLibEx(thisModulePath().c_str(), REGKIND_NONE, &t.library);
    if (FAILED(*error)) return {};
    TLIBATTR* attr = nullptr;
    *error = t.library->GetLibAttr(&attr);
    if (FAILED(*error)) return {};
    t.libraryId = attr->guid;
    t.majorVersion = attr->wMajorVerNum;
    t.minorVersion = attr->wMinorVerNum;
    t.system = attr->syskind;
    t.library->ReleaseTLibAttr(attr);
    t.coclass = findInfo(t.library, L"cVelmora", &t.classId);
    t.control = findInfo(t.library, L"_cVelmora", &t.controlId);
    t.events = findInfo(t.library, L"__cVelmora", &t.eventsId);
    if (!t.coclass || !t.control || !t.events) {
        *error = TYPE_E_ELEMENTNOTFOUND;
        return {};
    }
    return t;
}

}  // namespace

const TypeLibrary* typeLibrary(HRESULT* error) {
    static HRESULT loadError = S_OK;
    // A local static is initialised once, even with several threads arriving together. A failed
    // load is therefore not tried again: loadError keeps its code for later callers.
    static const TypeLibrary loaded = load(&loadError);
    if (error) *error = loadError;
    return loaded.library ? &loaded : nullptr;
}

}  // namespace velmora::com
