#pragma once

#include <string>

namespace kp {

// The program's change log, newest first, each line ending in CRLF.
std::string BuildVersionHistory();

// The program's version as four numbers, from the build ("1.3.1.12").
const char* GetProgramVersion();

} // namespace kp
