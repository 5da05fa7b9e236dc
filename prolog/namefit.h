// A file name that fits in the page header beside the date stamp.
#pragma once

#include "platform/types.h"
#include "prolog/document.h"

#include <cstddef>

// The width of text in Helvetica-Bold, in 1/1000 of the type size: the
// document's code bytes when charset is given, else the bytes in the
// font's standard encoding.
ULONG BoldTextWidth(const char* text, const DocumentCharset* charset);

// The widest date stamp, in the same units.
ULONG WidestDateStamp();

// path as the header shows it in room units of a 13-unit type: the path
// itself, byte for byte, when it fits; else the longest start that fits
// before "..." and its last component, whole; else, when the last
// component alone is too wide or there is no directory, that component
// alone shortened in its middle: the end that fits in half the room
// after "...", and before them the longest start that fits. At most
// size - 1 bytes and a NUL; a character is never cut, neither a UTF-8
// sequence nor, with charset, the two code bytes of a wide one.
void FitFileName(const char* path, const DocumentCharset* charset, ULONG room, char* out, size_t size);
