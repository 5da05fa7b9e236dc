// What one prolog is written from and where its bytes go: the two records
// every writer of prolog/ takes.
#pragma once

#include "platform/types.h"
#include "prolog/jobcodes.h"

struct DocumentCharset;
struct PageFormats;

// What one prolog is written from.
struct Document {
    const JobCodes& codes;
    const char* path;                 // shown in the file-name header
    const char* const* watermarkText; // kWatermarkLines lines, each ended by its NUL
    // The code bytes of the re-encoded fonts, when the text has characters
    // beyond ASCII to print as themselves; NULL for a document of the
    // printer's own encoding (the path and lines are then its bytes).
    const DocumentCharset* charset;
    // The file's name as it was given, for the DSC title; NULL: path.
    const char* name = nullptr;
    // A DSC document's header and footer formats, in its code bytes;
    // NULL: the header and page numbers the codes ask for.
    const PageFormats* formats = nullptr;
};

// Where the bytes go: pieces of a line, each line closed by newline
// (CR LF in a document). The shape of the engine's OutWrite and
// OutNewline, and either may not return: a stop ends the print thread in
// the middle of a write by unwinding its stack, so the prolog holds
// nothing between two writes that would need undoing. write returns
// count, which the prolog does not look at.
struct PrologOutput {
    USHORT (*write)(const void* bytes, USHORT count);
    void (*newline)();
};
