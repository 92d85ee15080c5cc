#pragma once

#include <string>

namespace kp {

// What the program tells about itself: its change log and its version.

// The program's change log, newest first, each line ending in CRLF.
std::string BuildVersionHistory();

// The program's version as four numbers ("1.3.1.12"): the program file's version resource
// where it carries one, else the build's own.
const char* GetProgramVersion();

// The four-part version in the program file's own version resource, or "" where the file
// carries none (Linux programs, test programs built without one). One per platform, in
// platform/ProgramInfo_<platform>.cpp.
std::string ReadVersionResource();

} // namespace kp
