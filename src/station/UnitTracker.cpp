/*
 * Keeps one test record per socket page, from the serial that opens it to the outcome that ends
 * it. Enter checks a code and opens a record on the first shown page not under test; Step then
 * gathers answer gaps, extremes, failures and marks, and Complete has End and Decide turn them
 * into a result. Starts and results go to the sink, while Publish copies the state into the line
 * registers and the view before Notify calls the listener. Only the view and the listener have a
 * mutex here, so callers must serialise everything else.
 */
#include "station/UnitTracker.h"

#include "history/EventSink.h"
#include "station/SerialPattern.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>

namespace kp {

namespace {

// A record's identity: 128 random bits, so that two stations (or two runs) never share one.
std::string NewUnitId() {
    std::random_device random;
    std::string id;
    char buf[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(random()));
        id += buf;
    }
    return id;
}

// A scanner may send spaces around its code; they are no part of the serial.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

uint16_t LineOutcome(UnitOutcome outcome) {
    switch (outcome) {
    case UnitOutcome::None:
        return 0;
    case UnitOutcome::Pass:
        return 1;
    case UnitOutcome::Fail:
        return 2;
    case UnitOutcome::Error:
        return 3;
    case UnitOutcome::Aborted:
        return 4;
    }
    return 0;
}

bool EndsBatch(UnitEnd why) {
    return why == UnitEnd::Completed || why == UnitEnd::FpcCycle || why == UnitEnd::Line;
}

std::vector<int> Channels(uint32_t bits) {
    std::vector<int> out;
    for (int ch = 0; ch < kChannels; ++ch)
        if (bits & (1u << ch))
            out.push_back(ch);
    return out;
}

} // namespace

UnitTracker::UnitTracker(EventSink* sink, UnitOptions options, UnitHistory prior, int64_t nowMs)
    : m_sink(sink), m_options(std::move(options)), m_records(std::move(prior.records)) {
    if (!m_options.serialPattern.empty()) {
        // The pattern was checked when the command line was read; one that still fails to
        // compile refuses every serial rather than letting any through.
        std::string error;
        m_pattern = SerialPattern::Compile(m_options.serialPattern, error);
        m_hasPattern = true;
    }
    // The initializer moved only prior.records, so prior.open is still whole here. These records
    // go straight to the sink and take no page.
    for (UnitRecord& record : prior.open)
        RecordInterrupted(std::move(record), nowMs);
    std::lock_guard lock(m_viewMutex);
    m_view.enabled = true;
    m_view.part = m_options.part;
    m_view.operatorName = m_options.operatorName;
    m_view.cancelCode = m_options.cancelCode;
}

int UnitTracker::ShownPages(const UnitContext& context) {
    return std::clamp(context.columns * context.rows, 0, kPageCount);
}

// otherPage is written only with OnOtherPage. A serial on a Held page passes, so a unit can be
// tested again as its next attempt.
SerialRefusal UnitTracker::Check(const std::string& serial, int& otherPage) const {
    if (serial.empty())
        return SerialRefusal::Empty;
    if (serial.size() > kMaxUnitText)
        return SerialRefusal::TooLong;
    if (!IsUnitText(serial))
        return SerialRefusal::BadCharacter;
    if (m_hasPattern && (!m_pattern || !m_pattern->Matches(serial)))
        return SerialRefusal::NoMatch;
    // All pages are searched, not just the shown ones: a record stays open on a page that a
    // smaller grid hides.
    for (int page = 0; page < kPageCount; ++page) {
        const Page& p = m_pages[static_cast<size_t>(page)];
        if (p.state == UnitPageState::Testing && p.record.serial == serial) {
            otherPage = page;
            return SerialRefusal::OnOtherPage;
        }
    }
    return SerialRefusal::None;
}

