#pragma once

#include <string>

namespace kp {

// Device strings as the bus reports them, for the terminal. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
// A device string for the terminal: UTF-8 with control characters (C0, DEL, C1) as \xNN
// or \u00NN and a backslash doubled, so a device cannot send the terminal escape sequences.
std::string EscapeDeviceText(const std::u16string& text);
// Command-line text (UTF-8) as the bus's strings; bytes that are no UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
// A board's 8-bit text for the terminal: printable ASCII as it is, a backslash doubled and
// every other byte as \xNN (the boards' code page is not decoded here).
std::string EscapeBoardText(const std::string& text);

} // namespace kp
