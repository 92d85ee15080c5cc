#include "history/HistoryPlatform.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace kp {

std::string ProgramDataFolder() {
    // The narrow environment is in the ANSI code page; the wide one converts to UTF-8 paths.
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !local[0])
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, local, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string folder(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, local, -1, folder.data(), size, nullptr, nullptr);
    return folder + "\\KelvanePlus";
}

std::string DefaultHistoryFolder() {
    const std::string folder = ProgramDataFolder();
    return folder.empty() ? folder : folder + "\\history";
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

// The user's data folder carries an access list for the user alone, and what is made in it
// inherits that list: nothing to narrow here.
bool MakePrivateFolders(const std::string& folder, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(PathOf(folder), ec);
    if (!std::filesystem::is_directory(PathOf(folder), ec)) {
        error = "cannot make the folder " + folder;
        return false;
    }
    return true;
}

bool CreatePrivateFile(const std::string& path) {
    const HANDLE file = CreateFileW(PathOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

void KeepPrivate(const std::string&) {}

// The user's data folder carries an access list for the user alone; what the program makes in
// it inherits that list, so there is no owner or mode here to look at.
std::string CheckOwnFolder(const std::string&) {
    return {};
}

bool AppendToOwnFile(const std::string& path, std::string_view bytes, std::string& why) {
    // FILE_FLAG_OPEN_REPARSE_POINT: a link at the path is opened itself, never followed.
    const HANDLE file = CreateFileW(PathOf(path).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = "cannot open " + path;
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok =
        GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (!ok)
        why = path + " is not a regular file";
    while (ok && !bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            why = "cannot write " + path;
            ok = false;
            break;
        }
        bytes.remove_prefix(written);
    }
    CloseHandle(file);
    return ok;
}

uint64_t OwnFileSize(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(PathOf(path), ec);
    if (ec || !std::filesystem::is_regular_file(status))
        return 0;
    const uintmax_t size = std::filesystem::file_size(PathOf(path), ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

} // namespace kp
