#include "settings/SettingsHistory.h"

#include "history/EventSink.h"
#include "history/Sha256.h"
#include "settings/PrivateProfile.h"

#include <filesystem>
#include <system_error>

namespace kp {

namespace {

void Send(EventSink& sink, EventKind kind, int page, std::string data) {
    HistoryEvent event;
    event.timeMs = UtcNowMs();
    event.kind = kind;
    event.page = page;
    event.data = std::move(data);
    sink.Record(std::move(event));
}

// Holds a JSON array under construction. It starts with the opening bracket and is never closed
// here, so whoever uses json must append the closing one.
struct ChangeList {
    std::string json = "[";
    template <class T> void Compare(const std::string& field, T before, T after) {
        if (before == after)
            return;
        // A length above 1 means an entry already follows the bracket, so the comma goes between
        // entries and not before the first.
        if (json.size() > 1)
            json += ',';
        // Both values are widened to int64_t, so mask bytes and 32-bit settings are added as the
        // same numeric type.
        json += JsonObject()
                    .Add("field", field)
                    .Add("old", static_cast<int64_t>(before))
                    .Add("new", static_cast<int64_t>(after))
                    .Str();
    }
    // Each differing channel becomes its own entry, with the index in the field name: a change in
    // channel 3 of the references is listed as ref[3].
    template <class A> void CompareChannels(const char* name, const A& before, const A& after) {
        for (size_t ch = 0; ch < before.size(); ++ch)
            Compare(std::string(name) + "[" + std::to_string(ch) + "]", before[ch], after[ch]);
    }
};

} // namespace

std::string SetupPathAsRecorded(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.string();
}

void RecordSetupFile(EventSink* sink, EventKind kind, const std::string& path, int columns,
                     int rows, int pages, const std::vector<HeldDifferently>& held) {
    if (sink == nullptr)
        return;
    JsonObject data;
    data.Add("path", SetupPathAsRecorded(path))
        .Add("sha256", Sha256OfFile(path, kMaxProfileFileBytes));
    if (columns >= 0 && rows >= 0)
        data.Add("cols", columns).Add("rows", rows);
    data.Add("pages", pages);
    if (!held.empty()) {
        std::string list = "[";
        for (const HeldDifferently& h : held) {
            if (list.size() > 1)
                list += ',';
            list += JsonObject()
                        .Add("page", h.page)
                        .Add("section", h.section)
                        .Add("key", h.key)
                        .Add("value", static_cast<int64_t>(h.value))
                        .Add("held", static_cast<int64_t>(h.held))
                        .Str();
        }
        data.AddRaw("held_differently", list + "]");
    }
    Send(*sink, kind, -1, data.Str());
}

void RecordSettingsWritten(EventSink* sink, const char* board, int page, int boardPage) {
    if (sink == nullptr)
        return;
    JsonObject data;
    data.Add("board", board);
    if (boardPage >= 0)
        data.Add("board_page", boardPage);
    Send(*sink, EventKind::SettingsWritten, page, data.Str());
}

void RecordBaselineChange(EventSink* sink, int page, const TestPage& before, const TestPage& after,
                          const char* by) {
    if (sink == nullptr)
        return;
    ChangeList changes;
    changes.CompareChannels("ref", before.refData, after.refData);
    changes.CompareChannels("high", before.thresholdHigh, after.thresholdHigh);
    changes.CompareChannels("low", before.thresholdLow, after.thresholdLow);
    changes.CompareChannels("mask", before.mask, after.mask);
    changes.Compare("range_max", before.rangeMax, after.rangeMax);
    changes.Compare("range_min", before.rangeMin, after.rangeMin);
    changes.Compare("offset_upper", before.offsetUpper, after.offsetUpper);
    changes.Compare("offset_lower", before.offsetLower, after.offsetLower);
    JsonObject data;
    data.AddRaw("changes", changes.json + "]");
    if (by != nullptr)
        data.Add("by", by);
    Send(*sink, EventKind::BaselineChanged, page, data.Str());
}

} // namespace kp
