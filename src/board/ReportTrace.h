#pragma once

#include "board/HidBus.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace kp {

// A field-diagnosis log of the board traffic: one line per report sent or received,
//   SECONDS BOARD DIR HEX
// e.g. "12.000345 quad out 00a1...": seconds since Open with microseconds, the board name,
// "out" or "in", and the 65 bytes as 130 lowercase hex digits. A report that came in short
// (fewer than 64 payload bytes, so no answer) shows only the bytes that came and ends in
// " short N", N the payload bytes. Lines are appended to the file and flushed one by one, so
// a crash loses none. Record may be called from any thread.
// Bounded as the message log is: a line that would take the file past fileBytes first turns
// it into PATH.1 (PATH.1 into PATH.2, ...), and only `files` files are kept, the oldest
// dropped. A board at full rate writes about 150 kB a second, 12 GB a day unbounded.
class ReportTrace {
public:
    enum class Direction { Out, In };
    enum class OpenResult {
        Opened,
        NotAFile,   // a FIFO, a device, a folder: refused without waiting for it
        CannotOpen, // missing folder, no right to write, ...
    };
    struct Limits {
        uint64_t fileBytes = uint64_t{128} << 20;
        int files = 3;
    };

    ReportTrace() : ReportTrace(Limits{}) {}
    explicit ReportTrace(Limits limits) : m_limits(limits) {}
    ~ReportTrace();
    ReportTrace(const ReportTrace&) = delete;
    ReportTrace& operator=(const ReportTrace&) = delete;

    // Opens (appending) a regular file, created when missing, and restarts the clock.
    OpenResult Open(const std::string& path);
    void Close();
    bool IsOpen() const;

    // Appends one line; does nothing while no file is open.
    // payload: the bytes after the report id that came (1..64).
    void Record(std::string_view board, Direction direction, const uint8_t report[kReportSize],
                int payload = kPayloadSize);

    // Told once, on the thread that wrote, when a line first cannot be written (a full disk,
    // /dev/full), with the reason; later lines are still tried. Set before tracing starts; it
    // runs with the trace held, so it must not record into it.
    void SetFailureListener(std::function<void(const std::string& why)> listener);
    // true once a line could not be written.
    bool Failed() const;

    // The line Record writes, without its line feed.
    static std::string FormatLine(std::chrono::microseconds sinceStart, std::string_view board,
                                  Direction direction, const uint8_t report[kReportSize],
                                  int payload = kPayloadSize);

private:
    void RotateLocked();

    const Limits m_limits;
    mutable std::mutex m_mutex;
    std::string m_path;
    uint64_t m_size = 0; // of the file being written
    std::FILE* m_file = nullptr;
    std::chrono::steady_clock::time_point m_start;
    std::function<void(const std::string&)> m_failureListener;
    bool m_failed = false;
};

} // namespace kp
