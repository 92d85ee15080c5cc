#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kp {

// A program's own messages kept on disk, for whoever looks after the station later: a window
// program on Windows has no console to read them from. One line per message, "UTC-time
// source text", the text escaped so that nothing from outside (a server's error, a file name)
// can break the line or forge one. Bounded: at fileBytes the file becomes PATH.1 (PATH.1
// becomes PATH.2, ...), and only `files` files are kept, the oldest dropped.
class MessageLog {
public:
    struct Limits {
        uint64_t fileBytes = 1 << 20;
        int files = 3;
        size_t textBytes = 4096; // of a text; the rest is cut, and the cut said
    };
    // An empty path logs nothing. Nothing is made on disk before the first message.
    explicit MessageLog(std::string path, Limits limits);
    explicit MessageLog(std::string path) : MessageLog(std::move(path), Limits{}) {}

    // Any thread. false when the line could not be written (the log folder is a file, the
    // disk is full, ...): the caller tells that once, the message went to its other outlets.
    // true with an empty path, which asks for no log.
    bool Append(std::string_view source, std::string_view text);
    const std::string& Path() const { return m_path; }

private:
    void Rotate();

    const std::string m_path;
    const Limits m_limits;
    std::mutex m_mutex;
};

// Where a program's log goes: the program's data folder + log/PROGRAM.log; empty when there
// is no data folder.
std::string DefaultLogPath(const std::string& program);

} // namespace kp