SerialAssignment UnitTracker::Enter(const std::string& code, const UnitContext& context,
                                    const TestPageTable& pages, int64_t nowMs) {
    SerialAssignment out;
    const std::string serial = Trimmed(code);
    if (serial.empty()) {
        out.ended = Complete(UnitEnd::Completed, context, pages, nowMs);
        return out;
    }
    // The cancel code is compared before Check, so it works even where the serial pattern would
    // refuse it.
    if (serial == m_options.cancelCode) {
        out.cancelled = true;
        out.ended = Complete(UnitEnd::Cancelled, context, pages, nowMs);
        return out;
    }
    out.refusal = Check(serial, out.otherPage);
    if (out.refusal != SerialRefusal::None)
        return out;
    if (context.board.empty()) {
        out.refusal = SerialRefusal::NoBoard;
        return out;
    }
    const int shown = ShownPages(context);
    // A Held page counts as free, so after a completed batch the next serial goes to page 0 again
    // and replaces the result shown there.
    for (int page = 0; page < shown; ++page)
        if (m_pages[static_cast<size_t>(page)].state != UnitPageState::Testing) {
            Open(page, serial, context, nowMs);
            out.page = page;
            out.attempt = m_pages[static_cast<size_t>(page)].record.attempt;
            Publish(shown);
            Notify();
            return out;
        }
    out.refusal = SerialRefusal::NoFreePage;
    return out;
}

void UnitTracker::Open(int page, const std::string& serial, const UnitContext& context,
                       int64_t nowMs) {
    Page& p = m_pages[static_cast<size_t>(page)];
    // Clears the last record's figures and held result. lastReadAnswered starts true, so a silence
    // before the serial is not charged to this unit.
    p = Page{};
    p.state = UnitPageState::Testing;
    UnitRecord& r = p.record;
    r.unit = NewUnitId();
    r.serial = serial;
    r.part = m_options.part.empty() ? m_setupPart : m_options.part;
    // A serial not yet in the map starts from 0 and becomes attempt 1; one with two records
    // becomes attempt 3.
    r.attempt = ++m_records[serial];
    r.operatorName = m_options.operatorName;
    r.program = m_options.program;
    r.page = page;
    r.row = context.columns > 0 ? page / context.columns : 0;
    r.column = context.columns > 0 ? page % context.columns : 0;
    r.board = context.board;
    r.deviceId = context.deviceId;
    r.firmware = context.firmware;
    r.setupPath = m_setupPath;
    r.setupSha256 = m_setupSha256;
    r.fpc = context.fpc;
    r.startMs = nowMs;
    // A min above its max means no judged value yet. The first one replaces both, and Decide
    // leaves out the extremes of a channel still in this state.
    p.min.fill(INT32_MAX);
    p.max.fill(INT32_MIN);
    // m_openCount must equal the number of Testing pages, since Step skips its page work at 0; End
    // takes one off again.
    ++m_openCount;
    if (m_sink)
        m_sink->Record(HistoryEvent{nowMs, EventKind::UnitStarted, page, {}, UnitStartedJson(r)});
}

void UnitTracker::Step(const GridEvaluation& verdict, const UnitContext& context,
                       const TestPageTable& pages, int64_t nowMs) {
    const int shown = std::min(ShownPages(context), GridEvaluation::kMaxCells);
    if (shown != m_publishedPages) { // another shape: the window shows other sockets
        Publish(shown);
        Notify();
    }
    if (m_openCount == 0)
        return;
    for (int page = 0; page < shown; ++page) {
        Page& p = m_pages[static_cast<size_t>(page)];
        if (p.state != UnitPageState::Testing)
            continue;
        // Gaps are timed from step to step, not at Read. Unanswered steps at 1000, 1400 and 2100
        // ms give a longest gap of 1100 ms, over the default limit of 1000. An answered step ends
        // the gap but keeps the longest.
        if (!p.lastReadAnswered) {
            p.unanswered = true;
            if (p.unansweredSinceMs == 0)
                p.unansweredSinceMs = nowMs;
            p.longestUnansweredMs =
                std::max(p.longestUnansweredMs, nowMs - p.unansweredSinceMs);
        } else {
            p.unansweredSinceMs = 0;
        }
        const auto index = static_cast<size_t>(page);
        // Such a page adds no figures, and with lastJudged false Decide treats its channels as
        // untested if the record ends now.
        if (verdict.awaitingSample[index] || verdict.results[index] == CellLoad) {
            p.lastJudged = false;
            continue;
        }
        p.lastJudged = true;
        p.sampled = true;
        const TestPage& tp = pages[page];
        for (size_t ch = 0; ch < kChannels; ++ch) {
            if (tp.mask[ch] != MaskOn)
                continue;
            p.min[ch] = std::min(p.min[ch], tp.liveValue[ch]);
            p.max[ch] = std::max(p.max[ch], tp.liveValue[ch]);
        }
        p.everFailed |= verdict.failingChannels[index];
        p.marked |= verdict.passMarks[index];
    }
    // The automatic clear happens only once every judged channel of every shown page carries
    // its mark and none fails: with the FPC test on, that is every unit's pass.
    if (verdict.marksCleared && verdict.fpcTest != 0)
        Complete(UnitEnd::FpcCycle, context, pages, nowMs);
}

