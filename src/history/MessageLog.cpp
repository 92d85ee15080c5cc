#include "history/MessageLog.h"

#include "common/Text.h"
#include "common/Utf8Path.h"
#include "history/HistoryEvent.h"
#include "history/HistoryPlatform.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace kp {

namespace {

std::string UtcStamp(int64_t ms) {
    const std::tm utc = UtcTime(static_cast<std::time_t>(ms / 1000));
    char stamp[40];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(stamp + n, sizeof stamp - n, ".%03dZ", static_cast<int>(ms % 1000));
    return stamp;
}

} // namespace

MessageLog::MessageLog(std::string path, Limits limits)
    : m_path(std::move(path)), m_limits(limits) {}

void MessageLog::Rotate() {
    ShiftNumberedFiles(m_path, m_limits.files);
}

bool MessageLog::Append(std::string_view source, std::string_view text) {
    if (m_path.empty())
        return true;
    // Cut before escaping: a cut escape would read as text of its own.
    std::string body = EscapeForLine(text.substr(0, m_limits.textBytes));
    if (text.size() > m_limits.textBytes)
        body += " ... (" + std::to_string(text.size() - m_limits.textBytes) + " bytes more)";
    const std::string line = UtcStamp(UtcNowMs()) + " " + EscapeForLine(source) + " " + body + "\n";

    std::lock_guard<std::mutex> lock(m_mutex);
    std::string why;
    // The log folder is the program's own: one that another user owns or may write to is
    // refused (its files could be swapped or links planted), one open to reading is narrowed.
    if (const size_t cut = m_path.find_last_of("/\\"); cut != std::string::npos && cut > 0) {
        const std::string folder = m_path.substr(0, cut);
        if (MakePrivateFolders(folder, why) && (why = CheckOwnFolder(folder)).empty())
            KeepPrivate(folder);
    }
    if (why.empty()) {
        const uint64_t size = OwnFileSize(m_path);
        if (size > 0 && size + line.size() > m_limits.fileBytes)
            Rotate();
        if (AppendToOwnFile(m_path, line, why)) {
            m_refusal.clear();
            return true;
        }
    }
    // Told once per cause, on standard error, where every message went already.
    if (why != m_refusal) {
        m_refusal = why;
        std::fprintf(stderr, "message log: %s; messages are not kept in it\n",
                     EscapeForLine(why).c_str());
        std::fflush(stderr);
    }
    return false;
}

std::string MessageLog::Refusal() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refusal;
}

std::string DefaultLogPath(const std::string& program) {
    const std::string folder = ProgramDataFolder();
    return folder.empty() ? folder : folder + "/log/" + program + ".log";
}

} // namespace kp
