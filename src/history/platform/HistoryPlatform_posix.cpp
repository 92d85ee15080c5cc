/*
 * Locates the user's data folder, then creates, checks, appends to and narrows files and folders
 * by POSIX owner and mode bits. The history folder is built on the data folder, and an empty
 * string from either means no place could be determined. No state is kept between calls, so each
 * one looks at the file system afresh. Ownership is judged by the effective user id, and reasons
 * for a refusal come back as text.
 */
#include "history/HistoryPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kp {

std::string ProgramDataFolder() {
    // A relative or empty value is passed over and HOME is tried, so the result never depends on
    // the working directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/KelvanePlus";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/share/KelvanePlus";
    return {};
}

std::string DefaultHistoryFolder() {
    const std::string folder = ProgramDataFolder();
    // Without the empty check, a missing environment would give "/history" at the file system's
    // root.
    return folder.empty() ? folder : folder + "/history";
}

std::string HostName() {
    char name[256] = {};
    // One byte less than the buffer: a truncated name need not be terminated, and the zeroed last
    // byte then ends it.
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
    size_t from = 0;
    // "<=" lets the last level through: "/a/b" gives "", "/a", "/a/b", then from is 5 and the loop
    // ends. The empty prefix and those ending in a slash (doubled or trailing ones) are skipped.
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
        // Kept before stat, which may overwrite errno.
        const int code = errno;
        struct stat st {};
        // Some file systems answer EACCES or EROFS for a folder that is there already.
        if (stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            error = "cannot make the folder " + prefix + ": " + std::strerror(code);
            return false;
        }
    }
    // EEXIST also comes back for a plain file or a dangling link, so the whole path is checked
    // once more.
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    return true;
}

bool CreatePrivateFile(const std::string& path) {
    // O_EXCL makes the check and the creation one step: an existing file or link gives false and
    // stays untouched.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// An empty result means no objection, also for a folder that does not exist yet.
std::string CheckOwnFolder(const std::string& folder) {
    struct stat st {};
    // Followed: a data folder kept elsewhere through a link is the folder that counts.
    if (stat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : folder + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return folder + " is not a folder";
    if (st.st_uid != geteuid())
        return folder + " belongs to another user (uid " + std::to_string(st.st_uid) +
               "), who could replace what is kept in it";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return folder + " can be written by other users, who could replace what is kept in it " +
               "(take their right away: chmod go-w " + folder + ")";
    return {};
}

bool AppendToOwnFile(const std::string& path, std::string_view bytes, std::string& why) {
    // O_NONBLOCK keeps a FIFO without a reader from blocking the open; it fails with ENXIO
    // instead.
    const int fd = open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int code = errno;
        struct stat st {};
        if (code == ELOOP || (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
            why = path + " is a symbolic link, which is not followed";
        else if (code == ENXIO || code == EISDIR)
            why = path + " is not a regular file";
        else
            why = "cannot open " + path + ": " + std::strerror(code);
        return false;
    }
    struct stat st {};
    // Looks at the open descriptor, not the path, so the file checked is the file written even if
    // the path is swapped meanwhile.
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        why = path + " is not a regular file";
        ok = false;
    } else if (ok && st.st_uid != geteuid()) {
        why = path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        ok = false;
    } else if (!ok) {
        why = "cannot look at " + path + ": " + std::strerror(errno);
    }
    // One an earlier version or another umask left open to others is narrowed.
    if (ok && (st.st_mode & 077) != 0)
        fchmod(fd, st.st_mode & 0600);
    // A write may take only part: of 100 bytes with 60 written, the last 40 go round again. After
    // a failure, bytes already written stay in the file.
    while (ok && !bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            why = "cannot write " + path + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

// 0 stands for an empty file as well as for a missing one, a link or a folder.
uint64_t OwnFileSize(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

void KeepPrivate(const std::string& path) {
    struct stat st {};
    // lstat: a link is followed by nobody here, and its target may be anyone's.
    if (lstat(path.c_str(), &st) != 0 || st.st_uid != geteuid())
        return;
    // The mask drops group and other bits but adds none for the owner: a folder's 0755 becomes
    // 0700, a file's 0440 becomes 0400.
    if (S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
        chmod(path.c_str(), st.st_mode & 0700);
    else if (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        chmod(path.c_str(), st.st_mode & 0600);
}

} // namespace kp
