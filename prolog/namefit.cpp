#include "prolog/namefit.h"

#include "platform/utf8.h"
#include "prolog/charset.h"
#include "prolog/datestamp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Helvetica-Bold's widths (its AFM metrics), for the codes 32 to 126 of
// its standard encoding, and 128 to 255 (0 where the encoding has no
// glyph).
constexpr USHORT kAsciiWidths[95] = { 278, 333, 474, 556, 556, 889, 722, 278, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667, 611,
    778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333,
    584, 556, 278, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611, 611, 611, 389, 556, 333,
    611, 556, 778, 556, 556, 500, 389, 280, 389, 584 };
constexpr USHORT kStandardHighWidths[128] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 333, 556, 556, 278, 556, 556, 556, 556, 238, 500, 556, 333, 333, 611, 611, 0, 556, 556, 556,
    278, 0, 556, 350, 278, 500, 500, 556, 1000, 1000, 0, 611, 0, 333, 333, 333, 333, 333, 333, 333, 333, 0, 333, 333, 0,
    333, 333, 333, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 0, 370, 0, 0, 0, 0, 611, 778, 1000, 365,
    0, 0, 0, 0, 0, 889, 0, 0, 0, 278, 0, 0, 278, 611, 944, 611, 0, 0, 0, 0 };
constexpr USHORT kQuoteSingleWidth = 238; // 0x27 in a re-encoded font
constexpr USHORT kGraveWidth = 333;       // 0x60 in a re-encoded font
constexpr ULONG kTypeSize = 13;

ULONG ByteWidth(BYTE byte, const DocumentCharset* charset)
{
    if (byte < 0x20 || byte == 0x7F)
        return 0;
    if (byte < 0x7F) {
        if (charset && byte == 0x27)
            return kQuoteSingleWidth;
        if (charset && byte == 0x60)
            return kGraveWidth;
        return kAsciiWidths[byte - 0x20];
    }
    if (!charset)
        return kStandardHighWidths[byte - 0x80];
    const SHORT row = charset->glyphAt[byte - 0x80];
    return row < 0 ? 0 : kLatinGlyphs[static_cast<size_t>(row)].boldWidth;
}

// A text measured a byte at a time: in a document with system fonts, an
// escape and its font byte take no room, and a byte after it is a code of
// that font, one column or two wide in the header's type; in a level, a
// part's byte takes none and the code after it is of that part.
struct Measured {
    std::string_view text;
    const DocumentCharset* charset;
    std::vector<ULONG> widths;
    std::vector<BYTE> fonts; // the font in effect before each byte
    // Whether a byte goes with the one before it: a font byte after its
    // escape, a code after its part's byte.
    std::vector<bool> joined;

    Measured(std::string_view t, const DocumentCharset* c)
        : text(t)
        , charset(c)
        , widths(t.size())
        , fonts(t.size() + 1, kLatinFontByte)
        , joined(t.size() + 1, false)
    {
        const bool escapes = c && !c->fallback.parts.empty();
        BYTE font = kLatinFontByte;
        bool level = false;
        const FallbackPart* part = nullptr;
        for (size_t i = 0; i < t.size(); i++) {
            fonts[i] = font;
            const BYTE byte = static_cast<BYTE>(t[i]);
            if (escapes && byte == kFontEscape && i + 1 < t.size()) {
                font = static_cast<BYTE>(t[i + 1]);
                level = IsFontLevel(c->fallback, font);
                part = level ? nullptr : FallbackPartOf(c->fallback, font);
                fonts[++i] = font;
                joined[i] = true;
                continue;
            }
            if (level && i + 1 < t.size()) {
                part = FallbackPartOf(c->fallback, font, byte);
                fonts[++i] = font;
                joined[i] = true;
            }
            widths[i] = part ? (part->wide ? 1200 : 600) : ByteWidth(static_cast<BYTE>(t[i]), c);
        }
        fonts[t.size()] = font;
    }

    ULONG Width(size_t from, size_t to) const
    {
        ULONG width = 0;
        for (size_t i = from; i < to; i++)
            width += widths[i];
        return width;
    }

