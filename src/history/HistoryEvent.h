#pragma once

#include "common/Text.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kp {

// What an event is about. The names are stored as they are (column `kind`) and are what the
// reading commands filter on; never rename one.
enum class EventKind : uint8_t {
    BoardAttached,
    BoardDetached,
    Verdict,     // a shown page's verdict changed
    VerdictFlap, // a page that changed too often, summarised
    FpcCycle,    // automatic clear of the marks
    SetupLoaded,
    SetupSaved,
    SetupImported,
    BaselineChanged,
    SettingsWritten,
    DeviceTypeChosen,
    MarksCleared, // by the operator
    Trend,
    EventsLost, // the queue overflowed; data.count says by how many
    StationStarted,
    StationStopped, // data.why: normal, signal, session_end
    BoardFlap,      // a board attached and detached too often, summarised
    UnitStarted,    // a serial on a page: a unit record opens (history/UnitRecord.h)
    UnitResult,     // its decision, with everything the start said
};
inline constexpr EventKind kLastEventKind = EventKind::UnitResult;

std::string_view EventKindName(EventKind kind);

// One event as its producer hands it over. The recorder adds the station name, the program
// version and the per-station sequence number when it stores it.
struct HistoryEvent {
    int64_t timeMs = 0; // UTC, milliseconds since 1970-01-01
    EventKind kind = EventKind::BoardAttached;
    int page = -1;       // -1: not about one page
    std::string verdict; // "PASS" / "FAIL" / "LOAD" for verdict events, else empty
    std::string data;    // one JSON object with the kind's own fields
};

int64_t UtcNowMs();

// Builds the JSON object of an event's data. Text values are escaped; bytes that are not
// UTF-8 (8-bit board texts) are kept readable as the four characters \xNN.
class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view text);
    JsonObject& Add(std::string_view key, const char* text) {
        return Add(key, std::string_view(text));
    }
    JsonObject& Add(std::string_view key, int64_t number);
    JsonObject& Add(std::string_view key, int number) {
        return Add(key, static_cast<int64_t>(number));
    }
    JsonObject& Add(std::string_view key, double number);
    JsonObject& Add(std::string_view key, bool value);
    // json must already be a JSON value (object, array).
    JsonObject& AddRaw(std::string_view key, std::string_view json);
    std::string Str() const { return m_text + "}"; }

private:
    void Key(std::string_view key);
    std::string m_text = "{";
};

} // namespace kp
