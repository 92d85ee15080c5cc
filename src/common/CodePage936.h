#pragma once

#include <string>
#include <string_view>

namespace kp {

// Decodes an 8-bit board text in code page 936 (GBK) with the system's own conversion;
// bytes that are no character of the code page become U+FFFD. False when the system has no
// conversion for the code page.
bool DecodeCodePage936(std::string_view bytes, std::u16string& out);

} // namespace kp
