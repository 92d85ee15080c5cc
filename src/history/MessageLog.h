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

    // Any thread. A message that cannot be written is lost here only: it went to the
    // program's other outlets as well. false when not written (the log folder is a file, the
    // disk is full, or the log refused: a folder of someone else's or open to their writing, a
    // link, a FIFO or another user's file at the path), which is told once on standard error
    // and kept in Refusal(); the caller may tell it once more where its operator looks. true
    // with an empty path, which asks for no log.
    bool Append(std::string_view source, std::string_view text);
    // Why the last message was not written; empty after one that was.
    std::string Refusal() const;
    const std::string& Path() const { return m_path; }

private:
    void Rotate();

    const std::string m_path;
    const Limits m_limits;
    mutable std::mutex m_mutex;
    std::string m_refusal;
};

// Where a program's log goes: the program's data folder + log/PROGRAM.log; empty when there
// is no data folder.
std::string DefaultLogPath(const std::string& program);

} // namespace kp
