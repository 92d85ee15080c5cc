#include "station/UserSettings.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace kp {

std::string UserSettingsPath() {
    // The roaming application data folder: the user's settings follow the user, never the
    // registry.
    PWSTR wide = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &wide))) {
        CoTaskMemFree(wide);
        return {};
    }
    std::string folder;
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size > 1) {
        folder.resize(static_cast<size_t>(size - 1));
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, folder.data(), size, nullptr, nullptr);
    }
    CoTaskMemFree(wide);
    return folder.empty() ? folder : folder + "\\kelvaneplus\\kelvaneplus.ini";
}

} // namespace kp
