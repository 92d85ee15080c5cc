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
// "out" or "in", and the 65 bytes as 130 lowercase hex digits. Lines are appended to the
// file and flushed one by one, so a crash loses none. Record may be called from any thread.
class ReportTrace {
public:
    enum class Direction { Out, In };

    ReportTrace() = default;
    ~ReportTrace();
    ReportTrace(const ReportTrace&) = delete;
    ReportTrace& operator=(const ReportTrace&) = delete;

    // Opens (appending) the file and restarts the clock; false when it cannot be opened.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const;

    // Appends one line; does nothing while no file is open.
    void Record(std::string_view board, Direction direction, const uint8_t report[kReportSize]);

    // Told once, on the thread that wrote, when a line first cannot be written (a full disk,
    // /dev/full), with the reason; later lines are still tried. Set before tracing starts; it
    // runs with the trace held, so it must not record into it.
    void SetFailureListener(std::function<void(const std::string& why)> listener);
    // true once a line could not be written.
    bool Failed() const;

    // The line Record writes, without its line feed.
    static std::string FormatLine(std::chrono::microseconds sinceStart, std::string_view board,
                                  Direction direction, const uint8_t report[kReportSize]);

private:
    mutable std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    std::chrono::steady_clock::time_point m_start;
    std::function<void(const std::string&)> m_failureListener;
    bool m_failed = false;
};

} // namespace kp
