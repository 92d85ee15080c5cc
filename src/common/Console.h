#pragma once

#include <string>
#include <vector>

namespace kp {

// The program's arguments without its name, in UTF-8 whatever code page the system runs.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Standard output passes bytes through unchanged: "\n" stays one byte, as on Linux.
void UseBinaryStandardOutput();

// Calls handler (from a signal handler) when the user asks the program to stop: Ctrl-C, a
// termination request, and on Windows also Ctrl-Break. nullptr restores the default.
void SetStopRequestHandler(void (*handler)(int));
// The name of a signal that asks the program to stop ("SIGTERM"), as the history records it.
const char* StopSignalName(int signal);

} // namespace kp