int UnitTracker::Complete(UnitEnd why, const UnitContext& context, const TestPageTable& pages,
                          int64_t nowMs) {
    int ended = 0;
    for (int page = 0; page < kPageCount; ++page)
        if (m_pages[static_cast<size_t>(page)].state == UnitPageState::Testing) {
            End(page, why, context, pages, nowMs);
            ++ended;
        }
    // Counts one batch however many records ended; an empty code with nothing open adds none.
    if (ended > 0 && EndsBatch(why))
        ++m_batches;
    // The register holds the low 16 bits only: after 65535 it goes on at 0, while the view keeps
    // the full count.
    m_line.batches = static_cast<uint16_t>(m_batches);
    // A board that comes shows its pages: news for the window even when no record ended.
    const bool reshaped = ShownPages(context) != m_publishedPages;
    Publish(ShownPages(context));
    if (ended > 0 || reshaped)
        Notify();
    return ended;
}

// Takes the current values and limits from the page and the figures so far from p, then lets why
// choose the rule. Failing channels are listed for every kind of end, aborted ones included.
void UnitTracker::Decide(Page& p, UnitEnd why, const UnitContext& context,
                         const TestPage& page) const {
    UnitRecord& r = p.record;
    r.why = why;
    r.fpcAtEnd = context.fpc;
    uint32_t tested = 0;
    uint32_t failing = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        const auto i = static_cast<size_t>(ch);
        const uint32_t bit = 1u << ch;
        UnitChannel& c = r.channels[i];
        c = UnitChannel{};
        c.low = page.thresholdLow[i];
        c.high = page.thresholdHigh[i];
        if (p.sampled) {
            c.value = page.liveValue[i];
            if (p.min[i] <= p.max[i]) {
                c.min = p.min[i];
                c.max = p.max[i];
            }
        }
        // This also guards the value read below: tested implies sampled, and only a sampled record
        // has a value.
        c.tested = p.sampled && p.lastJudged && page.mask[i] == MaskOn;
        c.marked = (p.marked & bit) != 0;
        c.everFailed = (p.everFailed & bit) != 0;
        if (!c.tested) {
            c.outcome = ChannelOutcome::NotTested;
            continue;
        }
        tested |= bit;
        // Both limits belong to the range: with 10 to 20, the values 10 and 20 pass and 21 fails.
        const bool inside = c.low <= *c.value && *c.value <= c.high;
        c.outcome = inside ? ChannelOutcome::Pass : ChannelOutcome::Fail;
        if (!inside) {
            failing |= bit;
            // Keeps the flag in step with the failure found just now. It does not decide the
            // outcome: a channel that failed earlier but is inside its limits now passes.
            c.everFailed = true;
        }
    }
    r.failing = Channels(failing);
    r.neverMarked.clear();
    r.error.clear();
    switch (why) {
    case UnitEnd::Cancelled:
    case UnitEnd::Stopped:
    case UnitEnd::Interrupted:
        r.outcome = UnitOutcome::Aborted;
        return;
    case UnitEnd::BoardLost:
        r.outcome = UnitOutcome::Error;
        r.error = "board_lost";
        return;
    case UnitEnd::FpcCycle:
        // Every mark was there; a channel outside its limits now is still no pass.
        r.outcome = failing == 0 ? UnitOutcome::Pass : UnitOutcome::Fail;
        return;
    case UnitEnd::Completed:
    case UnitEnd::Line:
        break;
    }
    // A long silence outranks pass and fail. The unanswered flag matters with a limit of 0, which
    // a record without a gap would otherwise meet.
    if (p.unanswered && p.longestUnansweredMs >= m_options.unansweredLimitMs) {
        r.outcome = UnitOutcome::Error;
        r.error = "unanswered";
        return;
    }
    if (tested == 0) {
        r.outcome = UnitOutcome::Error;
        r.error = "not_tested";
        return;
    }
    // Marks count only with the FPC test on. Tested 0b111 and marked 0b101 leave channel 1, which
    // is enough to fail the unit.
    if (context.fpc)
        r.neverMarked = Channels(tested & ~p.marked);
    r.outcome = failing == 0 && r.neverMarked.empty() ? UnitOutcome::Pass : UnitOutcome::Fail;
}

