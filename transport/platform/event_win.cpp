// The event is a Windows event object (CreateEventA, manual reset). Its handle
// fits a 32-bit request field: handles of 64-bit Windows carry 32 significant
// bits, sign-extended, so that 32-bit and 64-bit code can share them.
#include <windows.h>
#include <winternl.h>

#include <cwchar>

#include "transport/platform/event.h"

namespace velmora::transport::platform {

namespace {

HANDLE toHandle(int32_t handle) { return reinterpret_cast<HANDLE>(intptr_t(handle)); }
int32_t fromHandle(HANDLE handle) { return int32_t(reinterpret_cast<intptr_t>(handle)); }

// True when the handle is an event object (NtQueryObject's type name "Event").
bool isEvent(HANDLE handle) {
    using Query = LONG(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    if (!query) return false;
    alignas(8) unsigned char info[1024] = {};
    ULONG length = 0;
    if (query(handle, ObjectTypeInformation, info, sizeof info, &length) < 0) return false;
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(info);
    return name->Buffer && name->Length == 5 * sizeof(wchar_t) && std::wcsncmp(name->Buffer, L"Event", 5) == 0;
}

}  // namespace

std::unique_ptr<Event> Event::create() {
    HANDLE handle = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!handle) return nullptr;
    return std::unique_ptr<Event>(new Event(fromHandle(handle)));
}

Event::~Event() { ::CloseHandle(toHandle(handle_)); }

void Event::set() { ::SetEvent(toHandle(handle_)); }

void Event::reset() { ::ResetEvent(toHandle(handle_)); }

bool Event::wait(int32_t timeoutMs) {
    const DWORD limit = timeoutMs < 0 ? INFINITE : DWORD(timeoutMs);
    return ::WaitForSingleObject(toHandle(handle_), limit) == WAIT_OBJECT_0;
}

// The duplicate is checked, not the handle: whatever the owner does with its handle
// meanwhile, what we hold is an event or is closed again.
std::unique_ptr<Event> Event::share(int32_t handle) {
    HANDLE copy = nullptr;
    if (handle == 0 || !::DuplicateHandle(::GetCurrentProcess(), toHandle(handle), ::GetCurrentProcess(), &copy, 0,
                                          FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    if (!isEvent(copy)) {
        ::CloseHandle(copy);
        return nullptr;
    }
    return std::unique_ptr<Event>(new Event(fromHandle(copy)));
}

}  // namespace velmora::transport::platform
