// GCC 12 takes std::function inside <regex> for uninitialised when it instruments the code
// (sanitizer builds): a false alarm of the library's own, not of this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "station/SerialPattern.h"

#include <regex>

namespace kp {

struct SerialPattern::Impl {
    std::regex regex;
};

SerialPattern::SerialPattern() : m_impl(std::make_unique<Impl>()) {}
SerialPattern::~SerialPattern() = default;

std::shared_ptr<const SerialPattern> SerialPattern::Compile(const std::string& text,
                                                            std::string& error) {
    std::shared_ptr<SerialPattern> pattern(new SerialPattern);
    try {
        pattern->m_impl->regex = std::regex(text, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        error = e.what();
        return nullptr;
    }
    return pattern;
}

bool SerialPattern::Matches(std::string_view serial) const {
    // A pattern that blows the matcher's stack or time budget takes nothing.
    try {
        return std::regex_match(serial.begin(), serial.end(), m_impl->regex);
    } catch (const std::regex_error&) {
        return false;
    }
}

} // namespace kp
