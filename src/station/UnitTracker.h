#pragma once

#include "grid/GridModel.h"
#include "history/UnitRecord.h"
#include "line/LineMap.h"
#include "pages/TestPage.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kp {

class EventSink;

struct UnitOptions {
    std::string part;
    std::string operatorName;
    std::string serialPattern; // ECMAScript; empty: any serial
    std::string program;       // "kelvaneplus" or "kelvaneplus-cli"
    // Typed (or scanned) into the serial field, it aborts every open record.
    std::string cancelCode = "*CANCEL*";
    // The longest stretch of unanswered reads a record's page may have and still be judged:
    // one missed report is noise, a second of them is a unit nobody measured.
    int64_t unansweredLimitMs = 1000;
};

// What the history already holds for this station: the records each serial has (its next one
// is the next attempt), and the records a run left open without deciding them.
struct UnitHistory {
    std::unordered_map<std::string, int> records;
    std::vector<UnitRecord> open;
};

enum class SerialRefusal : uint8_t {
    None,
    Empty,
    TooLong,      // more than kMaxUnitText bytes
    BadCharacter, // not UTF-8, a control or steering character
    NoMatch,      // not the serial pattern
    OnOtherPage,  // a page of this batch has it already (otherPage)
    NoFreePage,   // every shown page has a serial
    NoBoard,      // no board is shown: there is no socket to give it to
    NotUnitMode,
};

struct SerialAssignment {
    SerialRefusal refusal = SerialRefusal::None;
    int page = -1;      // where the serial went
    int attempt = 0;
    int otherPage = -1; // OnOtherPage: the page that has it
    bool cancelled = false; // the cancel code: the open records were aborted
    int ended = 0;          // records the empty code (completion) or the cancel code ended
};

enum class UnitPageState : uint8_t { NoSerial = 0, Testing = 1, Held = 2 };

// One page as the window shows it: the serial under test, or the last record's result held
// until the page's next serial.
struct UnitPageView {
    UnitPageState state = UnitPageState::NoSerial;
    std::string serial;
    int attempt = 0;
    UnitOutcome held = UnitOutcome::None;
    std::vector<int> failing;
    std::vector<int> neverMarked;
    std::string error;
};

struct UnitsView {
    bool enabled = false;
    std::vector<UnitPageView> pages; // the shown pages, in page order
    uint32_t batches = 0;
    std::string part;
    std::string operatorName;
    std::string cancelCode;
};

// What the unit tracker needs to know of the station at a serial or a decision; the station
// fills it under its acquisition lock.
struct UnitContext {
    int columns = 0;
    int rows = 0;
    bool fpc = false;
    std::string board; // "single", "quad", "" (none shown)
    std::string deviceId;
    std::string firmware;
};

// The shape and FPC switch a judged step carries; enough for Step.
inline UnitContext UnitContextOf(const GridEvaluation& verdict) {
    UnitContext context;
    context.columns = verdict.columns;
    context.rows = verdict.rows;
    context.fpc = verdict.fpcTest != 0;
    return context;
}

// Unit mode: every shown page is a socket; a serial opens a record on the next page without
// one, and a decision (completion, FPC cycle, a line client, a cancel, a pulled board, a stop)
// ends it with an outcome that stays held for the page until its next serial. The acquisition
// step calls Step once per judged sample and Read for each page read; everything runs under the
// station's acquisition lock except View and SetListener, which take the tracker's own.
class UnitTracker {
public:
    // sink: where unit_started and unit_result go (nullptr: nowhere). The records prior.open
    // lists are recorded at once as interrupted (ABORTED).
    UnitTracker(EventSink* sink, UnitOptions options, UnitHistory prior, int64_t nowMs);
    UnitTracker(const UnitTracker&) = delete;
    UnitTracker& operator=(const UnitTracker&) = delete;

    // The field's code: a serial, the empty code (completes every open record) or the cancel
    // code (aborts them).
    SerialAssignment Enter(const std::string& code, const UnitContext& context,
                           const TestPageTable& pages, int64_t nowMs);
    // Ends every open record with why; returns how many.
    int Complete(UnitEnd why, const UnitContext& context, const TestPageTable& pages,
                 int64_t nowMs);

    // A read of page: answered or not.
    void Read(int page, bool answered) {
        if (page >= 0 && page < kPageCount)
            m_pages[static_cast<size_t>(page)].lastReadAnswered = answered;
    }
    // One judged sample; the FPC cycle in it (FPC test on) completes every open record as PASS.
    // Cheap while no record ends: the open pages' channel figures only.
    void Step(const GridEvaluation& verdict, const UnitContext& context, const TestPageTable& pages,
              int64_t nowMs);

    // The last set-up file loaded; its part number counts where --part gave none.
    void SetSetup(std::string path, std::string sha256, std::string part);

    // Any thread.
    UnitsView View() const;
    // Called (any thread, outside every lock of the tracker) after each change of the view.
    void SetListener(std::function<void()> listener);
    // For the line registers; read under the acquisition lock.
    const LineUnits& Line() const { return m_line; }
    int OpenRecords() const { return m_openCount; }

private:
    struct Page {
        UnitPageState state = UnitPageState::NoSerial;
        UnitRecord record;
        // The record's figures so far.
        std::array<int32_t, kChannels> min{};
        std::array<int32_t, kChannels> max{};
        std::array<int32_t, kChannels> lastValue{};
        uint32_t everFailed = 0;
        uint32_t marked = 0;
        uint32_t lastFailing = 0;
        uint32_t lastMarks = 0;
        bool sampled = false;       // a judged sample during the record
        bool lastJudged = false;    // the latest sample judged a channel (not LOAD)
        bool lastReadAnswered = true;
        int64_t unansweredSinceMs = 0; // 0: the last read was answered
        int64_t longestUnansweredMs = 0;
        bool unanswered = false; // some read of the record went unanswered
        UnitOutcome held = UnitOutcome::None;
        std::vector<int> heldFailing;
        std::vector<int> heldNeverMarked;
        std::string heldError;
    };

    SerialRefusal Check(const std::string& serial, int& otherPage) const;
    void Open(int page, const std::string& serial, const UnitContext& context, int64_t nowMs);
    void End(int page, UnitEnd why, const UnitContext& context, const TestPageTable& pages,
             int64_t nowMs);
    void Decide(Page& p, UnitEnd why, const UnitContext& context, const TestPage& page) const;
    void RecordInterrupted(UnitRecord record, int64_t nowMs);
    void Publish(int shownPages);
    void Notify();
    static int ShownPages(const UnitContext& context);

    EventSink* m_sink;
    UnitOptions m_options;
    std::unordered_map<std::string, int> m_records; // serial -> records so far
    std::array<Page, kPageCount> m_pages{};
    int m_openCount = 0;
    std::string m_setupPath;
    std::string m_setupSha256;
    std::string m_setupPart;
    int m_publishedPages = -1;
    LineUnits m_line{};
    uint32_t m_batches = 0;
    bool m_hasPattern = false;
    struct Pattern;
    std::shared_ptr<const Pattern> m_pattern;

    mutable std::mutex m_viewMutex;
    UnitsView m_view;
    std::function<void()> m_listener;
};

} // namespace kp