    // Whether a cut before the byte at would split a character: a UTF-8
    // sequence, in a name of the printer's own encoding; in a document's
    // code bytes, an escape and its font byte, a part's byte and its code
    // in a level, or the two marks of a wide character without a code
    // (those look like any others, so no run of marks is cut).
    bool Splits(size_t at) const
    {
        if (at == 0 || at >= text.size())
            return false;
        if (charset) {
            if (joined[at])
                return true;
            return text[at - 1] == kReplacementMark && text[at] == kReplacementMark;
        }
        return IsUtf8Continuation(static_cast<BYTE>(text[at]));
    }

    // The piece from `from` to `to` as it prints when a string reaches it
    // in the Latin font, and leaving the string in the Latin font.
    std::string Piece(size_t from, size_t to) const
    {
        std::string piece;
        if (fonts[from] != kLatinFontByte && (from >= text.size() || static_cast<BYTE>(text[from]) != kFontEscape)) {
            piece += static_cast<char>(kFontEscape);
            piece += static_cast<char>(fonts[from]);
        }
        piece += text.substr(from, to - from);
        if (fonts[to] != kLatinFontByte) {
            piece += static_cast<char>(kFontEscape);
            piece += static_cast<char>(kLatinFontByte);
        }
        return piece;
    }
};

ULONG Width(std::string_view text, const DocumentCharset* charset)
{
    const Measured m(text, charset);
    return m.Width(0, text.size());
}

} // namespace

ULONG BoldTextWidth(const char* text, const DocumentCharset* charset)
{
    return Width(text, charset);
}

ULONG WidestDateStamp()
{
    // "Www Mmm dd hh:mm:ss yyyy": the widest day and month names, digits
    // all of one width.
    static const char* const kDays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const kMonths[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    ULONG day = 0, month = 0;
    for (const char* d : kDays)
        day = std::max(day, Width(d, nullptr));
    for (const char* m : kMonths)
        month = std::max(month, Width(m, nullptr));
    return day + month + Width("  00 00:00:00 0000", nullptr);
}

void FitFileName(const char* path, const DocumentCharset* charset, ULONG room, char* out, size_t size)
{
    const std::string_view name(path);
    auto put = [&](std::string_view text) {
        const size_t n = std::min(text.size(), size - 1);
        memcpy(out, text.data(), n);
        out[n] = '\0';
    };
    const Measured m(name, charset);
    const ULONG most = room * 1000 / kTypeSize;
    if (m.Width(0, name.size()) <= most) {
        put(name);
        return;
    }
    const ULONG dots = Width("...", charset);
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos && slash != 0) {
        // The last component, with its separator.
        const ULONG fixed = dots + m.Width(slash, name.size());
        if (fixed <= most) {
            // The longest start that fits beside "..." and the last
            // component.
            size_t keep = 0;
            ULONG width = fixed;
            for (size_t i = 0; i < slash; i++) {
                width += m.widths[i];
                if (width > most)
                    break;
                if (!m.Splits(i + 1))
                    keep = i + 1;
            }
            put(m.Piece(0, keep) + "..." + m.Piece(slash, name.size()));
            return;
        }
    }
    // The file's own name is too wide by itself, or there is no
    // directory: the directory goes, and the name is shortened in its own
    // middle, its start, "..." and its end, which holds the file's type,
    // in half the room at most. Nothing at all in a room too small for
    // "...".
    if (dots > most) {
        put("");
        return;
    }
    const size_t own = slash == std::string_view::npos ? 0 : slash + 1;
    const ULONG left = most - dots;
    if (m.Width(own, name.size()) <= left) {
        put("..." + m.Piece(own, name.size()));
        return;
    }
    size_t endAt = name.size();
    ULONG endWidth = 0;
    ULONG width = 0;
    for (size_t i = name.size(); i-- > own;) {
        width += m.widths[i];
        if (width > left / 2)
            break;
        if (!m.Splits(i)) {
            endAt = i;
            endWidth = width;
        }
    }
    size_t keep = own;
    width = endWidth;
    for (size_t i = own; i < endAt; i++) {
        width += m.widths[i];
        if (width > left)
            break;
        if (!m.Splits(i + 1))
            keep = i + 1;
    }
    put(m.Piece(own, keep) + "..." + m.Piece(endAt, name.size()));
}