void UnitTracker::End(int page, UnitEnd why, const UnitContext& context,
                      const TestPageTable& pages, int64_t nowMs) {
    Page& p = m_pages[static_cast<size_t>(page)];
    Decide(p, why, context, pages[page]);
    // A clock set back must not end a record before its start.
    p.record.endMs = std::max(nowMs, p.record.startMs);
    p.state = UnitPageState::Held;
    p.held = p.record.outcome;
    p.heldFailing = p.record.failing;
    p.heldNeverMarked = p.record.neverMarked;
    p.heldError = p.record.error;
    --m_openCount;
    const auto i = static_cast<size_t>(page);
    m_line.outcome[i] = LineOutcome(p.held);
    ++m_line.completed[i];
    if (m_sink)
        m_sink->Record(HistoryEvent{p.record.endMs, EventKind::UnitResult, page, {},
                                    UnitResultJson(p.record)});
}

// Touches no page, count or line register, so the view shows nothing of it. The recorded end is
// normally nowMs, the new run's time, not the moment the old run broke off.
void UnitTracker::RecordInterrupted(UnitRecord record, int64_t nowMs) {
    record.endMs = std::max(nowMs, record.startMs);
    record.why = UnitEnd::Interrupted;
    record.outcome = UnitOutcome::Aborted;
    record.fpcAtEnd = record.fpc;
    record.error.clear();
    record.failing.clear();
    record.neverMarked.clear();
    record.channels = {};
    if (m_sink)
        m_sink->Record(HistoryEvent{record.endMs, EventKind::UnitResult, record.page, {},
                                    UnitResultJson(record)});
}

// Only records opened later carry the new values, as Open copies them; a part given in the options
// still wins over this one.
void UnitTracker::SetSetup(std::string path, std::string sha256, std::string part) {
    m_setupPath = std::move(path);
    m_setupSha256 = std::move(sha256);
    // The part goes into every record and from there to a plant: a text a record cannot carry
    // is as if the file named none.
    m_setupPart = IsUnitText(part) ? std::move(part) : std::string();
}

// The line registers get all pages and rely on the caller's lock; the view gets only the shown
// ones, under m_viewMutex.
void UnitTracker::Publish(int shownPages) {
    m_publishedPages = shownPages;
    for (int page = 0; page < kPageCount; ++page)
        m_line.state[static_cast<size_t>(page)] =
            static_cast<uint16_t>(m_pages[static_cast<size_t>(page)].state);
    std::lock_guard lock(m_viewMutex);
    m_view.batches = m_batches;
    m_view.pages.resize(static_cast<size_t>(shownPages));
    for (int page = 0; page < shownPages; ++page) {
        const Page& p = m_pages[static_cast<size_t>(page)];
        UnitPageView& v = m_view.pages[static_cast<size_t>(page)];
        v.state = p.state;
        v.serial = p.record.serial;
        v.attempt = p.record.attempt;
        v.held = p.held;
        v.failing = p.heldFailing;
        v.neverMarked = p.heldNeverMarked;
        v.error = p.heldError;
    }
}

// The listener runs after m_viewMutex is released, because that mutex is not recursive and a
// listener that calls View would block on it. Call this after Publish, or the listener finds the
// old view.
void UnitTracker::Notify() {
    std::function<void()> listener;
    {
        std::lock_guard lock(m_viewMutex);
        listener = m_listener;
    }
    if (listener)
        listener();
}

UnitsView UnitTracker::View() const {
    std::lock_guard lock(m_viewMutex);
    return m_view;
}

void UnitTracker::SetListener(std::function<void()> listener) {
    std::lock_guard lock(m_viewMutex);
    m_listener = std::move(listener);
}

} // namespace kp
