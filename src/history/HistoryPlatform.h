#pragma once

#include <ctime>
#include <string>

namespace kp {

// The folder the station's own history file goes to: the user's data folder
// ($XDG_DATA_HOME or ~/.local/share on Linux, %LOCALAPPDATA% on Windows) + KelvanePlus/history.
// Empty when none can be found.
std::string DefaultHistoryFolder();
// This computer's name; empty when the system does not tell it.
std::string HostName();
// t broken down in UTC.
std::tm UtcTime(std::time_t t);

} // namespace kp
