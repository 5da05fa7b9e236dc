// Writing through a PrologOutput: the pieces and lines every writer of
// prolog/ puts out, the fixed prolog texts as well as the character set's
// and the system fonts' generated lines.
//
// Prolog lines are fixed texts written at their full stored width,
// trailing blanks included; many end in "%" so that the padding is a
// comment. Every line ends with out.newline.
#pragma once

#include "prolog/document.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A piece of a line, of any length.
void OutText(const PrologOutput& out, std::string_view text);

void OutLine(const PrologOutput& out, std::string_view text);
void OutLines(const PrologOutput& out, std::span<const std::string_view> lines);

// Generated words, such as pairs of code and glyph name, each ending in a
// blank, put on lines: a line goes out as soon as it is longer than 60
// characters, the rest at the end. A word is never split.
void OutWrappedLines(const PrologOutput& out, const std::vector<std::string>& words);

// The pieces one after the other, for a generated line.
std::string Joined(std::initializer_list<std::string_view> pieces);
