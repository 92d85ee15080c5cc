/*
 * Reads, replaces and opens files on Windows by UTF-8 path, with each outcome told as a FileIo
 * value or a null stream. A read copies the file in blocks and stops as soon as it passes the
 * caller's limit. A replace writes a temporary file beside the target, flushes and closes it, then
 * moves it over the target, trying again while another process is in the way. The open functions
 * hand back C streams that the caller has to close.
 */
#include "common/FileIo.h"
#include "common/platform/Wide_windows.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <io.h>
#include <thread>

namespace kp {

namespace {

// Sole owner of a Win32 handle, closed on every way out of a function. INVALID_HANDLE_VALUE means
// nothing is owned; it is also what CreateFileW returns on failure.
class Handle {
public:
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool IsValid() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_h; }
    // May be called early to learn whether closing worked. The handle is forgotten either way, so
    // the destructor's later call does nothing.
    bool Close() {
        const bool ok = !IsValid() || ::CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_h;
};

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Another process (a viewer, a virus scanner, the indexer) holding the file open without
// delete sharing makes the replace fail for as long as it keeps it.
bool IsBusy(DWORD error) {
    // Access denied can also be a lasting refusal; that one is retried until the deadline too.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// For a target data.txt in process 42 the first name is ".data.txt.42.0.tmp". The process id
// separates running programs, the atomic counter separates threads and repeated saves.
std::wstring TemporaryName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    return L"." + target.filename().wstring() + L"." + std::to_wstring(::GetCurrentProcessId()) +
           L"." + std::to_wstring(counter.fetch_add(1)) + L".tmp";
}

} // namespace

FileIo ReadWholeFile(const std::string& path, std::string& out, size_t limit) {
    out.clear();
    // Delete sharing: a save of the same file may replace it while it is read here.
    Handle file(::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return IsMissing(::GetLastError()) ? FileIo::NotFound : FileIo::ReadFailed;
    BY_HANDLE_FILE_INFORMATION info{};
    // Asked before the file information, so that a pipe or console gives NotAFile rather than
    // ReadFailed.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK)
        return FileIo::NotAFile;
    if (!::GetFileInformationByHandle(file.Get(), &info))
        return FileIo::ReadFailed;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileIo::NotAFile;
    char buffer[65536];
    for (;;) {
        // One byte past the limit tells a file that is too large; no more is ever asked for.
        const auto want =
            static_cast<DWORD>(std::min<size_t>(sizeof buffer, limit + 1 - out.size()));
        DWORD n = 0;
        if (!::ReadFile(file.Get(), buffer, want, &n, nullptr)) {
            out.clear();
            return FileIo::ReadFailed;
        }
        if (n == 0)
            break;
        out.append(buffer, n);
        // With a limit of 10 the first read asks for 11 bytes: a file of 10 passes, one of 11 or
        // more ends here with out emptied.
        if (out.size() > limit) {
            out.clear();
            return FileIo::TooLarge;
        }
    }
    return FileIo::Ok;
}

FileIo ReplaceWholeFile(const std::string& path, std::string_view bytes,
                        std::chrono::milliseconds busyLimit, AtLink atLink) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(Utf8ToWide(path));
    // Following the link keeps it in place and replaces the file it points to. If it cannot be
    // resolved, the path stays as given.
    if (atLink == AtLink::Follow && fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            target = resolved;
    }

    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return FileIo::WriteFailed;
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return FileIo::ReadOnly;
    }

    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = L".";
    // The same folder means the same volume, so the move is a plain rename; MoveFileExW is not
    // given the flag that would let it copy across volumes.
    const fs::path temporary = folder / TemporaryName(target);
    // CREATE_NEW fails rather than overwrite a file of that name, and share mode 0 keeps others
    // out until the handle is closed.
    Handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return FileIo::WriteFailed;
    bool ok = true;
    for (std::string_view rest = bytes; ok && !rest.empty();) {
        // At most 1 MiB a call, so the length fits a DWORD: 2.5 MiB go out as 1, 1 and 0.5. Empty
        // content skips the loop and leaves an empty file.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(rest.size(), 1u << 20));
        DWORD written = 0;
        ok = ::WriteFile(file.Get(), rest.data(), chunk, &written, nullptr) && written == chunk;
        rest.remove_prefix(written);
    }
    // On disk before the move: after a crash the folder holds the old file or the new one.
    if (ok)
        ok = ::FlushFileBuffers(file.Get()) != 0;
    // Has to come before the move: the handle shares nothing, so while open it would block the
    // rename itself.
    if (!file.Close())
        ok = false;

    if (ok) {
        // The deadline is checked only after a failed move, so a busyLimit of zero still gives one
        // try.
        const auto deadline = std::chrono::steady_clock::now() + busyLimit;
        for (;;) {
            if (::MoveFileExW(temporary.c_str(), target.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                return FileIo::Ok;
            }
            if (!IsBusy(::GetLastError()) || std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ::DeleteFileW(temporary.c_str());
    return FileIo::WriteFailed;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return ::_wfopen(Utf8ToWide(path).c_str(), Utf8ToWide(mode).c_str());
}

std::FILE* OpenRegularFileToAppend(const std::string& path, FileIo& result) {
    // A pipe or a device name is refused before it is opened, so nothing waits on it.
    const DWORD attributes = ::GetFileAttributesW(Utf8ToWide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result = FileIo::NotAFile;
        return nullptr;
    }
    // Creates a missing file, which is why failed attributes were let through above. Binary mode
    // keeps line ends as written.
    std::FILE* file = ::_wfopen(Utf8ToWide(path).c_str(), L"ab");
    if (file == nullptr) {
        result = FileIo::WriteFailed;
        return nullptr;
    }
    // The stream still owns this handle; fclose releases both, so it is never closed by itself.
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        std::fclose(file);
        result = FileIo::NotAFile;
        return nullptr;
    }
    result = FileIo::Ok;
    return file;
}

} // namespace kp
