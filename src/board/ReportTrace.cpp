#include "board/ReportTrace.h"
#include "common/FileIo.h"

#include <algorithm>
#include <string>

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
                                    Direction direction, const uint8_t report[kReportSize],
                                    int payload) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    const long long micros = sinceStart.count() < 0 ? 0 : sinceStart.count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%06lld", micros / 1000000, micros % 1000000);

    std::string line(seconds);
    line.reserve(line.size() + board.size() + 2 * kReportSize + 8);
    line += ' ';
    line += board;
    line += direction == Direction::Out ? " out " : " in ";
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
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
}

} // namespace kp
