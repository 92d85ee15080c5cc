#pragma once

#include <string>

namespace kp {

// The four-part version in the program file's own version resource, or "" where the file
// carries none (Linux programs, test programs built without one).
std::string ReadVersionResource();

} // namespace kp
