/*
 * Finds the per-user data folder from the environment and makes folders and files there that other
 * users cannot open. An empty string stands for a folder or host name that could not be found, and
 * DefaultHistoryFolder passes it on rather than building a path from the root.
 */
#include "history/HistoryPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kp {

std::string ProgramDataFolder() {
    // A relative or empty value is passed over, so the folder never depends on the working
    // directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/KelvanePlus";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/share/KelvanePlus";
    return {};
}

std::string DefaultHistoryFolder() {
    const std::string folder = ProgramDataFolder();
    return folder.empty() ? folder : folder + "/history";
}

std::string HostName() {
    char name[256] = {};
    // The last byte is held back and stays zero, so a name cut to fit is still terminated.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::tm UtcTime(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    return utc;
}

bool MakePrivateFolders(const std::string& folder, std::string& error) {
    // Level by level, so that every folder made here gets 0700 and none made by others changes.
    std::string prefix;
    // For "/a/b" the prefixes are "", "/a" and "/a/b". Empty ones and those ending in a slash are
    // skipped, which covers leading, doubled and trailing slashes.
    size_t from = 0;
    while (from <= folder.size()) {
        size_t slash = folder.find('/', from);
        if (slash == std::string::npos)
            slash = folder.size();
        prefix = folder.substr(0, slash);
        from = slash + 1;
        if (prefix.empty() || prefix.back() == '/')
            continue;
        if (mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        // Saved because stat may overwrite errno before the message is built.
        const int code = errno;
        struct stat st {};
        // Some file systems answer EACCES or EROFS for a folder that is there already.
        if (stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            error = "cannot make the folder " + prefix + ": " + std::strerror(code);
            return false;
        }
    }
    // EEXIST is also the answer for a plain file, so the last level is checked for being a folder.
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    return true;
}

bool CreatePrivateFile(const std::string& path) {
    // O_EXCL makes the call fail if the path exists, even as a link, so a file already there is
    // not reused.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

void KeepPrivate(const std::string& path) {
    struct stat st {};
    // lstat: a link is followed by nobody here, and its target may be anyone's.
    if (lstat(path.c_str(), &st) != 0 || st.st_uid != geteuid())
        return;
    // Permissions are only taken away: a 0755 folder becomes 0700 and a 0644 file 0600.
    if (S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
        chmod(path.c_str(), st.st_mode & 0700);
    else if (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        chmod(path.c_str(), st.st_mode & 0600);
}

} // namespace kp
