#pragma once

#include <string>

namespace kp {

// Device strings as the bus reports them, for the terminal. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
// A device string for the terminal: UTF-8 with control characters (C0, DEL, C1) as \xNN
// or \u00NN, the bidirectional controls (which reorder what a terminal shows) as \uNNNN,
// and a backslash doubled, so a device cannot send the terminal escape sequences.
std::string EscapeDeviceText(const std::u16string& text);
// A character the terminal must never get raw: C0, DEL, C1 or a bidirectional control.
bool IsTerminalControl(char16_t c);
// The program's one line on standard error, "kelvaneplus-cli: TEXT": a message can carry a
// text from a file, a server or a device, so its controls are escaped as EscapeDeviceText
// does (backslashes kept single: a Windows path reads as it is) and bytes that are no UTF-8
// become U+FFFD.
void PrintMessage(const std::string& text);
// Command-line text (UTF-8) as the bus's strings; bytes that are no UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
// A board's 8-bit text for the terminal: printable ASCII as it is, a backslash doubled and
// every other byte as \xNN (the boards' code page is not decoded here).
std::string EscapeBoardText(const std::string& text);

} // namespace kp
