// The character set of a document: the text of a regular file is read
// ahead of the body to see which characters it uses and how it is
// encoded, and its header and watermark texts are put in the codes chosen.
#pragma once

#include "engine/printjob.h"
#include "prolog/charset.h"

#include <bitset>
#include <string>
#include <vector>

// A piece of the read-ahead, in bytes.
constexpr uint32_t kScanPiece = 1 << 16;

// A character of the header or watermark takes at most twice as many code
// bytes as its UTF-8, a system font's escapes included.
constexpr size_t kMappedTitleSize = 2 * kPathSize;
constexpr size_t kMappedLineSize = 4 * kWatermarkLineSize;

// What the choice keeps for the document being written. Made once for a
// job and used by one document after another: ChooseCharset starts each
// part afresh but otherSeen, which it clears by others alone.
struct CharsetChoice {
    DocumentCharset charset;
    // The header and watermark texts in charset's codes.
    char mappedTitle[kMappedTitleSize];
    char mappedWatermark[kWatermarkLines][kMappedLineSize];
    // The characters beyond ASCII that the text uses and the Latin rows do
    // not hold, each once, in the order they were first seen.
    std::bitset<0x110000> otherSeen;
    std::vector<char32_t> others;
    BYTE scanBuffer[kScanPiece];
    // Why the system's fonts could not be used for the document, when it
    // needed them; empty otherwise.
    std::string fontFault;
};

// The character set of the file just opened as input: NULL when its bytes
// go to the printer as they are (as-is; automatic for a text of ASCII
// alone, or one that cannot be read ahead, which SpoolInput has copied
// first). Otherwise choice.charset, with choice's mapped texts made from
// title and JobWatermarkText.
const DocumentCharset* ChooseCharset(const PrintJobRecord& job, HFILE input, const char* title, CharsetChoice& choice);
