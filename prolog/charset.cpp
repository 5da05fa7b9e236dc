/*
 * Turns a document's text bytes into code bytes of re-encoded Courier and Helvetica-Bold, and
 * writes the PostScript that sets those fonts up. The state is one DocumentCharset, filled in a
 * fixed order: ResetCharset, the noting of characters, AssignCodes, then AddFallbackFonts for what
 * has no Latin code. After that MapText, MappedColumns and OutCharsetBlock read it and must see
 * the same codes, or the strings and the fonts disagree. Rows of kRows are the common key: used
 * and codeOf are indexed by row, and glyphAt leads from a code back to its row. TextDecoder feeds
 * the scanning, noting and mapping alike, so they split broken UTF-8 in the same way.
 */
#include "prolog/charset.h"

#include "prolog/lines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace {

// ISO Latin-1 from U+00A0 and the rest of the Latin set of the printers'
// standard fonts (the 35 fonts of PostScript 3 and their Central
// European extension), by character.
constexpr LatinGlyph kRows[] = { { 0x00A0, "space", 278 }, { 0x00A1, "exclamdown", 333 }, { 0x00A2, "cent", 556 },
    { 0x00A3, "sterling", 556 }, { 0x00A4, "currency", 556 }, { 0x00A5, "yen", 556 }, { 0x00A6, "brokenbar", 280 },
    { 0x00A7, "section", 556 }, { 0x00A8, "dieresis", 333 }, { 0x00A9, "copyright", 737 },
    { 0x00AA, "ordfeminine", 370 }, { 0x00AB, "guillemotleft", 556 }, { 0x00AC, "logicalnot", 584 },
    { 0x00AD, "hyphen", 333 }, { 0x00AE, "registered", 737 }, { 0x00AF, "macron", 333 }, { 0x00B0, "degree", 400 },
    { 0x00B1, "plusminus", 584 }, { 0x00B2, "twosuperior", 333 }, { 0x00B3, "threesuperior", 333 },
    { 0x00B4, "acute", 333 }, { 0x00B5, "mu", 611 }, { 0x00B6, "paragraph", 556 }, { 0x00B7, "periodcentered", 278 },
    { 0x00B8, "cedilla", 333 }, { 0x00B9, "onesuperior", 333 }, { 0x00BA, "ordmasculine", 365 },
    { 0x00BB, "guillemotright", 556 }, { 0x00BC, "onequarter", 834 }, { 0x00BD, "onehalf", 834 },
    { 0x00BE, "threequarters", 834 }, { 0x00BF, "questiondown", 611 }, { 0x00C0, "Agrave", 722 },
    { 0x00C1, "Aacute", 722 }, { 0x00C2, "Acircumflex", 722 }, { 0x00C3, "Atilde", 722 }, { 0x00C4, "Adieresis", 722 },
    { 0x00C5, "Aring", 722 }, { 0x00C6, "AE", 1000 }, { 0x00C7, "Ccedilla", 722 }, { 0x00C8, "Egrave", 667 },
    { 0x00C9, "Eacute", 667 }, { 0x00CA, "Ecircumflex", 667 }, { 0x00CB, "Edieresis", 667 }, { 0x00CC, "Igrave", 278 },
    { 0x00CD, "Iacute", 278 }, { 0x00CE, "Icircumflex", 278 }, { 0x00CF, "Idieresis", 278 }, { 0x00D0, "Eth", 722 },
    { 0x00D1, "Ntilde", 722 }, { 0x00D2, "Ograve", 778 }, { 0x00D3, "Oacute", 778 }, { 0x00D4, "Ocircumflex", 778 },
    { 0x00D5, "Otilde", 778 }, { 0x00D6, "Odieresis", 778 }, { 0x00D7, "multiply", 584 }, { 0x00D8, "Oslash", 778 },
    { 0x00D9, "Ugrave", 722 }, { 0x00DA, "Uacute", 722 }, { 0x00DB, "Ucircumflex", 722 }, { 0x00DC, "Udieresis", 722 },
    { 0x00DD, "Yacute", 667 }, { 0x00DE, "Thorn", 667 }, { 0x00DF, "germandbls", 611 }, { 0x00E0, "agrave", 556 },
    { 0x00E1, "aacute", 556 }, { 0x00E2, "acircumflex", 556 }, { 0x00E3, "atilde", 556 }, { 0x00E4, "adieresis", 556 },
    { 0x00E5, "aring", 556 }, { 0x00E6, "ae", 889 }, { 0x00E7, "ccedilla", 556 }, { 0x00E8, "egrave", 556 },
    { 0x00E9, "eacute", 556 }, { 0x00EA, "ecircumflex", 556 }, { 0x00EB, "edieresis", 556 }, { 0x00EC, "igrave", 278 },
    { 0x00ED, "iacute", 278 }, { 0x00EE, "icircumflex", 278 }, { 0x00EF, "idieresis", 278 }, { 0x00F0, "eth", 611 },
    { 0x00F1, "ntilde", 611 }, { 0x00F2, "ograve", 611 }, { 0x00F3, "oacute", 611 }, { 0x00F4, "ocircumflex", 611 },
    { 0x00F5, "otilde", 611 }, { 0x00F6, "odieresis", 611 }, { 0x00F7, "divide", 584 }, { 0x00F8, "oslash", 611 },
    { 0x00F9, "ugrave", 611 }, { 0x00FA, "uacute", 611 }, { 0x00FB, "ucircumflex", 611 }, { 0x00FC, "udieresis", 611 },
    { 0x00FD, "yacute", 556 }, { 0x00FE, "thorn", 611 }, { 0x00FF, "ydieresis", 556 }, { 0x0100, "Amacron", 722 },
    { 0x0101, "amacron", 556 }, { 0x0102, "Abreve", 722 }, { 0x0103, "abreve", 556 }, { 0x0104, "Aogonek", 722 },
    { 0x0105, "aogonek", 556 }, { 0x0106, "Cacute", 722 }, { 0x0107, "cacute", 556 }, { 0x010C, "Ccaron", 722 },
    { 0x010D, "ccaron", 556 }, { 0x010E, "Dcaron", 722 }, { 0x010F, "dcaron", 743 }, { 0x0110, "Dcroat", 722 },
    { 0x0111, "dcroat", 611 }, { 0x0112, "Emacron", 667 }, { 0x0113, "emacron", 556 }, { 0x0116, "Edotaccent", 667 },
    { 0x0117, "edotaccent", 556 }, { 0x0118, "Eogonek", 667 }, { 0x0119, "eogonek", 556 }, { 0x011A, "Ecaron", 667 },
    { 0x011B, "ecaron", 556 }, { 0x011E, "Gbreve", 778 }, { 0x011F, "gbreve", 611 }, { 0x0122, "Gcommaaccent", 778 },
    { 0x0123, "gcommaaccent", 611 }, { 0x012A, "Imacron", 278 }, { 0x012B, "imacron", 278 }, { 0x012E, "Iogonek", 278 },
    { 0x012F, "iogonek", 278 }, { 0x0130, "Idotaccent", 278 }, { 0x0131, "dotlessi", 278 },
    { 0x0136, "Kcommaaccent", 722 }, { 0x0137, "kcommaaccent", 556 }, { 0x0139, "Lacute", 611 },
    { 0x013A, "lacute", 278 }, { 0x013B, "Lcommaaccent", 611 }, { 0x013C, "lcommaaccent", 278 },
    { 0x013D, "Lcaron", 611 }, { 0x013E, "lcaron", 400 }, { 0x0141, "Lslash", 611 }, { 0x0142, "lslash", 278 },
    { 0x0143, "Nacute", 722 }, { 0x0144, "nacute", 611 }, { 0x0145, "Ncommaaccent", 722 },
    { 0x0146, "ncommaaccent", 611 }, { 0x0147, "Ncaron", 722 }, { 0x0148, "ncaron", 611 }, { 0x014C, "Omacron", 778 },
    { 0x014D, "omacron", 611 }, { 0x0150, "Ohungarumlaut", 778 }, { 0x0151, "ohungarumlaut", 611 },
    { 0x0152, "OE", 1000 }, { 0x0153, "oe", 944 }, { 0x0154, "Racute", 722 }, { 0x0155, "racute", 389 },
    { 0x0156, "Rcommaaccent", 722 }, { 0x0157, "rcommaaccent", 389 }, { 0x0158, "Rcaron", 722 },
    { 0x0159, "rcaron", 389 }, { 0x015A, "Sacute", 667 }, { 0x015B, "sacute", 556 }, { 0x015E, "Scedilla", 667 },
    { 0x015F, "scedilla", 556 }, { 0x0160, "Scaron", 667 }, { 0x0161, "scaron", 556 }, { 0x0162, "Tcommaaccent", 611 },
    { 0x0163, "tcommaaccent", 333 }, { 0x0164, "Tcaron", 611 }, { 0x0165, "tcaron", 389 }, { 0x016A, "Umacron", 722 },
    { 0x016B, "umacron", 611 }, { 0x016E, "Uring", 722 }, { 0x016F, "uring", 611 }, { 0x0170, "Uhungarumlaut", 722 },
    { 0x0171, "uhungarumlaut", 611 }, { 0x0172, "Uogonek", 722 }, { 0x0173, "uogonek", 611 },
    { 0x0178, "Ydieresis", 667 }, { 0x0179, "Zacute", 611 }, { 0x017A, "zacute", 500 }, { 0x017B, "Zdotaccent", 611 },
    { 0x017C, "zdotaccent", 500 }, { 0x017D, "Zcaron", 611 }, { 0x017E, "zcaron", 500 }, { 0x0192, "florin", 556 },
    { 0x02C6, "circumflex", 333 }, { 0x02C7, "caron", 333 }, { 0x02D8, "breve", 333 }, { 0x02D9, "dotaccent", 333 },
    { 0x02DA, "ring", 333 }, { 0x02DB, "ogonek", 333 }, { 0x02DC, "tilde", 333 }, { 0x02DD, "hungarumlaut", 333 },
    { 0x2013, "endash", 556 }, { 0x2014, "emdash", 1000 }, { 0x2018, "quoteleft", 278 }, { 0x2019, "quoteright", 278 },
    { 0x201A, "quotesinglbase", 278 }, { 0x201C, "quotedblleft", 500 }, { 0x201D, "quotedblright", 500 },
    { 0x201E, "quotedblbase", 500 }, { 0x2020, "dagger", 556 }, { 0x2021, "daggerdbl", 556 }, { 0x2022, "bullet", 350 },
    { 0x2026, "ellipsis", 1000 }, { 0x2030, "perthousand", 1000 }, { 0x2039, "guilsinglleft", 333 },
    { 0x203A, "guilsinglright", 333 }, { 0x2044, "fraction", 278 }, { 0x20AC, "Euro", 556 },
    { 0x2122, "trademark", 1000 }, { 0x2202, "partialdiff", 494 }, { 0x2211, "summation", 996 },
    { 0x2212, "minus", 584 }, { 0x221A, "radical", 549 }, { 0x2260, "notequal", 549 }, { 0x2264, "lessequal", 549 },
    { 0x2265, "greaterequal", 549 }, { 0x25CA, "lozenge", 494 }, { 0xFB01, "fi", 611 }, { 0xFB02, "fl", 611 } };
