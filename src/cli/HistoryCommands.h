#pragma once

#include "cli/CliOptions.h"

namespace kp {

// history, yield and report: read the station's history file; no board is opened.
int RunHistoryCommand(const CliOptions& options);

} // namespace kp
