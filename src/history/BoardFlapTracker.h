#pragma once

#include "history/EventSink.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

// Turns boards coming and going into board events: each change on its own while a board
// changes at most kMaxChangesPerSecond times within a second (a loose plug or a board that
// resets over and over can do a hundred), beyond that one board_flap summary (count, first
// and last change, where the board ended up) once the board has been quiet for a second, or
// at the latest after kMaxFlapMs, as VerdictTracker does for verdicts.
class BoardFlapTracker {
public:
    static constexpr int kMaxChangesPerSecond = 4;
    static constexpr int64_t kQuietMs = 1000;
    static constexpr int64_t kMaxFlapMs = 60000;

    explicit BoardFlapTracker(EventSink& sink) : m_sink(sink) {}

    // board ("single", "quad") attached or detached at nowMs. true: the caller records the
    // change's own event (board_attached with what it reads from the board, board_detached);
    // false: the change went into the board's summary, which records itself. identity: the
    // attach's identity fields (a JSON object), which a summary that ends attached carries.
    bool Change(std::string_view board, bool attached, int64_t nowMs, std::string identity = {});
    // Ends the summaries of boards that went quiet; cheap while none flaps.
    void Tick(int64_t nowMs) {
        if (m_flapping > 0)
            EndFlaps(nowMs, false);
    }
    // Records every open summary now (the station stops).
    void Flush(int64_t nowMs) { EndFlaps(nowMs, true); }

private:
    struct Board {
        std::string name;
        int64_t windowStartMs = 0;
        int changesInWindow = 0;
        bool flapping = false;
        int64_t count = 0;
        int64_t firstMs = 0;
        bool firstAttached = false;
        int64_t lastMs = 0;
        bool lastAttached = false;
        std::string identity;
    };

    void EndFlaps(int64_t nowMs, bool all);
    void RecordFlap(Board& b);

    EventSink& m_sink;
    std::vector<Board> m_boards;
    int m_flapping = 0;
};

} // namespace kp
