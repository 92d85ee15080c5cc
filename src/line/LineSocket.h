#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kp {

// The few socket calls the line server makes itself, one way per platform. Sockets are the
// library's int handles.
namespace line_socket {

bool SetNonBlocking(int socket);
// A client's connection: non-blocking, and each answer sent at once rather than held back
// until the client acknowledges the one before (requests sent back to back).
bool PrepareClient(int socket);
void Close(int socket);
// Waits up to timeoutMs until a socket is readable (or closed, or failed); readable[i] tells
// which. false when the wait itself failed.
bool WaitReadable(const std::vector<int>& sockets, int timeoutMs, std::vector<uint8_t>& readable);
// > 0: bytes received; 0: the peer closed; -1: nothing to read now; -2: the connection failed.
int Receive(int socket, uint8_t* data, size_t size);
// The IPv4 address of a connection's peer, in network order; false when unknown.
bool PeerAddress(int socket, uint32_t& address);
// The local port a listening socket was bound to (0 when unknown).
uint16_t BoundPort(int socket);
// The text of the last failed socket call.
std::string LastErrorText();

} // namespace line_socket
} // namespace kp
