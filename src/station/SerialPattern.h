#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kp {

// --serial-pattern: a serial is taken only when the whole of it matches (ECMAScript syntax).
class SerialPattern {
public:
    // nullptr, with the reason, when text is no pattern.
    static std::shared_ptr<const SerialPattern> Compile(const std::string& text,
                                                        std::string& error);
    bool Matches(std::string_view serial) const;
    ~SerialPattern();

private:
    SerialPattern();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kp
