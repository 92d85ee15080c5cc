/*
 * Counts each board's changes in one-second windows and folds those past the limit into one
 * summary event. Change either leaves a change to its caller or absorbs it into the open summary.
 * It never closes one: that takes EndFlaps, through Tick or Flush, which has RecordFlap pass the
 * event to the sink.
 */
#include "history/BoardFlapTracker.h"

namespace kp {

namespace {

const char* ChangeName(bool attached) {
    return attached ? "attached" : "detached";
}

} // namespace

bool BoardFlapTracker::Change(std::string_view board, bool attached, int64_t nowMs,
                              std::string identity) {
    Board* b = nullptr;
    for (Board& known : m_boards)
        if (known.name == board)
            b = &known;
    if (b == nullptr) {
        m_boards.push_back({});
        b = &m_boards.back();
        b->name = board;
    }
    if (b->flapping) {
        ++b->count;
        b->lastMs = nowMs;
        b->lastAttached = attached;
        // A detach drops the identity, so a summary never carries one from an earlier attach.
        b->identity = attached ? std::move(identity) : std::string();
        return false;
    }
    // The window is fixed, not sliding: for a new board, changes at 5000, 5100, 5200 and 5300
    // return true, and 5400 opens a summary with count 1.
    if (nowMs - b->windowStartMs >= 1000) {
        b->windowStartMs = nowMs;
        b->changesInWindow = 0;
    }
    if (++b->changesInWindow <= kMaxChangesPerSecond)
        return true;
    b->flapping = true;
    ++m_flapping;
    b->count = 1;
    b->firstMs = nowMs;
    b->firstAttached = attached;
    b->lastMs = nowMs;
    b->lastAttached = attached;
    b->identity = attached ? std::move(identity) : std::string();
    return false;
}

void BoardFlapTracker::RecordFlap(Board& b) {
    HistoryEvent event;
    // Dated at the last change, not at the later moment of closing.
    event.timeMs = b.lastMs;
    event.kind = EventKind::BoardFlap;
    JsonObject data;
    data.Add("board", b.name)
        .Add("count", b.count)
        .Add("first_ms", b.firstMs)
        .Add("first", ChangeName(b.firstAttached))
        .Add("last_ms", b.lastMs)
        .Add("last", ChangeName(b.lastAttached));
    // Which board stayed: its board_attached was summarised with the rest.
    if (b.lastAttached && !b.identity.empty())
        data.AddRaw("identity", b.identity);
    event.data = data.Str();
    m_sink.Record(std::move(event));
    b.flapping = false;
    --m_flapping;
    b.identity.clear();
    // Counting starts afresh, so the next change is recorded on its own again.
    b.windowStartMs = b.lastMs;
    b.changesInWindow = 0;
}

void BoardFlapTracker::EndFlaps(int64_t nowMs, bool all) {
    // m_flapping equals the number of boards flapping, so the scan stops after the last open
    // summary.
    for (size_t i = 0; i < m_boards.size() && m_flapping > 0; ++i) {
        Board& b = m_boards[i];
        if (b.flapping && (all || nowMs - b.lastMs >= kQuietMs || nowMs - b.firstMs >= kMaxFlapMs))
            RecordFlap(b);
    }
}

} // namespace kp
