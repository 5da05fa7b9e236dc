// UTF-8, decoded in one place for the whole program: the platform's names
// and titles, the header texts of a document and the body's text. A
// sequence is valid when its lead byte starts one, its continuation bytes
// follow, and it is the shortest form of a character up to U+10FFFF that
// is no surrogate; anything else is no character.
#pragma once

#include "platform/types.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// What a decoder gives for a byte that is no part of a valid sequence.
constexpr char32_t kInvalidCharacter = 0xFFFFFFFF;

// Whether byte continues a sequence (10xxxxxx), so that a cut before it
// would split a character.
constexpr bool IsUtf8Continuation(BYTE byte)
{
    return (byte & 0xC0) == 0x80;
}

// The bytes of the sequence lead starts: 1 for ASCII, 2 to 4 beyond it;
// 0 for a continuation byte and for the bytes that start no valid
// sequence (C0, C1, F5 to FF).
constexpr unsigned Utf8SequenceLength(BYTE lead)
{
    return lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
}

// The bits of the character that the lead byte of a sequence of length
// 2 to 4 carries.
constexpr BYTE Utf8LeadBits(unsigned length)
{
    return static_cast<BYTE>(0xFF >> (length + 1));
}

// The smallest character of a sequence of each length; a smaller one is
// an overlong form.
inline constexpr char32_t kUtf8Least[5] = { 0, 0, 0x80, 0x800, 0x10000 };

// Whether c, as length bytes (2 to 4) decode it, is a character: not an
// overlong form, not a surrogate, not past U+10FFFF.
constexpr bool IsUtf8Character(char32_t c, unsigned length)
{
    return c >= kUtf8Least[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// The sequence of kLength bytes (2 to 4) whose lead byte is at p: its
// character, when the bytes after the lead continue it and make a valid
// one. Reads up to the first byte that does not continue the sequence.
template <unsigned kLength> [[gnu::always_inline]] inline unsigned DecodeUtf8Of(const BYTE* p, char32_t* character)
{
    char32_t c = p[0] & Utf8LeadBits(kLength);
    for (unsigned i = 1; i < kLength; i++) {
        if (!IsUtf8Continuation(p[i]))
            return 0;
        c = c << 6 | (p[i] & 0x3F);
    }
    if (!IsUtf8Character(c, kLength))
        return 0;
    *character = c;
    return kLength;
}

// The length (2 to 4) of the valid sequence of a character beyond ASCII
// at p, with the character in *character; 0 when none starts there. No
// more than left bytes are read, nor any past the first that does not
// continue the sequence, so a string is never read past its NUL.
[[gnu::always_inline]] inline unsigned DecodeUtf8Sequence(const BYTE* p, size_t left, char32_t* character)
{
    const unsigned length = Utf8SequenceLength(p[0]);
    switch (length <= left ? length : 0) {
    case 2:
        return DecodeUtf8Of<2>(p, character);
    case 3:
        return DecodeUtf8Of<3>(p, character);
    case 4:
        return DecodeUtf8Of<4>(p, character);
    default:
        return 0;
    }
}

// DecodeUtf8Sequence for bytes up to end, the body's decoder: the
// commonest sequence beyond Latin, three bytes, is read at one load when
// four bytes are left.
[[gnu::always_inline]] inline unsigned DecodeUtf8(const BYTE* p, const BYTE* end, char32_t* character)
{
    const size_t left = static_cast<size_t>(end - p);
    if constexpr (std::endian::native == std::endian::little) {
        if (left >= 4) {
            uint32_t v;
            memcpy(&v, p, 4);
            if ((v & 0x00C0C0F0) == 0x008080E0) {
                const char32_t c = (v & 0x0F) << 12 | (v & 0x3F00) >> 2 | (v >> 16 & 0x3F);
                if (!IsUtf8Character(c, 3))
                    return 0;
                *character = c;
                return 3;
            }
        }
    }
    return DecodeUtf8Sequence(p, left, character);
}

// The length of the valid sequence at p (1 to 4 bytes), or 0 when none
// starts there: a stray continuation byte, an overlong form, a surrogate,
// a code point past U+10FFFF, a sequence cut short (by the string's NUL
// too).
inline size_t Utf8Length(const unsigned char* p)
{
    if (p[0] < 0x80)
        return 1;
    char32_t c;
    return DecodeUtf8Sequence(p, SIZE_MAX, &c);
}
