// DllRegisterServer and DllUnregisterServer: the class under its identifier with
// its in-proc server (apartment threaded), the ProgIDs Velmora.cVelmora (the
// current version) and Velmora.cVelmora.1, and the type library, whose
// registration also makes the two dispinterfaces known for marshaling.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <olectl.h>

#include <string>

#include "com/module.h"
#include "com/type_library.h"

namespace velmora::com {

namespace {

constexpr const wchar_t* kProgId = L"Velmora.cVelmora";
constexpr const wchar_t* kVersionedProgId = L"Velmora.cVelmora.1";
constexpr const wchar_t* kName = L"Velmora cVelmora";

std::wstring guidText(const GUID& id) {
    wchar_t text[40] = {};
    ::StringFromGUID2(id, text, 40);
    return text;
}

// Sets value `name` (the default one when empty) of HKEY_CLASSES_ROOT\`key` to `text`.
bool setValue(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
    HKEY handle = nullptr;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG status = ::RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                         DWORD((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

void removeKey(const std::wstring& key) { ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()); }

// Whether the server of the other bitness (64-bit Windows keeps the two apart) is still
// registered under the class: the ProgIDs, which both share, then stay for it.
bool otherBitnessRegistered(const std::wstring& classKey) {
    const REGSAM otherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, (classKey + L"\\InprocServer32").c_str(), 0, KEY_READ | otherView,
                        &handle) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(handle);
    return true;
}

}  // namespace

}  // namespace velmora::com

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    using namespace velmora::com;
    HRESULT error = S_OK;
    const TypeLibrary* types = typeLibrary(&error);
    if (!types) return error;
    const std::wstring path = thisModulePath();
    const std::wstring clsid = guidText(types->classId);
    const std::wstring classKey = L"CLSID\\" + clsid;
    const std::wstring version = std::to_wstring(types->majorVersion) + L"." + std::to_wstring(types->minorVersion);
    const bool written =
        setValue(classKey, nullptr, kName) && setValue(classKey + L"\\InprocServer32", nullptr, path) &&
        setValue(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
        setValue(classKey + L"\\ProgID", nullptr, kVersionedProgId) &&
        setValue(classKey + L"\\VersionIndependentProgID", nullptr, kProgId) &&
        setValue(classKey + L"\\TypeLib", nullptr, guidText(types->libraryId)) &&
        setValue(classKey + L"\\Version", nullptr, version) && setValue(classKey + L"\\Programmable", nullptr, L"") &&
        setValue(kProgId, nullptr, kName) && setValue(std::wstring(kProgId) + L"\\CLSID", nullptr, clsid) &&
        setValue(std::wstring(kProgId) + L"\\CurVer", nullptr, kVersionedProgId) &&
        setValue(kVersionedProgId, nullptr, kName) && setValue(std::wstring(kVersionedProgId) + L"\\CLSID", nullptr, clsid);
    if (!written) return SELFREG_E_CLASS;
    return FAILED(::RegisterTypeLib(types->library, const_cast<OLECHAR*>(path.c_str()), nullptr)) ? SELFREG_E_TYPELIB : S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    using namespace velmora::com;
    HRESULT error = S_OK;
    const TypeLibrary* types = typeLibrary(&error);
    if (!types) return error;
    const std::wstring classKey = L"CLSID\\" + guidText(types->classId);
    removeKey(classKey);
    if (!otherBitnessRegistered(classKey)) {
        removeKey(kVersionedProgId);
        removeKey(kProgId);
    }
    const HRESULT hr = ::UnRegisterTypeLib(types->libraryId, types->majorVersion, types->minorVersion, 0, types->system);
    return FAILED(hr) && hr != TYPE_E_REGISTRYACCESS ? SELFREG_E_TYPELIB : S_OK;
}
