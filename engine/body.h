// The conversion of one input file's text into the document body.
#pragma once

#include "engine/printjob.h"
#include "engine/textbytes.h"

struct DocumentCharset;

// Reads inputFile to its end (or a failed read, a stop) and writes one
// "(...) show crlf " line per text line, "feed" per honoured form feed,
// then "lastpage" and EndOfJobByte. The Ctrl-Z bytes at the end of the
// file, with nothing but Ctrl-Z after them, end the text unprinted; any
// other prints as ^Z. A document whose page
// numbers reach five digits also gets kWidePageNumberLine, once, just
// before the line or feed that turns to that page.
//
// Without charset the bytes are the characters. With it they are decoded
// in its encoding and each character goes out as its code byte, one
// column; a character without one as kReplacementMark, two for a wide
// character, which never straddles two lines; each invalid byte of a
// UTF-8 text as one mark; a zero-width character as nothing. Returns how
// many characters and bytes printed as the mark.
TextMarks ConvertBody(const DocumentCharset* charset = nullptr);

// What ConvertAsciiBody found: whether it stopped at a byte beyond ASCII,
// and the bytes of the text before that one.
struct AsciiWatch {
    bool stopped = false;
    uint64_t asciiBytes = 0;
};

// ConvertBody of a text as its bytes, up to the first byte beyond ASCII:
// a document of the whole text when it has none, for which the text need
// not be read ahead once more.
TextMarks ConvertAsciiBody(AsciiWatch* watch);

// ConvertBody for a document in which turns pages turn before the turn
// to five-digit page numbers (kNoWidePageNumber: never), where ConvertBody
// takes TurnsBeforeWidePageNumber of the job: a few turns bring the wide
// line near without the thousands of pages before it.
TextMarks ConvertBodyTurning(const DocumentCharset* charset, ULONG turns, AsciiWatch* watch = nullptr);
