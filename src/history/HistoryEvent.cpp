#include "history/HistoryEvent.h"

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
    }
    return "unknown";
}

int64_t UtcNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

// Length of the valid UTF-8 sequence starting at text[i], 0 when it is not one.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    size_t n = 0;
    uint32_t low = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        low = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        low = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        low = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size())
        return 0;
    uint32_t cp = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < low || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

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
            if (const size_t n = Utf8Length(text, i)) {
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
