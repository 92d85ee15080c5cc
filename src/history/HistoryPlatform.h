#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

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

// Why a folder of the program's own cannot be trusted with its files, empty when it can (or
// is not there yet: it is then made for the user alone). Refused: a folder that belongs to
// another user, or that another user may write to (group or others), since whoever can
// write there can swap a file or plant a link in its place.
std::string CheckOwnFolder(const std::string& folder);
// Appends bytes to the user's own regular file at path, created for the user alone when
// missing. A link at the path is never followed, and a FIFO, a device, a folder or another
// user's file is refused without waiting: false with why.
bool AppendToOwnFile(const std::string& path, std::string_view bytes, std::string& why);
// The size of the regular file at path itself (a link counts as none): 0 when there is none.
uint64_t OwnFileSize(const std::string& path);

} // namespace kp