// The arrays used and codeOf in DocumentCharset have kMaxLatinGlyphs entries and are indexed by
// row, so a longer table would run past their ends.
static_assert(std::size(kRows) <= kMaxLatinGlyphs);

// The order is relied on twice: CountTableRows stops at the first row past the table, and
// LatinGlyphIndex ends its scan at the first greater character.
constexpr bool Sorted()
{
    for (size_t i = 1; i < std::size(kRows); i++) {
        // Equal neighbours fail too: of two rows for one character, the row table would keep the
        // later one and leave the other out of reach.
        if (kRows[i - 1].character >= kRows[i].character)
            return false;
    }
    return true;
}
static_assert(Sorted(), "the rows are in the order of their characters");

// Latin-1 and the glyphs a Latin-1 text on Linux most often holds beside
// it, for a text that is not read ahead: 96 and 32 codes.
constexpr char32_t kCommonExtras[] = { 0x0152, 0x0153, 0x0160, 0x0161, 0x0178, 0x017D, 0x017E, 0x0141, 0x0142, 0x0192,
    0x02C6, 0x02DC, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022, 0x2026,
    0x2030, 0x2039, 0x203A, 0x20AC, 0x2122, 0x2212, 0xFB01, 0xFB02 };
// With the 96 codes of Latin-1 at 0xA0 to 0xFF, 32 more fill the upper half exactly: 96 + 32 =
// 128. One more extra would get no code from AssignCodes.
static_assert(std::size(kCommonExtras) == 32);

