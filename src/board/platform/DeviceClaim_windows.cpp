#include "board/DeviceClaim.h"

#include <windows.h>

#include <cstdio>

namespace kp {

namespace {

// Device paths are case-insensitive and may be longer than an object name may be: the name
// carries a hash of the path in lower case (FNV-1a, 64 bits).
std::wstring ObjectName(const std::string& path) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        hash = (hash ^ byte) * 1099511628211ull;
    }
    wchar_t name[64];
    std::swprintf(name, sizeof name / sizeof name[0], L"Global\\KelvanePlus-board-%016llx",
                  static_cast<unsigned long long>(hash));
    return name;
}

} // namespace

std::unique_ptr<DeviceClaim> DeviceClaim::Take(const std::string& path) {
    // The object's existence is the claim: a mutex nobody waits on, so no thread owns it and
    // any thread may let it go.
    HANDLE handle = ::CreateMutexW(nullptr, FALSE, ObjectName(path).c_str());
    const DWORD error = ::GetLastError();
    if (handle && error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(handle);
        return nullptr;
    }
    // Made by another user's program, whose object this user may not open.
    if (!handle && error == ERROR_ACCESS_DENIED)
        return nullptr;
    return std::unique_ptr<DeviceClaim>(new DeviceClaim(reinterpret_cast<intptr_t>(handle)));
}

bool DeviceClaim::Held(const std::string& path) {
    HANDLE handle = ::OpenMutexW(SYNCHRONIZE, FALSE, ObjectName(path).c_str());
    if (handle) {
        ::CloseHandle(handle);
        return true;
    }
    return ::GetLastError() == ERROR_ACCESS_DENIED;
}

DeviceClaim::~DeviceClaim() {
    if (m_handle != 0)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

} // namespace kp
