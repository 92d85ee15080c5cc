/*
 * Writes one escaped, prefixed line to standard error and flushes it at once.
 */
#include "cli/TextOutput.h"

#include <cstdio>

namespace kp {

void PrintMessage(const std::string& text) {
    const std::string line = "kelvaneplus-cli: " + EscapeForMessage(text) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace kp
