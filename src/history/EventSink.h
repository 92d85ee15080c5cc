#pragma once

#include "history/HistoryEvent.h"

namespace kp {

// Where the trackers hand their events: the recorder, or anything that keeps them.
class EventSink {
public:
    virtual ~EventSink() = default;
    // Never waits for a disk or a network; false when the event was dropped.
    virtual bool Record(HistoryEvent event) = 0;
};

} // namespace kp
