/*
 * Appends board reports as text lines to a file, flushing each one and moving a full file aside.
 * Open installs the file, its size and the clock start; Record formats a line, rotates first when
 * the line would not fit, writes it and passes the first failure to the listener. One mutex covers
 * this state, and RotateLocked relies on its caller holding it. A null m_file means tracing is
 * off, whether after Close, a failed reopening or a full file that stayed in place.
 */
#include "board/ReportTrace.h"
#include "common/FileIo.h"
#include "common/Utf8Path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace kp {

namespace {

// Bytes the file holds already: appending goes on from there.
uint64_t SizeOf(std::FILE* file) {
    // Seeks explicitly, because the starting position of a stream opened for appending depends on
    // the C library.
    if (std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long at = std::ftell(file);
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

} // namespace

ReportTrace::~ReportTrace() {
    Close();
}

ReportTrace::OpenResult ReportTrace::Open(const std::string& path) {
    FileIo result = FileIo::Ok;
    // Opened before the lock is taken and before the old file is closed, so a refused path leaves
    // a running trace as it was.
    std::FILE* file = OpenRegularFileToAppend(path, result);
    if (!file)
        return result == FileIo::NotAFile ? OpenResult::NotAFile : OpenResult::CannotOpen;
    std::lock_guard lock(m_mutex);
    if (m_file) {
        std::fclose(m_file);
    }
    m_file = file;
    m_path = path;
    m_size = SizeOf(file);
    m_start = std::chrono::steady_clock::now();
    return OpenResult::Opened;
}

void ReportTrace::RotateLocked() {
    // Closed before the shift, since Windows does not rename a file that is still open this way.
    // The clock is not restarted, so times run on from one file to the next.
    std::fclose(m_file);
    m_file = nullptr;
    ShiftNumberedFiles(m_path, m_limits.files);
    // Whatever now stands at the path is refused as at the start; the trace then ends.
    FileIo result = FileIo::Ok;
    m_file = OpenRegularFileToAppend(m_path, result);
    m_size = m_file ? SizeOf(m_file) : 0;
}

void ReportTrace::Close() {
    std::lock_guard lock(m_mutex);
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool ReportTrace::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_file != nullptr;
}

std::string ReportTrace::FormatLine(std::chrono::microseconds sinceStart, std::string_view board,
                                    Direction direction, const uint8_t report[kReportSize],
                                    int payload) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    // A negative remainder would put a minus sign inside the fraction: -5 would print as
    // "0.-00005".
    const long long micros = sinceStart.count() < 0 ? 0 : sinceStart.count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%06lld", micros / 1000000, micros % 1000000);

    std::string line(seconds);
    line.reserve(line.size() + board.size() + 2 * kReportSize + 8);
    line += ' ';
    line += board;
    line += direction == Direction::Out ? " out " : " in ";
    // The 1 is the report id byte. Payload 10 shows 11 bytes as 22 digits and then " short 10";
    // payload 64 shows all 65 with no suffix.
    const int shown = 1 + std::clamp(payload, 0, kPayloadSize);
    for (int i = 0; i < shown; ++i) {
        line += kHexDigits[report[i] >> 4];
        line += kHexDigits[report[i] & 0x0f];
    }
    if (shown < kReportSize) {
        line += " short ";
        line += std::to_string(shown - 1);
    }
    return line;
}

void ReportTrace::Record(std::string_view board, Direction direction,
                         const uint8_t report[kReportSize], int payload) {
    std::lock_guard lock(m_mutex);
    if (!m_file) {
        return;
    }
    // Taken under the lock, so the times in the file never go backwards.
    const auto now = std::chrono::steady_clock::now();
    std::string line =
        FormatLine(std::chrono::duration_cast<std::chrono::microseconds>(now - m_start), board,
                   direction, report, payload);
    line += '\n';
    // With a limit of 1000, a size of 900 and a line of 140, 1040 is too much and the file
    // rotates. An empty file takes a line of any length, as rotating it would gain nothing.
    if (m_size > 0 && m_size + line.size() > m_limits.fileBytes) {
        RotateLocked();
        // A full file that could not be moved aside ends the trace rather than its bound.
        if (m_file && m_size > 0 && m_size + line.size() > m_limits.fileBytes) {
            std::fclose(m_file);
            m_file = nullptr;
        }
        if (!m_file)
            return;
    }
    // Cleared so that the reason given below cannot be left over from an earlier call.
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), m_file) == line.size() &&
                         std::fflush(m_file) == 0;
    m_size += line.size();
    if (written || m_failed)
        return;
    m_failed = true;
    std::clearerr(m_file);
    const std::string why = errno != 0 ? std::strerror(errno) : "write failed";
    if (m_failureListener)
        m_failureListener(why);
}

void ReportTrace::SetFailureListener(std::function<void(const std::string& why)> listener) {
    std::lock_guard lock(m_mutex);
    m_failureListener = std::move(listener);
}

bool ReportTrace::Failed() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

} // namespace kp
