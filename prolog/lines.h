// Writing through a PrologOutput: the pieces and lines every writer of
// prolog/ puts out, the fixed prolog texts as well as the character set's
// and the system fonts' generated lines.
//
// Prolog lines are fixed texts written at their full stored width,
// trailing blanks included; many end in "%" so that the padding is a
// comment. Every line ends with out.newline.
#pragma once

#include "prolog/document.h"

#include <span>
#include <string_view>

// A piece of a line, of any length.
void OutText(const PrologOutput& out, std::string_view text);

void OutLine(const PrologOutput& out, std::string_view text);
void OutLines(const PrologOutput& out, std::span<const std::string_view> lines);
