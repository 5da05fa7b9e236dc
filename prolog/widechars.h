// The characters that take two columns of the text: East Asian Wide and
// Fullwidth ones, for the Latin code bytes and the system fonts alike.
#pragma once

bool IsWideCharacter(char32_t character);
