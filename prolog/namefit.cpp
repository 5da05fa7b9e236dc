#include "prolog/namefit.h"

#include "prolog/charset.h"
#include "prolog/datestamp.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Helvetica-Bold's widths (its AFM metrics), for the codes 32 to 126 of
// its standard encoding, and 128 to 255 (0 where the encoding has no
// glyph).
constexpr USHORT kAsciiWidths[95] = {
    278, 333, 474, 556, 556, 889, 722, 278, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556,
    556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722,
    611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556, 278, 556,
    611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778,
    556, 556, 500, 389, 280, 389, 584,
};
constexpr USHORT kStandardHighWidths[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 333, 556, 556,
    278, 556, 556, 556, 556, 238, 500, 556, 333, 333, 611, 611, 0, 556, 556, 556, 278, 0, 556, 350, 278, 500, 500,
    556, 1000, 1000, 0, 611, 0, 333, 333, 333, 333, 333, 333, 333, 333, 0, 333, 333, 0, 333, 333, 333, 1000, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 0, 370, 0, 0, 0, 0, 611, 778, 1000, 365, 0, 0, 0, 0, 0, 889, 0, 0,
    0, 278, 0, 0, 278, 611, 944, 611, 0, 0, 0, 0,
};
constexpr USHORT kQuoteSingleWidth = 238;     // 0x27 in a re-encoded font
constexpr USHORT kGraveWidth = 333;           // 0x60 in a re-encoded font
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

// Whether text cut before its byte at would split a character: a UTF-8
// sequence, in a name of the printer's own encoding; in a document's code
// bytes, the two marks of a wide character without a code. Those marks
// look like any others, so no run of marks is cut.
bool SplitsCharacter(std::string_view text, size_t at, const DocumentCharset* charset)
{
    if (at == 0 || at >= text.size())
        return false;
    if (charset)
        return text[at - 1] == kReplacementMark && text[at] == kReplacementMark;
    return (static_cast<BYTE>(text[at]) & 0xC0) == 0x80;
}

ULONG Width(std::string_view text, const DocumentCharset* charset)
{
    ULONG width = 0;
    for (char ch : text)
        width += ByteWidth(static_cast<BYTE>(ch), charset);
    return width;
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
    static const char* const kMonths[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
        "Nov", "Dec" };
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
    const ULONG most = room * 1000 / kTypeSize;
    if (Width(name, charset) <= most) {
        put(name);
        return;
    }
    const ULONG dots = Width("...", charset);
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos && slash != 0) {
        const std::string_view last = name.substr(slash);     // with its separator
        const ULONG fixed = dots + Width(last, charset);
        if (fixed <= most) {
            // The longest start that fits beside "..." and the last
            // component.
            size_t keep = 0;
            ULONG width = fixed;
            for (size_t i = 0; i < slash; i++) {
                width += ByteWidth(static_cast<BYTE>(name[i]), charset);
                if (width > most)
                    break;
                if (!SplitsCharacter(name, i + 1, charset))
                    keep = i + 1;
            }
            put(std::string(name.substr(0, keep)) + "..." + std::string(last));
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
    const std::string_view own = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const ULONG left = most - dots;
    if (Width(own, charset) <= left) {
        put("..." + std::string(own));
        return;
    }
    size_t endAt = own.size();
    ULONG endWidth = 0;
    ULONG width = 0;
    for (size_t i = own.size(); i-- > 0;) {
        width += ByteWidth(static_cast<BYTE>(own[i]), charset);
        if (width > left / 2)
            break;
        if (!SplitsCharacter(own, i, charset)) {
            endAt = i;
            endWidth = width;
        }
    }
    size_t keep = 0;
    width = endWidth;
    for (size_t i = 0; i < endAt; i++) {
        width += ByteWidth(static_cast<BYTE>(own[i]), charset);
        if (width > left)
            break;
        if (!SplitsCharacter(own, i + 1, charset))
            keep = i + 1;
    }
    put(std::string(own.substr(0, keep)) + "..." + std::string(own.substr(endAt)));
}
