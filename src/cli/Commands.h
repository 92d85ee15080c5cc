#pragma once

#include "cli/CliOptions.h"

namespace kp {

// Runs the command the options name and returns the program's exit code. Results go to
// standard output, errors to standard error as one line each.
int RunCliCommand(const CliOptions& options);

// Makes a running monitor finish after its current sample (from a signal handler).
void RequestMonitorStop();

} // namespace kp