// A character without a row is dropped silently, so a caller that has to know about it looks it up
// first, as NoteCharacters does.
void Note(DocumentCharset* charset, char32_t character)
{
    int row = LatinGlyphIndex(character);
    if (row >= 0)
        charset->used[row] = true;
}

} // namespace

const std::span<const LatinGlyph> kLatinGlyphs = kRows;

namespace {

// The rows of the characters below U+2300, where all but three are.
constexpr char32_t kRowTableEnd = 0x2300;
// Built at compile time, to make the lookup of a character below U+2300 a single array read. No
// row is -1, because 0 is a real row, that of U+00A0.
constexpr std::array<int16_t, kRowTableEnd> MakeRowTable()
{
    std::array<int16_t, kRowTableEnd> table {};
    for (auto& row : table)
        row = -1;
    for (size_t i = 0; i < std::size(kRows); i++) {
        // The rows from U+25CA on would index past the end of the table; LatinGlyphIndex scans for
        // those.
        if (kRows[i].character < kRowTableEnd)
            table[kRows[i].character] = static_cast<int16_t>(i);
    }
    return table;
}
constexpr std::array<int16_t, kRowTableEnd> kRowTable = MakeRowTable();

// Gives the index of the first row at or above kRowTableEnd, where the scan in LatinGlyphIndex
// begins. This holds because the rows are sorted.
constexpr size_t CountTableRows()
{
    size_t n = 0;
    while (n < std::size(kRows) && kRows[n].character < kRowTableEnd)
        n++;
    return n;
}
constexpr size_t kTableRows = CountTableRows();

} // namespace

