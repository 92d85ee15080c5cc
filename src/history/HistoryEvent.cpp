/*
 * Gives event kinds their stored names, reads the clock in UTC and builds the JSON text of an
 * event's data. Each Add writes its key through Key and then one value, so the text stays an
 * object that lacks only its closing brace, which Str adds to a copy.
 */
#include "history/HistoryEvent.h"

#include "common/Text.h"

#include <chrono>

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
    // Reached only by a number cast to EventKind that matches no enumerator.
    return "unknown";
}

int64_t UtcNowMs() {
    using namespace std::chrono;
    // The system clock can be set back, so a later event may carry an earlier time.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void JsonObject::Key(std::string_view key) {
    // The text starts as one brace, so a length of 1 means no member yet and no comma. Keys are
    // not compared: adding one twice writes it twice.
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

JsonObject& JsonObject::Add(std::string_view key, int64_t number) {
    Key(key);
    m_text += JsonNumber(number);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, double number) {
    Key(key);
    m_text += JsonNumber(number);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
    Key(key);
    m_text += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
    Key(key);
    // Goes in unescaped and unchecked; an empty json would leave the key without a value and spoil
    // the whole object.
    m_text.append(json);
    return *this;
}

} // namespace kp
