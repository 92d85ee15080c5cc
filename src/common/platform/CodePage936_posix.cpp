/*
 * Turns code page 936 bytes into UTF-16 through iconv, in rounds of at most 256 units, with U+FFFD
 * for what cannot be decoded; false means that iconv_open failed.
 */
#include "common/CodePage936.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace kp {

bool DecodeCodePage936(std::string_view bytes, std::u16string& out) {
    out.clear();
    const iconv_t cd = ::iconv_open("UTF-16LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char16_t buffer[256];
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        const size_t done = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, (sizeof buffer - outLeft) / sizeof(char16_t));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            // Not a character of the code page, or a lead byte cut off at the end.
            out += u'\uFFFD';
            // Only one byte is skipped, so the byte after a bad lead byte is tried again as a
            // character of its own.
            ++in;
            --inLeft;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    ::iconv_close(cd);
    return true;
}

} // namespace kp
