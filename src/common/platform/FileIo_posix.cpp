#include "common/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

namespace kp {

namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string TemporaryName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    return "." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
           std::to_string(counter.fetch_add(1)) + ".tmp";
}

} // namespace

FileIo ReadWholeFile(const std::string& path, std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileIo::NotFound : FileIo::ReadFailed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileIo::ReadFailed;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            out.clear();
            return FileIo::ReadFailed;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return FileIo::Ok;
}

// A rename replaces the target even while readers hold it open: nothing is ever busy here.
FileIo ReplaceWholeFile(const std::string& path, std::string_view bytes,
                        std::chrono::milliseconds /*busyLimit*/, AtLink atLink) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = fs::path(path);
    if (atLink == AtLink::Follow && fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            target = resolved;
    }

    mode_t mode = 0666; // narrowed by the umask for a new file
    bool exists = false;
    struct stat st {};
    // A link that is to be replaced is no file of the save's: the new file takes its place.
    const int found =
        atLink == AtLink::Follow ? ::stat(target.c_str(), &st) : ::lstat(target.c_str(), &st);
    if (found == 0 && !S_ISLNK(st.st_mode)) {
        if (!S_ISREG(st.st_mode))
            return FileIo::WriteFailed;
        // Honour write protection even where the process could override it.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            ::access(target.c_str(), W_OK) != 0)
            return FileIo::ReadOnly;
        mode = st.st_mode & 07777;
        exists = true;
    }

    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    const fs::path temporary = folder / TemporaryName(target);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return FileIo::WriteFailed;

    bool ok = WriteAll(fd, bytes);
    if (ok && exists)
        ok = ::fchmod(fd, mode) == 0;
    // The data reaches the disk before the rename: after a crash the folder holds the old
    // file or the new one, both whole. The folder itself is not flushed; that would only
    // decide which of the two, at twice the cost of the save.
    if (ok)
        ok = ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return FileIo::WriteFailed;
    }
    return FileIo::Ok;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

} // namespace kp
