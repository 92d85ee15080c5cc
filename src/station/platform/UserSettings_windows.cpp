#include "station/UserSettings.h"

#include <windows.h>

#include <cstdlib>
#include <knownfolders.h>
#include <shlobj.h>

namespace kp {

namespace {

std::string Utf8(const wchar_t* wide) {
    std::string text;
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size > 1) {
        text.resize(static_cast<size_t>(size - 1));
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    }
    return text;
}

} // namespace

std::string UserSettingsPath() {
    // The roaming application data folder: the user's settings follow the user, never the
    // registry. %APPDATA% names it, as %LOCALAPPDATA% names the data folder; the known folder
    // where the environment has none.
    std::string folder;
    if (const wchar_t* roaming = _wgetenv(L"APPDATA"); roaming && roaming[0]) {
        folder = Utf8(roaming);
    } else {
        PWSTR wide = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr,
                                           &wide)))
            folder = Utf8(wide);
        CoTaskMemFree(wide);
    }
    return folder.empty() ? folder : folder + "\\kelvaneplus\\kelvaneplus.ini";
}

} // namespace kp
