#include "history/PgSocketWait.h"

#include <poll.h>

#include <cerrno>

namespace kp {

int WaitForPgSocket(int socket, bool forRead, bool forWrite, std::chrono::milliseconds timeout) {
    pollfd fd{};
    fd.fd = socket;
    fd.events = static_cast<short>((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0));
    const int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    // An error or hang-up is for libpq to read and report: the socket counts as ready.
    return ready > 0 ? 1 : 0;
}

} // namespace kp
