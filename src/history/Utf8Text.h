#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kp {

// The UTF-8 sequence that starts at text[i]: its length (1..4) with its code point, or 0 when
// the bytes there are not one (a stray or cut-short byte, an overlong form, a surrogate, a
// code point past U+10FFFF).
size_t Utf8SequenceAt(std::string_view text, size_t i, char32_t& codePoint);

// Characters that steer a terminal or a line-by-line reader rather than show: C0 and C1
// controls, DEL, the line and paragraph separators, and the bidirectional marks, embeddings,
// overrides and isolates, which reorder what follows them on screen.
bool IsSteeringCharacter(char32_t codePoint);

// text for a line of its own: every byte of a steering character or of what is not UTF-8
// written as \xNN, a backslash as \\, so nothing from outside can end the line, start a
// forged one or reorder it.
std::string EscapeForLine(std::string_view text);

} // namespace kp
