#pragma once

#include <string>
#include <string_view>

namespace kp {

// SHA-256 of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
// Of a whole file; empty when it cannot be read.
std::string Sha256OfFile(const std::string& path);

} // namespace kp