int LatinGlyphIndex(char32_t character)
{
    // ASCII and U+0080 to U+009F have no row and give -1 here, so callers handle ASCII by
    // themselves.
    if (character < kRowTableEnd)
        return kRowTable[character];
    // The few rows past the table, the last ones, in order.
    for (size_t i = kTableRows; i < std::size(kRows) && kRows[i].character <= character; i++) {
        if (kRows[i].character == character)
            return static_cast<int>(i);
    }
    return -1;
}

// Collects a sequence over several calls: the lead byte sets length_ and missing_, and each
// continuation shifts six bits into partial_. For E2 82 AC, partial_ goes 0x2, 0x82, 0x20AC, and
// the third call returns true. When it returns false, *character is not written. Call TakePending
// after every Feed, before the next byte.
bool TextDecoder::Feed(BYTE byte, char32_t* character)
{
    // Each Latin-1 byte is its own character number, so no sequence opens, no byte is held back,
    // and Finish has nothing to report.
    if (encoding_ == TextEncoding::Latin1) {
        *character = byte;
        return true;
    }
    if (missing_ > 0) {
        if (IsUtf8Continuation(byte)) {
            partial_ = (partial_ << 6) | (byte & 0x3F);
            if (--missing_ > 0)
                return false;
            *character = IsUtf8Character(partial_, length_) ? partial_ : kInvalidCharacter;
            // Set for a good character as well; the count means something just after
            // kInvalidCharacter. A complete sequence that makes no character stands for all its
            // bytes.
            invalidBytes_ = length_;
            return true;
        }
        // The sequence broke off: its bytes so far are invalid, and this
        // byte starts afresh on the next call.
        invalidBytes_ = length_ - missing_;
        missing_ = 0;
        *character = kInvalidCharacter;
        // One call can hand out one character, and that is the invalid one, so the byte waits.
        // When TakePending feeds it again missing_ is 0, so it cannot be held back a second time.
        pending_ = byte;
        hasPending_ = true;
        return true;
    }
    const unsigned length = Utf8SequenceLength(byte);
    // Length 1 is an ASCII byte, complete at once; length 0 is a byte that cannot start a sequence
    // and counts as one invalid byte.
    if (length <= 1) {
        *character = length == 1 ? byte : kInvalidCharacter;
        invalidBytes_ = 1;
        return true;
    }
    // Keeps the payload bits of the lead byte and opens the sequence; the continuations still due
    // are one fewer than its length.
    partial_ = byte & Utf8LeadBits(length);
    length_ = length;
    missing_ = length - 1;
    return false;
}

