// The copy of an input made so that its text can be read ahead: of one
// that can be read only once (standard input, a pipe, a FIFO, a device),
// and of a text in a character set the system's converter reads, turned
// into UTF-8 on its way into the copy.
#pragma once

#include "engine/output.h"

#include <array>
#include <string>

// A piece of the copy, in bytes; the platform reads ahead twice as much,
// so each of its reads goes on in two whole pieces.
constexpr USHORT kSpoolPiece = 1 << 15;

// Under a character set that is read ahead of the text, and for a document
// that shows its count of pages (CountsPages), an input that can be read
// only once is first copied to its end into a scratch file, in
// pieces through buffer, and the copy is printed in its place as a
// regular file would be, under the input's own name: t.inputFile is then
// the copy. Under a set the converter reads (CHARSET_NAMED and up) every
// input is copied so, in UTF-8. The copy has no name and goes with its
// handle, at the end of the document or of the job, whatever ends it. A
// stop while the copy is made ends the job before anything of the
// document is written; a failed read ends the copy (noted in
// t.readError), and the document is what was read before it, as for any
// input whose read fails.
void SpoolInput(const PrintJobRecord& job, PrintThreadState& t, BYTE (&buffer)[kSpoolPiece]);

// Replaces t.inputFile, which is to be read from its first byte, by such a
// copy of its text turned from codeset into UTF-8; returns the copy. Each
// byte that is no character of codeset is kInvalidByteMark there, which
// the body prints as one replacement mark.
HFILE ConvertInput(const PrintJobRecord& job, PrintThreadState& t, const char* codeset);

// The character set Automatic reads a text in that is not UTF-8, and the
// character each of its bytes stands for (kNoCharacter for none).
struct CharsetFallback {
    std::string name;
    std::array<char32_t, 256> characters;
};

// For a locale whose character set is localeCodeset: that set when it is
// an 8-bit one, else windows-1252 (Latin-1's printable characters and
// more, where Latin-1 has the controls 0x80-0x9F).
CharsetFallback FallbackFor(const std::string& localeCodeset);

// The fallback of the user's locale, found once.
const CharsetFallback& AutomaticFallback();

// Whether each byte that bytes marks stands for the same character in the
// fallback as in Latin-1: a text of those bytes then prints as Latin-1.
bool ReadsAsLatin1(const CharsetFallback& fallback, const bool bytes[256]);
