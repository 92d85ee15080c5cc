#include "station/UserSettings.h"

#include <cstdlib>

namespace kp {

std::string UserSettingsPath() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    std::string folder;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        folder = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        folder = std::string(home) + "/.config";
    else
        return {};
    return folder + "/kelvaneplus/kelvaneplus.ini";
}

} // namespace kp
