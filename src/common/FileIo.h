#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace kp {

// Outcome of reading or replacing a whole file.
enum class FileIo {
    Ok,
    NotFound,    // no such file
    NotAFile,    // a folder, FIFO, device, socket: refused, never waited on
    ReadFailed,  // exists but cannot be read
    TooLarge,    // more bytes than the read's limit: refused, at most limit + 1 bytes read
    ReadOnly,    // the file is write-protected
    WriteFailed, // the new file could not be written whole (folder, full disk, replace)
};

// Reads a regular file whole, byte for byte, when it holds at most limit bytes. Paths are
// UTF-8. The size the system tells is not trusted (a pseudo-file says 0 and never ends): at
// most limit + 1 bytes are read, and out stays empty on every refusal.
FileIo ReadWholeFile(const std::string& path, std::string& out, size_t limit);

// What a save does with a link at its target: replace the file it names (a user's settings
// kept elsewhere), or the link itself (output that must never land where a link points).
enum class AtLink { Follow, Replace };

// Replaces a file whole, or creates it: the bytes go to a temporary file in the same folder,
// reach the disk, and the temporary file then takes the target's name in one step, so a
// failed save leaves the old file as it was. Where another program holding the file open
// blocks the replace, it is retried for up to busyLimit before the save fails.
FileIo ReplaceWholeFile(const std::string& path, std::string_view bytes,
                        std::chrono::milliseconds busyLimit = std::chrono::seconds(2),
                        AtLink atLink = AtLink::Follow);

// std::fopen for a UTF-8 path.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Opens a regular file for appending, creating it when missing, without ever waiting: a FIFO,
// a device or a folder at the path is refused (NotAFile) instead of opened. nullptr with
// result NotAFile or WriteFailed when refused.
std::FILE* OpenRegularFileToAppend(const std::string& path, FileIo& result);

} // namespace kp
