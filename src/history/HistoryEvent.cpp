#include "history/HistoryEvent.h"

#include "history/Utf8Text.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace kp {

std::string_view EventKindName(EventKind kind) {
    switch (kind) {
    case EventKind::BoardAttached:
        return "board_attached";
    case EventKind::BoardDetached:
        return "board_detached";
    case EventKind::Verdict:
        return "verdict";
    case EventKind::VerdictFlap:
        return "verdict_flap";
    case EventKind::FpcCycle:
        return "fpc_cycle";
    case EventKind::SetupLoaded:
        return "setup_loaded";
    case EventKind::SetupSaved:
        return "setup_saved";
    case EventKind::SetupImported:
        return "setup_imported";
    case EventKind::BaselineChanged:
        return "baseline_changed";
    case EventKind::SettingsWritten:
        return "settings_written";
    case EventKind::DeviceTypeChosen:
        return "device_type_chosen";
    case EventKind::MarksCleared:
        return "marks_cleared";
    case EventKind::Trend:
        return "trend";
    case EventKind::EventsLost:
        return "events_lost";
    case EventKind::StationStarted:
        return "station_started";
    case EventKind::StationStopped:
        return "station_stopped";
    case EventKind::BoardFlap:
        return "board_flap";
    case EventKind::UnitStarted:
        return "unit_started";
    case EventKind::UnitResult:
        return "unit_result";
    }
    return "unknown";
}

int64_t UtcNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    char buf[8];
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == 0) {
            // PostgreSQL's jsonb refuses \u0000: kept readable like other stray bytes.
            out += "\\\\x00";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c >= 0x80) {
            char32_t codePoint = 0;
            if (const size_t n = Utf8SequenceAt(text, i, codePoint)) {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
            std::snprintf(buf, sizeof buf, "\\\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

void JsonObject::Key(std::string_view key) {
    if (m_text.size() > 1)
        m_text += ',';
    m_text += JsonString(key);
    m_text += ':';
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view text) {
    Key(key);
    m_text += JsonString(text);
    return *this;
}

// Numbers in JSON are the same whatever the process's locale: std::to_chars never takes a
// decimal comma or digit grouping from it.
JsonObject& JsonObject::Add(std::string_view key, int64_t number) {
    Key(key);
    m_text += JsonNumber(number);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, double number) {
    Key(key);
    if (!std::isfinite(number)) {
        m_text += "null";
    } else {
        char buf[32];
        const auto end =
            std::to_chars(buf, buf + sizeof buf, number, std::chars_format::general, 6);
        m_text.append(buf, end.ptr);
    }
    return *this;
}

std::string JsonNumber(int64_t number) {
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, number).ptr);
}

std::string JsonNumber(double number) {
    if (!std::isfinite(number))
        return "null";
    char buf[32];
    return std::string(
        buf, std::to_chars(buf, buf + sizeof buf, number, std::chars_format::general, 15).ptr);
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
    Key(key);
    m_text += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
    Key(key);
    m_text.append(json);
    return *this;
}

} // namespace kp
