#pragma once

#include <chrono>

namespace kp {

// Waits at most timeout until the socket of a PostgreSQL session can be read (forRead) or
// written (forWrite). 1: ready, 0: not yet (timed out, or a signal came), -1: it failed.
int WaitForPgSocket(int socket, bool forRead, bool forWrite, std::chrono::milliseconds timeout);

} // namespace kp
