// UTF-8 as the platform meets it in names and titles.
#pragma once

#include <cstddef>

// The length of the well-formed UTF-8 sequence at p (1 to 4 bytes), or 0
// when none starts there: a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a sequence cut short (by the
// string's NUL too).
inline size_t Utf8Length(const unsigned char* p)
{
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;     // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}
