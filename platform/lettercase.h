// Letter case beyond ASCII, for the names the Print dialog looks up: the
// case rules of the old system's names (capitals, lookups without regard
// to case) applied to every letter Unicode has a case for. The mappings
// are Unicode's simple ones, one character to one character, so that a
// name keeps its length in characters.
#pragma once

#include <string_view>

// Unicode's simple case folding of c (its C and S mappings): the
// character that c and every other case of it stand for when case is
// ignored; c itself for most characters.
char32_t FoldCase(char32_t c);

// Unicode's simple uppercase mapping of c; c itself where it has none.
char32_t CapitalOf(char32_t c);

// Whether a and b are the same text without regard to case, compared
// character by character through FoldCase. Bytes that are no UTF-8 match
// only themselves, so a Latin-1 name is compared as it stands.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// Turns every letter of the NUL-ended UTF-8 text into its capital, in
// place: a letter whose capital takes another number of bytes (as the
// dotless i does) stays as it is, and so do bytes that are no UTF-8.
void CapitalizeInPlace(char* text);
