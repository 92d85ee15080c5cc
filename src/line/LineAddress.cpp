/*
 * Reads a listening address from text and writes it back as HOST:PORT. ParseLineAddress splits at
 * the last colon, checks the host and then the port, and on failure returns nothing with the
 * reason in error.
 */
#include "line/LineAddress.h"

#include <charconv>

namespace kp {

namespace {

// Decimal digits only, no sign or spaces, at most maxValue.
std::optional<uint32_t> Number(std::string_view text, uint32_t maxValue) {
    // Five digits are enough for 65535 and keep the value below 100000, so from_chars cannot
    // overflow and its result needs no check.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > maxValue)
        return std::nullopt;
    return value;
}

bool IsIpv4(std::string_view host) {
    int parts = 0;
    // Each round takes the text up to the next dot. A trailing dot, as in "1.2.3.", leaves an
    // empty last part, which Number refuses.
    while (true) {
        const size_t dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        // "010" reads as octal to some resolvers: refuse what is not written plainly.
        if (!Number(part, 255) || part.size() > 3 || (part.size() > 1 && part[0] == '0'))
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4;
}

} // namespace

std::optional<LineAddress> ParseLineAddress(std::string_view text, std::string& error) {
    LineAddress address;
    // Without a colon the whole text is the port and the default host stays. ":502" is refused,
    // since a host that is written must not be empty; "::1:502" fails because its host would be
    // "::1".
    const size_t colon = text.rfind(':');
    const std::string_view portText =
        colon == std::string_view::npos ? text : text.substr(colon + 1);
    if (colon != std::string_view::npos) {
        const std::string_view host = text.substr(0, colon);
        // 0.0.0.0 is every interface; another address in 0.x.x.x is none a server can bind.
        if (!IsIpv4(host) || (host[0] == '0' && host != "0.0.0.0")) {
            error = "--modbus: HOST must be a numeric IPv4 address (127.0.0.1, 0.0.0.0 or an "
                    "interface's address), not '" +
                    std::string(host) + "'";
            return std::nullopt;
        }
        address.host = std::string(host);
    }
    // Leading zeros are allowed here, unlike in the host: "0502" is port 502.
    const std::optional<uint32_t> port = Number(portText, 65535);
    if (!port) {
        error =
            "--modbus takes [HOST:]PORT with PORT from 0 to 65535, not '" + std::string(text) + "'";
        return std::nullopt;
    }
    address.port = static_cast<uint16_t>(*port);
    return address;
}

std::string LineAddressText(const LineAddress& address) {
    return address.host + ":" + std::to_string(address.port);
}

} // namespace kp
