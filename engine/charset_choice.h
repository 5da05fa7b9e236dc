// The character set of a document: the text of a regular file is read
// ahead of the body to see which characters it uses and how it is
// encoded, and its header and watermark texts are put in the codes chosen.
#pragma once

#include "engine/printjob.h"
#include "prolog/charset.h"

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A piece of the read-ahead, in bytes.
constexpr uint32_t kScanPiece = 1 << 16;

// A character of the header or watermark takes at most twice as many code
// bytes as its UTF-8, a system font's escapes included.
constexpr size_t kMappedTitleSize = 2 * kLinuxPathSize;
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
    // The characters of the text that send a line down the cluster path
    // (engine/clusters.h), each once; and the runs of its lines to be
    // shaped.
    std::vector<char32_t> complex;
    std::bitset<0x110000> complexSeen;
    bool joinerSeen = false;
    std::vector<std::u32string> shapedRuns;
    BYTE scanBuffer[kScanPiece];
    // Why the system's fonts could not be used for the document, when it
    // needed them; empty otherwise.
    std::string fontFault;
};

// The 8-bit character set automatic reads a text in when it is not
// UTF-8, and a header or watermark string that is not valid UTF-8.
TextEncoding FallbackEncoding();

// How a header or watermark string is read, whatever the text's
// character set: as UTF-8 when it is valid, else in the fallback set.
TextEncoding EncodingOfString(std::string_view text);

// What the read-ahead found of UTF-8 in a text, in bytes beyond ASCII:
// those of valid sequences, the invalid ones (each byte of a sequence
// that breaks off or makes no character, a truncated last one too, and
// each byte that starts none), and the most invalid ones in a row.
struct Utf8Tally {
    uint64_t validBytes = 0;
    uint64_t invalidBytes = 0;
    uint64_t longestInvalidRun = 0;
    uint64_t invalidRun = 0; // the run the scan is in
};

// Automatic's threshold for stray bytes in a UTF-8 text: at most one
// invalid byte in every kStrayBytesPer bytes beyond ASCII, or
// kStrayBytesAnyway in all when that is more; no more than
// kStrayBytesInARow in a row (a four-byte sequence cut short); and
// kValidBytesPerStray bytes of valid sequences at least for each, so that
// a Latin-1 text whose accented letters happen to make a valid pair
// stays Latin-1.
constexpr uint64_t kStrayBytesPer = 1000;
constexpr uint64_t kStrayBytesAnyway = 4;
constexpr uint64_t kStrayBytesInARow = 3;
constexpr uint64_t kValidBytesPerStray = 4;

// Whether automatic takes a text beyond ASCII as UTF-8: its invalid
// bytes within the threshold above (none at all is within it).
bool IsUtf8Text(const Utf8Tally& tally);

// Whether the job prints a text of ASCII alone as its bytes, the body's
// as they are: under the automatic character set, lines not all set right
// to left.
bool AsciiTextPrintsAsBytes(const PrintJobRecord& job);

// ChooseCharset's asciiBefore for a text known to be ASCII alone.
constexpr uint64_t kWholeText = UINT64_MAX;

// The character sets of the file just opened as input. document: the
// codes of the prolog, its header and watermark texts (choice's mapped
// texts, made from title and JobWatermarkText) and the body's when it is
// decoded; NULL when the whole document is the bytes as they are (as-is;
// automatic for a text, a name and a watermark of ASCII alone, or a text
// that cannot be read ahead, which SpoolInput has copied first). body:
// the same charset when the body is decoded, NULL when its bytes go to
// the printer as they are (as-is; automatic for a text of ASCII alone).
struct ChosenCharsets {
    const DocumentCharset* document;
    const DocumentCharset* body;
};
//
// printed: the other texts the prolog prints (a header's and a footer's),
// noted as the title is, each read on its own; MapPrintedText then gives
// each in the document's codes. asciiBefore: the bytes at the start of a
// regular file known to be ASCII, which need not be read ahead (kWholeText:
// all of them, when AsciiTextPrintsAsBytes).
ChosenCharsets ChooseCharset(const PrintJobRecord& job, HFILE input, const char* title, CharsetChoice& choice,
    std::span<const std::string> printed = {}, uint64_t asciiBefore = 0);

// text, one of ChooseCharset's printed texts, in charset's codes.
std::string MapPrintedText(const DocumentCharset& charset, const std::string& text);