// Clears the open sequence, so a second call returns false. It does not look at a held byte, which
// must have been taken before.
bool TextDecoder::Finish(char32_t* character)
{
    if (missing_ == 0)
        return false;
    invalidBytes_ = length_ - missing_;
    missing_ = 0;
    *character = kInvalidCharacter;
    return true;
}

// Runs the whole text through the decoder; empty text counts as valid and pure ASCII.
TextScan ScanText(std::string_view text)
{
    TextScan scan;
    TextDecoder decoder(TextEncoding::Utf8);
    for (char ch : text) {
        const BYTE byte = static_cast<BYTE>(ch);
        scan.nonAscii |= byte >= 0x80;
        char32_t c;
        // The order of the test matters: c has a value just when Feed returned true.
        if (decoder.Feed(byte, &c) && c == kInvalidCharacter)
            scan.validUtf8 = false;
        // The byte that broke a sequence has to go back in, since it may itself open the next
        // sequence.
        if (decoder.TakePending(&c) && c == kInvalidCharacter)
            scan.validUtf8 = false;
    }
    char32_t c;
    // A text that ends inside a sequence, such as a lone E2 at its end, is found invalid here and
    // nowhere earlier.
    if (decoder.Finish(&c))
        scan.validUtf8 = false;
    return scan;
}

// Has to run before characters are noted. The empty marks differ: codeOf uses 0, as the codes
// given out start at 0x80, while glyphAt needs -1, as 0 is a row.
void ResetCharset(DocumentCharset* charset, TextEncoding encoding)
{
    charset->encoding = encoding;
    std::fill(std::begin(charset->used), std::end(charset->used), false);
    std::fill(std::begin(charset->codeOf), std::end(charset->codeOf), BYTE { 0 });
    std::fill(std::begin(charset->glyphAt), std::end(charset->glyphAt), SHORT { -1 });
    charset->fallback = FallbackFonts {};
}

// Adds to what is already noted, so several texts can share one charset. Each call starts a new
// decoder, so a sequence split between two calls is not joined. ASCII has no row and therefore
// reaches other as well, line ends included. A sequence left open at the end is ignored, as it
// could give no character to note.
void NoteCharacters(
    DocumentCharset* charset, std::string_view text, TextEncoding encoding, const std::function<void(char32_t)>& other)
{
    TextDecoder decoder(encoding);
    auto note = [&](char32_t c) {
        if (LatinGlyphIndex(c) >= 0)
            Note(charset, c);
        else if (other && c != kInvalidCharacter && !IsZeroWidthCharacter(c))
            other(c);
    };
    for (char ch : text) {
        char32_t c;
        if (decoder.Feed(static_cast<BYTE>(ch), &c))
            note(c);
        if (decoder.TakePending(&c))
            note(c);
    }
}

