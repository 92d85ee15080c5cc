#include "board/ReportTrace.h"
#include "common/FileIo.h"

#include <cerrno>
#include <cstring>

namespace kp {

ReportTrace::~ReportTrace() {
    Close();
}

bool ReportTrace::Open(const std::string& path) {
    std::FILE* file = OpenFile(path, "a");
    if (!file) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (m_file) {
        std::fclose(m_file);
    }
    m_file = file;
    m_start = std::chrono::steady_clock::now();
    return true;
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
                                    Direction direction, const uint8_t report[kReportSize]) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    const long long micros = sinceStart.count() < 0 ? 0 : sinceStart.count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%06lld", micros / 1000000, micros % 1000000);

    std::string line(seconds);
    line.reserve(line.size() + board.size() + 2 * kReportSize + 8);
    line += ' ';
    line += board;
    line += direction == Direction::Out ? " out " : " in ";
    for (int i = 0; i < kReportSize; ++i) {
        line += kHexDigits[report[i] >> 4];
        line += kHexDigits[report[i] & 0x0f];
    }
    return line;
}

void ReportTrace::Record(std::string_view board, Direction direction,
                         const uint8_t report[kReportSize]) {
    std::lock_guard lock(m_mutex);
    if (!m_file) {
        return;
    }
    // Taken under the lock, so the times in the file never go backwards.
    const auto now = std::chrono::steady_clock::now();
    std::string line =
        FormatLine(std::chrono::duration_cast<std::chrono::microseconds>(now - m_start), board,
                   direction, report);
    line += '\n';
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), m_file) == line.size() &&
                         std::fflush(m_file) == 0;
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
