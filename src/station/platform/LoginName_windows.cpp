#include "station/LoginName.h"

#include <windows.h>

#include <lmcons.h>

namespace kp {

std::string LoginName() {
    wchar_t name[UNLEN + 1] = {};
    DWORD length = UNLEN + 1; // in: the buffer's size; out: the name's, with its ending zero
    if (!GetUserNameW(name, &length) || length <= 1)
        return {};
    const int units = static_cast<int>(length - 1);
    const int size = WideCharToMultiByte(CP_UTF8, 0, name, units, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, units, out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace kp
