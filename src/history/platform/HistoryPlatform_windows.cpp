#include "history/HistoryPlatform.h"

#include <windows.h>

#include <cstdlib>

namespace kp {

std::string DefaultHistoryFolder() {
    // The narrow environment is in the ANSI code page; the wide one converts to UTF-8 paths.
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !local[0])
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, local, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string folder(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, local, -1, folder.data(), size, nullptr, nullptr);
    return folder + "\\KelvanePlus\\history";
}

std::string HostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length))
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(length), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::tm UtcTime(std::time_t t) {
    std::tm utc{};
    gmtime_s(&utc, &t);
    return utc;
}

} // namespace kp
