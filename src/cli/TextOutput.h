#pragma once

// The cli's texts for the terminal take their escapers from the text module.
#include "common/Text.h"

#include <string>

namespace kp {

// The program's one line on standard error, "kelvaneplus-cli: TEXT": a message can carry a
// text from a file, a server or a device, so it goes out as EscapeForMessage writes it.
void PrintMessage(const std::string& text);

} // namespace kp