// Marks exactly 128 rows, so AssignCodes fills every code from 128 to 255. If system fonts are
// then added, the character at 255 finds no free code to move to.
void NoteCommonCharacters(DocumentCharset* charset)
{
    for (char32_t c = 0xA0; c <= 0xFF; c++)
        Note(charset, c);
    for (char32_t c : kCommonExtras)
        Note(charset, c);
}

// Runs once after the noting and before AddFallbackFonts. A second run without a reset would give
// the characters above U+00FF second codes while the first ones stay taken.
void AssignCodes(DocumentCharset* charset)
{
    // Latin-1 first, each at its own code; then the others in the codes
    // left, from 128 up.
    for (size_t row = 0; row < std::size(kRows); row++) {
        const char32_t c = kRows[row].character;
        // This pass comes first so that no other character can take a Latin-1 character's own
        // code. With é and the Euro sign used, é keeps 0xE9 and the Euro sign gets 0x80.
        if (charset->used[row] && c <= 0xFF) {
            charset->codeOf[row] = static_cast<BYTE>(c);
            charset->glyphAt[c - 0x80] = static_cast<SHORT>(row);
        }
    }
    // An index into glyphAt, that is, the code less 0x80. It moves forward and is not reset, so
    // codes go out in row order: after NoteCommonCharacters, U+0141 gets 0x80 and U+FB02 gets
    // 0x9F.
    int free = 0;
    for (size_t row = 0; row < std::size(kRows); row++) {
        if (!charset->used[row] || kRows[row].character <= 0xFF)
            continue;
        while (free < 128 && charset->glyphAt[free] >= 0)
            free++;
        // The upper half is full, so this row and the later ones keep codeOf 0, which HasLatinCode
        // reads as having no code.
        if (free == 128)
            break;
        charset->codeOf[row] = static_cast<BYTE>(0x80 + free);
        charset->glyphAt[free] = static_cast<SHORT>(row);
    }
}

// ASCII needs no noting and has its code even in an empty charset. Other characters need a row and
// a code given by AssignCodes.
bool HasLatinCode(const DocumentCharset& charset, char32_t c)
{
    if (c < 0x80)
        return true;
    const int row = c == kInvalidCharacter ? -1 : LatinGlyphIndex(c);
    return row >= 0 && charset.codeOf[row] != 0;
}

// Tries the Latin font first, so a system font's glyph serves just a character without a Latin
// code. On false, *code is left unwritten, while *font and *partByte are set.
bool CodeOf(const DocumentCharset& charset, char32_t c, BYTE* font, BYTE* code, BYTE* partByte)
{
    *font = kLatinFontByte;
    *partByte = 0;
    if (HasLatinCode(charset, c)) {
        *code = static_cast<BYTE>(c < 0x80 ? c : charset.codeOf[LatinGlyphIndex(c)]);
        // The row is known to be 0 or more here, because HasLatinCode has found it with a code.
        return true;
    }
    if (const FallbackGlyph* glyph = c == kInvalidCharacter ? nullptr : FallbackGlyphOf(charset.fallback, c)) {
        *font = glyph->font;
        *code = glyph->code;
        *partByte = glyph->partByte;
        return true;
    }
    return false;
}

