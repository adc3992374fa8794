// velmora.dll's type library (velmora.idl, embedded as resource TYPELIB 1). The
// identifiers of the library, the class and the two interfaces are read from
// it, so that they are written in one place, the IDL.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace velmora::com {

struct TypeLibrary {
    ITypeLib* library = nullptr;
    ITypeInfo* coclass = nullptr;   // cVelmora
    ITypeInfo* control = nullptr;   // _cVelmora, the default interface
    ITypeInfo* events = nullptr;    // __cVelmora, the default source
    GUID libraryId{};
    WORD majorVersion = 0;
    WORD minorVersion = 0;
    SYSKIND system{};
    CLSID classId{};
    IID controlId{};
    IID eventsId{};
};

// Loaded from this module once, then kept while the process runs; nullptr when the
// module carries no usable type library (an HRESULT saying why in `error`).
const TypeLibrary* typeLibrary(HRESULT* error = nullptr);

}  // namespace velmora::com
