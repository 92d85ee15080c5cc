#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kp {

// SHA-256 over bytes that come in pieces.
class Sha256 {
public:
    Sha256();
    void Update(std::string_view bytes);
    // The digest of everything so far, as 64 lower-case hexadecimal digits; more may follow.
    std::string Hex() const;

private:
    std::array<uint32_t, 8> m_h;
    std::array<unsigned char, 64> m_block{};
    size_t m_buffered = 0;
    uint64_t m_total = 0;
};

// SHA-256 of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
// Of a whole file, read in pieces; empty when it cannot be read or holds more than limit
// bytes (reading stops one piece past the limit, whatever size the system tells).
std::string Sha256OfFile(const std::string& path, uintmax_t limit);

} // namespace kp
