#include "common/CodePage936.h"

#include <windows.h>

namespace kp {

namespace {

constexpr UINT kCodePage936 = 936;

bool IsLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// One character of 1 or 2 bytes, or false when the bytes are none.
bool DecodeOne(const char* bytes, int size, char16_t& out) {
    wchar_t wide[2];
    const int n = ::MultiByteToWideChar(kCodePage936, MB_ERR_INVALID_CHARS, bytes, size, wide, 2);
    if (n != 1)
        return false;
    out = static_cast<char16_t>(wide[0]);
    return true;
}

} // namespace

bool DecodeCodePage936(std::string_view bytes, std::u16string& out) {
    out.clear();
    if (!::IsValidCodePage(kCodePage936))
        return false;
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        char16_t unit = 0;
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            ++i;
        } else if (IsLeadByte(c) && i + 1 < bytes.size() && DecodeOne(&bytes[i], 2, unit)) {
            out += unit;
            i += 2;
        } else {
            // Not a character of the code page, or a lead byte cut off at the end.
            out += u'\uFFFD';
            ++i;
        }
    }
    return true;
}

} // namespace kp
