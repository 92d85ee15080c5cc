#pragma once

#include "history/StationRun.h"

#include <functional>
#include <memory>
#include <string>

namespace kp {

struct StopRequest {
    StopWhy why = StopWhy::Normal;
    std::string signal; // "SIGTERM", ...: the signal that asked, for why Signal
};

// The operating system's requests that the window program stop, turned into calls on the
// user-interface thread, so that each takes the window's own stop rather than ending the
// process with the queued history, the trackers' summaries and the board handles unwritten.
// Linux: SIGTERM, SIGINT and SIGHUP (kill, Ctrl-C at the terminal, the terminal or the
// session gone); the handler only writes the signal to a pipe the event loop watches.
// Windows: Ctrl-C and Ctrl-Break of a console the program runs in, and the end of the
// session (logout, shutdown: WM_ENDSESSION).
// onRequest runs from the event loop; the program then leaves its loops and stops as when
// the window is closed. onSessionEnd runs inside the session's last message and must have
// finished the stop when it returns: the system ends the process soon after.
class StopRequests {
public:
    StopRequests(std::function<void(const StopRequest&)> onRequest,
                 std::function<void()> onSessionEnd);
    // The default handling again.
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace kp
