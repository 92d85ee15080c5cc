#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kp {

// Where the line server listens.
struct LineAddress {
    std::string host = "127.0.0.1";
    uint16_t port = 502;
};

// "[HOST:]PORT": HOST a numeric IPv4 address (default 127.0.0.1, so that opening the server
// to the line's network is always written out), PORT 0 to 65535 (0: any free port). Names
// are refused: the server must not depend on, or wait for, a name service.
std::optional<LineAddress> ParseLineAddress(std::string_view text, std::string& error);
std::string LineAddressText(const LineAddress& address);

} // namespace kp
