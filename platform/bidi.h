// The Unicode bidirectional algorithm for one line at a time, from
// FriBidi, opened at run time by the first line that has a right-to-left
// character. Without the library every line is left to right, as before.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Where a line's paragraph direction comes from: its first strong
// character, or the setting.
enum class LineDirection { Auto, LeftToRight, RightToLeft };

// Whether c is a right-to-left letter (Hebrew, Arabic, Syriac, Thaana,
// N'Ko and the like) or a control that opens a right-to-left run.
bool IsRightToLeftCharacter(char32_t c);

// Whether c is a right-to-left letter or a mark that takes the direction
// of the letter before it (a line of these and blanks alone is all at
// level 1 when its paragraph runs right to left).
bool IsRightToLeftLetterOrMark(char32_t c);

// The embedding level of every character of line (one paragraph), into
// *levels, and the paragraph's own level (0 left to right, 1 right to
// left) in *paragraph. False, with neither set, without the library.
bool BidiLevels(std::span<const char32_t> line, LineDirection direction, std::vector<uint8_t>* levels, int* paragraph);

// The mirrored form of c shown at an odd level ("(" for ")"), c itself
// when it has none.
char32_t MirroredCharacter(char32_t c);
