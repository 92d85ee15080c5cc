#include "common/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

FileIo ReadWholeFile(const std::string& path, std::string& out, size_t limit) {
    out.clear();
    // Non-blocking: a FIFO put at the path is refused below instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? FileIo::NotFound : FileIo::ReadFailed;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return FileIo::ReadFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileIo::NotAFile;
    }
    char buffer[65536];
    FileIo result = FileIo::Ok;
    for (;;) {
        // One byte past the limit tells a file that is too large; no more is ever asked for.
        const size_t want = std::min(sizeof buffer, limit + 1 - out.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result = FileIo::ReadFailed;
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
        if (out.size() > limit) {
            result = FileIo::TooLarge;
            break;
        }
    }
    ::close(fd);
    if (result != FileIo::Ok)
        out.clear();
    return result;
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

std::FILE* OpenRegularFileToAppend(const std::string& path, FileIo& result) {
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader for ever.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        // A FIFO without a reader (ENXIO) or a folder (EISDIR) is no file to append to.
        struct stat st {};
        const bool there = ::stat(path.c_str(), &st) == 0;
        result = there && !S_ISREG(st.st_mode) ? FileIo::NotAFile : FileIo::WriteFailed;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = FileIo::NotAFile;
        ::close(fd);
        return nullptr;
    }
    // Writes to a regular file never wait anyway; the flag only guarded the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "a");
    if (file == nullptr) {
        ::close(fd);
        result = FileIo::WriteFailed;
        return nullptr;
    }
    result = FileIo::Ok;
    return file;
}

} // namespace kp
