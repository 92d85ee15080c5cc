/*
 * The same socket calls over Winsock, with the results the server expects on either platform.
 * Failures are read from WSAGetLastError, as Winsock does not report them in errno.
 */
#include "line/LineSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <cstring>

namespace kp::line_socket {

namespace {

// Winsock's handles are unsigned and wider than int on 64-bit systems; an int of -1 converts to
// INVALID_SOCKET.
SOCKET Handle(int socket) {
    return static_cast<SOCKET>(socket);
}

} // namespace

bool SetNonBlocking(int socket) {
    u_long on = 1;
    return ioctlsocket(Handle(socket), FIONBIO, &on) == 0;
}

bool PrepareClient(int socket) {
    const BOOL on = TRUE;
    return SetNonBlocking(socket) &&
           setsockopt(Handle(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                      sizeof(on)) == 0;
}

void Close(int socket) {
    if (socket >= 0)
        closesocket(Handle(socket));
}

bool WaitReadable(const std::vector<int>& sockets, int timeoutMs, std::vector<uint8_t>& readable) {
    std::vector<WSAPOLLFD> fds(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i) {
        fds[i].fd = Handle(sockets[i]);
        // Hang-ups, errors and bad handles are not asked for here: WSAPoll reports them in revents
        // regardless.
        fds[i].events = POLLRDNORM;
        fds[i].revents = 0;
    }
    readable.assign(sockets.size(), 0);
    const int rc = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
    if (rc == SOCKET_ERROR)
        return false;
    for (size_t i = 0; i < sockets.size(); ++i)
        readable[i] = (fds[i].revents & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0 ? 1 : 0;
    return true;
}

int Receive(int socket, uint8_t* data, size_t size) {
    const int n = recv(Handle(socket), reinterpret_cast<char*>(data), static_cast<int>(size), 0);
    if (n > 0)
        return n;
    if (n == 0)
        return 0;
    const int error = WSAGetLastError();
    // Both codes leave the connection usable, so the caller keeps it and tries again later; any
    // other error makes it close the client.
    return error == WSAEWOULDBLOCK || error == WSAEINTR ? -1 : -2;
}

bool PeerAddress(int socket, uint32_t& address) {
    sockaddr_in peer{};
    int length = sizeof(peer);
    if (getpeername(Handle(socket), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET)
        return false;
    address = peer.sin_addr.s_addr;
    return true;
}

uint16_t BoundPort(int socket) {
    sockaddr_in address{};
    int length = sizeof(address);
    if (getsockname(Handle(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

std::string LastErrorText() {
    // Taken before anything else, since the calls below may replace the thread's last error.
    const int error = WSAGetLastError();
    char text[256] = {};
    // System texts may hold placeholders such as %1; without IGNORE_INSERTS the call would look
    // for arguments that are not passed. A code without a text gives its number, such as "socket
    // error 10048".
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, text, sizeof(text), nullptr) == 0)
        return "socket error " + std::to_string(error);
    std::string message(text);
    // System messages end in a line break, which would split the caller's error line. The empty
    // check comes first because back() needs at least one character.
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

} // namespace kp::line_socket
