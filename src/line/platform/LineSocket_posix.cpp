/*
 * The line server's socket calls on POSIX systems, which keep no state and reduce errno to the few
 * results the server acts on.
 */
#include "line/LineSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kp::line_socket {

bool SetNonBlocking(int socket) {
    // The flags are read first because F_SETFL replaces them all; O_NONBLOCK is added to those
    // already set.
    const int flags = fcntl(socket, F_GETFL, 0);
    return flags != -1 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) != -1;
}

bool PrepareClient(int socket) {
    const int on = 1;
    return SetNonBlocking(socket) &&
           setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0;
}

void Close(int socket) {
    if (socket >= 0)
        close(socket);
}

bool WaitReadable(const std::vector<int>& sockets, int timeoutMs, std::vector<uint8_t>& readable) {
    std::vector<pollfd> fds(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i)
        fds[i] = {sockets[i], POLLIN, 0};
    readable.assign(sockets.size(), 0);
    const int rc = poll(fds.data(), fds.size(), timeoutMs);
    // A signal that cuts the wait short is no failure: readable is already all 0, so the caller
    // sees a wait in which nothing arrived.
    if (rc < 0)
        return errno == EINTR;
    // Hang-ups and errors count as readable, so that the caller's next Receive finds out about
    // them and the connection gets closed.
    for (size_t i = 0; i < sockets.size(); ++i)
        readable[i] = (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0 ? 1 : 0;
    return true;
}

int Receive(int socket, uint8_t* data, size_t size) {
    const ssize_t n = recv(socket, data, size, 0);
    if (n > 0)
        return static_cast<int>(n);
    if (n == 0)
        return 0;
    // An interrupted call has taken no data, so it counts as nothing to read now and the
    // connection is kept.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
}

bool PeerAddress(int socket, uint32_t& address) {
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET)
        return false;
    address = peer.sin_addr.s_addr;
    return true;
}

uint16_t BoundPort(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// errno holds the last failure until another call changes it, so ask right after the call that
// failed.
std::string LastErrorText() {
    return std::strerror(errno);
}

} // namespace kp::line_socket