// Needs the codes of AssignCodes in place: run before it, the escape's code could still be handed
// to a character.
void AddFallbackFonts(DocumentCharset* charset, std::vector<FontSubset> subsets)
{
    AssignFallbackCodes(&charset->fallback, std::move(subsets));
    // Without system fonts there is no escape, and 255 stays an ordinary code, for instance that
    // of ÿ. MappedColumns and OutCharsetBlock make the same test and must agree with this one.
    if (charset->fallback.parts.empty())
        return;
    const SHORT row = charset->glyphAt[kFontEscape - 0x80];
    if (row < 0)
        return;
    // Both directions are cleared before the search, so if no lower code is free the character is
    // left without a Latin code and CodeOf looks for it in the system fonts. With é and ÿ alone in
    // use, ÿ moves from 0xFF to 0x80.
    charset->glyphAt[kFontEscape - 0x80] = -1;
    charset->codeOf[row] = 0;
    for (int free = 0; free < kFontEscape - 0x80; free++) {
        if (charset->glyphAt[free] < 0) {
            charset->glyphAt[free] = row;
            charset->codeOf[row] = static_cast<BYTE>(0x80 + free);
            return;
        }
    }
}

// size has to be 1 or more: size - 1 is unsigned, and the NUL is written in every case. Text that
// does not fit is cut at a character, so the result stands for a beginning of the text.
void MapText(const DocumentCharset& charset, const char* text, TextEncoding encoding, char* out, size_t size)
{
    const std::string_view in(text);
    TextDecoder decoder(encoding);
    size_t n = 0;
    // The font the bytes written so far end in. Each string starts in the Latin font, as
    // MappedColumns assumes too, and may end in another.
    BYTE font = kLatinFontByte;
    bool full = false;
    // Puts one character's bytes, in font its, whole, or ends the text.
    auto putBytes = [&](BYTE its, const char* bytes, size_t length) {
        // At most four are used: the escape, the font byte, a part's byte and the code.
        char all[6];
        size_t total = 0;
        if (font != its) {
            all[total++] = static_cast<char>(kFontEscape);
            all[total++] = static_cast<char>(its);
        }
        memcpy(all + total, bytes, length);
        total += length;
        // Once something has not fitted, full keeps out everything after it, even a shorter
        // character that would fit, so no gap can arise. With size 4 and A written, a character
        // needing four bytes fails (1 + 4 > 3), and a B after it is dropped too.
        if (full || n + total > size - 1) {
            full = true;
            return;
        }
        memcpy(out + n, all, total);
        n += total;
        // Changed after the bytes are stored, so font names what out really holds.
        font = its;
    };
    auto put = [&](char32_t c) {
        static const char marks[2] = { kReplacementMark, kReplacementMark };
        // Tested before any bytes are put, so it does not cause a change of font either.
        if (IsZeroWidthCharacter(c))
            return;
        if (c == kInvalidCharacter) {
            // Reads the decoder's count for the character just given, so put has to run before the
            // next Feed or TakePending. E2 82 41 becomes two marks, then A.
            for (unsigned k = decoder.InvalidBytes(); k > 0; k--)
                putBytes(kLatinFontByte, marks, 1);
            return;
        }
        BYTE its = kLatinFontByte, code = 0, partByte = 0;
        if (CodeOf(charset, c, &its, &code, &partByte)) {
            const char bytes[2] = { static_cast<char>(partByte), static_cast<char>(code) };
            if (partByte)
                putBytes(its, bytes, 2);
            else
                putBytes(its, bytes + 1, 1);
        } else {
            // Two marks for a wide character keep the columns it would have taken. They go in one
            // call, so both are written or neither.
            putBytes(kLatinFontByte, marks, IsWideCharacter(c) ? 2 : 1);
        }
    };
    for (char ch : in) {
        char32_t c;
        if (decoder.Feed(static_cast<BYTE>(ch), &c))
            put(c);
        // Comes after put for the Feed above, since taking the held byte may change the count of
        // invalid bytes.
        if (decoder.TakePending(&c))
            put(c);
    }
    char32_t c;
    if (decoder.Finish(&c))
        put(c);
    // putBytes keeps n at size - 1 or less, so there is room for the NUL.
    out[n] = '\0';
}

