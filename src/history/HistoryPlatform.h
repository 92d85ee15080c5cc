#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace kp {

// The program's own folder in the user's data folder ($XDG_DATA_HOME or ~/.local/share on
// Linux, %LOCALAPPDATA% on Windows) + KelvanePlus. Empty when none can be found.
std::string ProgramDataFolder();
// ProgramDataFolder() + KelvanePlus/history: where the station's own history file goes.
std::string DefaultHistoryFolder();
// This computer's name; empty when the system does not tell it.
std::string HostName();
// t broken down in UTC.
std::tm UtcTime(std::time_t t);

// The history's paths are UTF-8 on every platform (SQLite takes them so); a plain std::string
// would be read in the ANSI code page on Windows.
inline std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The history holds file paths, serial numbers and the plant's address: what the program
// makes for it is for the user alone (0700 folders, 0600 files where modes exist; a Windows
// user's data folder is private already).
//
// Creates folder and its missing parents, each one made here for the user alone. false with
// error when it cannot.
bool MakePrivateFolders(const std::string& folder, std::string& error);
// Creates an empty file for the user alone when none is there; true when it made one.
bool CreatePrivateFile(const std::string& path);
// Takes group's and others' rights from a file or folder the user owns; no effect otherwise.
void KeepPrivate(const std::string& path);

} // namespace kp
