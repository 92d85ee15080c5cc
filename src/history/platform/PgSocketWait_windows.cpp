#include "history/PgSocketWait.h"

#include <winsock2.h>

namespace kp {

int WaitForPgSocket(int socket, bool forRead, bool forWrite, std::chrono::milliseconds timeout) {
    WSAPOLLFD fd{};
    fd.fd = static_cast<SOCKET>(socket);
    fd.events = static_cast<SHORT>((forRead ? POLLRDNORM : 0) | (forWrite ? POLLWRNORM : 0));
    const int ready = ::WSAPoll(&fd, 1, static_cast<INT>(timeout.count()));
    if (ready == SOCKET_ERROR)
        return -1;
    // An error or hang-up is for libpq to read and report: the socket counts as ready.
    return ready > 0 ? 1 : 0;
}

} // namespace kp