// Walks the bytes as MapText lays them out, following the escapes to know which font a code
// belongs to. An A, an escape with its font byte, and one code of a wide part give 1 + 0 + 2 = 3
// columns.
size_t MappedColumns(const DocumentCharset& charset, const char* text)
{
    size_t columns = 0;
    BYTE font = kLatinFontByte;
    bool level = false;
    const FallbackPart* part = nullptr;
    for (const char* p = text; *p; p++) {
        const BYTE byte = static_cast<BYTE>(*p);
        if (byte == kFontEscape && !charset.fallback.parts.empty()) {
            // A string cut after the escape ends the count here; stepping on would read past the
            // NUL.
            if (!p[1])
                break;
            font = static_cast<BYTE>(*++p);
            level = IsFontLevel(charset.fallback, font);
            // Outside a level the part holds until the next escape; in a level it is looked up
            // again for each character, from the byte before its code.
            part = level ? nullptr : FallbackPartOf(charset.fallback, font);
            continue;
        }
        if (level) {
            // A part's byte, then the code.
            if (!p[1])
                break;
            part = FallbackPartOf(charset.fallback, font, byte);
            p++;
        }
        // With no part, as for plain Latin text, a code takes one column.
        columns += part && part->wide ? 2 : 1;
    }
    return columns;
}

// Writes the code table first, then the procedure that reads it, then the two fonts. It comes
// after AssignCodes and AddFallbackFonts, because it prints the codes as they stand in glyphAt.
void OutCharsetBlock(const PrologOutput& out, const DocumentCharset& charset, double lineEm)
{
    // The codes as pairs of code and glyph name, a few to a line.
    OutLine(out, "/KarvoCodes [");
    // A pair looks like "233 /eacute ". With no codes given the array is empty and the PostScript
    // loop over it does not run, but the fonts still get their quotesingle and grave.
    std::vector<std::string> pairs;
    for (int i = 0; i < 128; i++) {
        if (charset.glyphAt[i] >= 0)
            pairs.push_back(Joined({ std::to_string(128 + i), " /", kRows[charset.glyphAt[i]].name, " " }));
    }
    OutWrappedLines(out, pairs);
    // Copies the font without its FID, which definefont sets anew, and with its own Encoding
    // array, so the original is not changed. The upper half is cleared to .notdef before the pairs
    // are put in. A name missing from CharStrings is swapped for question; a font without a
    // CharStrings entry skips that test.
    static constexpr std::string_view kReencode[] = {
        "] def",
        "/KarvoReencode { dup findfont dup length dict begin",
        "  { 1 index /FID ne { def } { pop pop } ifelse } forall",
        "  /Encoding Encoding 256 array copy def",
        "  Encoding 39 /quotesingle put Encoding 96 /grave put",
        "  128 1 255 { Encoding exch /.notdef put } for",
        "  0 2 KarvoCodes length 1 sub { KarvoCodes exch 2 getinterval aload pop",
        "    currentdict /CharStrings known",
        "      { CharStrings 1 index known not { pop /question } if } if",
        "    Encoding 3 1 roll put } for",
        "  currentdict end definefont pop } bind def",
        "/Courier KarvoReencode /Helvetica-Bold KarvoReencode",
    };
    OutLines(out, kReencode);
    if (charset.fallback.parts.empty())
        return;
    // These lines stay between the two groups: the composites below call KarvoComposite, which has
    // to be defined by then, and build on the re-encoded fonts above.
    OutFallbackFonts(out, charset.fallback, lineEm);
    // The re-encoded Helvetica-Bold is first copied to KarvoLatinBold, which keeps it within reach
    // under a name of its own once Helvetica-Bold names the composite.
    static constexpr std::string_view kComposites[] = {
        "/KarvoCopy { findfont dup length dict begin",
        "  { 1 index /FID ne { def } { pop pop } ifelse } forall",
        "  currentdict end definefont pop } bind def",
        "/KarvoLatinBold /Helvetica-Bold KarvoCopy",
        "/Courier /Courier KarvoComposite /Helvetica-Bold /KarvoLatinBold KarvoComposite",
    };
    OutLines(out, kComposites);
}
