// Character sets on the system's converter (iconv): whether one is known,
// the one of the user's locale, and a text's bytes turned into UTF-8.
#pragma once

#include "platform/types.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>

// Whether the system can read text in the character set name (any
// spelling iconv takes: "windows-1252", "CP1252", "latin2", "SJIS").
bool CodesetKnown(const char* name);

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG, as
// setlocale(LC_CTYPE, "") reads them), as nl_langinfo(CODESET) names it:
// "UTF-8", "ISO-8859-2", "ANSI_X3.4-1968" for the C locale. The process's
// own locale is left alone.
std::string LocaleCodeset();

// A byte of a single-byte set that stands for no character.
constexpr char32_t kNoCharacter = 0xFFFFFFFF;

// Of a set in which every byte is a character of its own and some bytes
// above 0x7F are characters (an 8-bit set, not ASCII alone): in *table the
// character each byte stands for, kNoCharacter where none. False for a set
// that is unknown, ASCII alone, or has characters of more than one byte.
bool EightBitCharacters(const char* name, std::array<char32_t, 256>* table);

// What marks a byte that is no character of the text's set in the UTF-8
// a converter gives: a byte that is never UTF-8, so that a reader of the
// UTF-8 takes it for an invalid byte of its own.
constexpr BYTE kInvalidByteMark = 0xFF;

// Turns text in one character set into UTF-8, piece by piece: a sequence
// cut at the end of a piece is kept and completed by the next. Each byte
// that starts no character of the set becomes kInvalidByteMark.
class CodesetConverter {
public:
    CodesetConverter();
    ~CodesetConverter();
    CodesetConverter(const CodesetConverter&) = delete;
    CodesetConverter& operator=(const CodesetConverter&) = delete;

    // False, with the converter closed, when the system cannot read name.
    bool Open(const char* name);
    // Appends the UTF-8 of size bytes at text to *out; a sequence left
    // open at the end waits for the next call.
    void Convert(const BYTE* text, size_t size, std::string* out);
    // At the end of the text: the bytes of a sequence left open are
    // invalid, one mark each; the set's shift state is closed.
    void Finish(std::string* out);

private:
    struct State;
    std::unique_ptr<State> state_;
};
