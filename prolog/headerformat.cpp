/*
 * Turns a written format into up to three parts of text pieces and page fields, then shortens the
 * text until the parts share one line. ExpandFormat reads the format once from left to right, and
 * UsesPageCount runs the same reading with nothing to fill in. FitFormat works on the expanded
 * result: it measures parts with PartWidth, divides the room, and has FitPart cut each part down.
 * Widths are added up in thousandths of the type size and rounded up to header units only as
 * totals.
 */
#include "prolog/headerformat.h"

#include "prolog/namefit.h"

#include <algorithm>

namespace {

// Helvetica-Bold's digits are all of one width, in 1/1000 of the type.
constexpr ULONG kDigitWidth = 556;
// FitFileName turns a room back into thousandths with a 13 of its own, so the two must change
// together.
constexpr ULONG kTypeSize = 13;
// The blank between two parts, in header units: one of the type's size.
constexpr ULONG kGap = kTypeSize;

void AddText(FormatPart* part, std::string_view text)
{
    // An empty text adds no piece, so a part made only of an empty name stays empty() and
    // FitFormat reserves no room for it.
    if (text.empty())
        return;
    // Joining to a preceding text piece keeps two of them from ever being neighbours.
    if (!part->empty() && part->back().kind == FieldKind::Text)
        part->back().text += text;
    else
        part->push_back({ FieldKind::Text, std::string(text) });
}

// The strftime format a date escape stands for, from the letter after
// its "%" or "$" and the rest of the format after that letter; advances
// *used past a "{...}" it takes. False for no date escape.
bool DateFormat(char letter, std::string_view rest, size_t* used, std::string* format)
{
    switch (letter) {
    case 'D':
        // The braces are taken whole, so a "|" inside them does not end the part: for "%D{%H|%M}"
        // the format is "%H|%M" and *used is 7.
        if (!rest.empty() && rest[0] == '{') {
            const size_t close = rest.find('}');
            if (close != std::string_view::npos) {
                *format = std::string(rest.substr(1, close - 1));
                *used = close + 1;
                return true;
            }
        }
        *format = "%y-%m-%d";
        return true;
    case 'T':
        *format = "%H:%M:%S";
        return true;
    case 'W':
        *format = "%x";
        return true;
    }
    return false;
}

} // namespace

ExpandedFormat ExpandFormat(std::string_view format, const FormatContext& context)
{
    ExpandedFormat expanded;
    int partIndex = kLeftPart;
    for (size_t i = 0; i < format.size();) {
        FormatPart* part = &expanded.parts[partIndex];
        const char c = format[i];
        if (c == '|' && partIndex < kRightPart) {
            partIndex++;
            i++;
            continue;
        }
        // A "$" or "%" as the last byte is text too. The search starts after the current byte, so
        // a "|" in the right part is taken as text and i always advances.
        if ((c != '$' && c != '%') || i + 1 == format.size()) {
            // A run of plain text, up to the next escape or part.
            const size_t end = std::min(format.find_first_of("$%|", i + 1), format.size());
            AddText(part, format.substr(i, end - i));
            i = end;
            continue;
        }
        const char letter = format[i + 1];
        const std::string_view rest = format.substr(i + 2);
        size_t used = 0;
        std::string dateFormat;
        if (letter == c) {
            AddText(part, std::string_view(&c, 1));
        } else if (DateFormat(letter, rest, &used, &dateFormat)) {
            // UsesPageCount passes no date function, and calling an empty std::function throws;
            // the date then adds nothing.
            if (context.date)
                AddText(part, context.date(c == '%' ? DateOf::Print : DateOf::File, dateFormat));
        } else if (c == '$' && letter == 'n') {
            AddText(part, BaseName(context.name));
        } else if (c == '$' && letter == 'N') {
            AddText(part, context.path);
        } else if (c == '$' && letter == '%') {
            part->push_back({ FieldKind::PageNumber, {} });
        } else if (c == '$' && letter == '=') {
            part->push_back({ FieldKind::PageCount, {} });
        } else {
            // Not an escape: the "$" or "%" as it is, and the byte after
            // it read on its own.
            AddText(part, format.substr(i, 1));
            // Only the sign is passed over, so "%$n" gives "%" and then the file's name.
            i++;
            continue;
        }
        i += 2 + used;
    }
    return expanded;
}

bool UsesPageCount(std::string_view format)
{
    // The fields do not depend on the context, and "$$=" is rightly read as the text "$=".
    const ExpandedFormat expanded = ExpandFormat(format, {});
    for (const FormatPart& part : expanded.parts) {
        for (const FormatPiece& piece : part) {
            if (piece.kind == FieldKind::PageCount)
                return true;
        }
    }
    return false;
}

std::string_view BaseName(std::string_view path)
{
    // A path that ends in "/" gives an empty name.
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

namespace {

// In 1/1000 of the type size.
ULONG PieceWidth(const FormatPiece& piece, const DocumentCharset* charset, ULONG digits)
{
    if (piece.kind != FieldKind::Text)
        return digits * kDigitWidth;
    return BoldTextWidth(piece.text.c_str(), charset);
}

ULONG ToUnits(ULONG thousandths)
{
    // Rounded up so that a part is never taken as narrower than it is: four digits are 2224
    // thousandths, 28.9 units, and count as 29.
    return (thousandths * kTypeSize + 999) / 1000;
}

// Shortens part's text pieces, widest first, until it fits room units.
void FitPart(FormatPart* part, const DocumentCharset* charset, ULONG room, ULONG digits)
{
    // One pass for each piece at most, as each pass shortens one text.
    for (size_t tries = 0; tries < part->size(); tries++) {
        ULONG total = 0;
        FormatPiece* widest = nullptr;
        ULONG widestWidth = 0;
        for (FormatPiece& piece : *part) {
            const ULONG w = PieceWidth(piece, charset, digits);
            total += w;
            if (piece.kind == FieldKind::Text && w > widestWidth) {
                widest = &piece;
                widestWidth = w;
            }
        }
        // Without a text of any width left, the part stays as it is, even if its fields alone
        // exceed the room.
        if (ToUnits(total) <= room || !widest)
            return;
        const ULONG others = ToUnits(total - widestWidth);
        const ULONG left = room > others ? room - others : 0;
        // The 12 bytes are for "...", a font escape of two bytes before and after each of the two
        // kept ends, and the NUL.
        std::string fitted(widest->text.size() + 12, '\0');
        FitFileName(widest->text.c_str(), charset, left, fitted.data(), fitted.size());
        // Assigned as a C string to drop the unused NULs of the buffer.
        widest->text = fitted.c_str();
    }
}

ULONG Less(ULONG a, ULONG b)
{
    // ULONG is unsigned, so a plain difference below zero would wrap to a huge room.
    return a > b ? a - b : 0;
}

} // namespace

ULONG PartWidth(const FormatPart& part, const DocumentCharset* charset, ULONG digits)
{
    ULONG total = 0;
    for (const FormatPiece& piece : part)
        total += PieceWidth(piece, charset, digits);
    return ToUnits(total);
}

void FitFormat(ExpandedFormat* format, const DocumentCharset* charset, ULONG room, ULONG digits)
{
    FormatPart& left = format->parts[kLeftPart];
    FormatPart& center = format->parts[kCenterPart];
    FormatPart& right = format->parts[kRightPart];
    const ULONG wl = PartWidth(left, charset, digits);
    const ULONG wr = PartWidth(right, charset, digits);
    if (center.empty()) {
        // With room 400, a left part of 100 leaves the right 287; one of 300 would leave 87, so
        // the right gets 200.
        const ULONG rightRoom = left.empty() ? room : std::max(room / 2, Less(room, wl + kGap));
        FitPart(&right, charset, rightRoom, digits);
        // Measured again, since a shortened part can end up narrower than its room, and the left
        // part gains the difference.
        const ULONG wrFitted = PartWidth(right, charset, digits);
        FitPart(&left, charset, right.empty() ? room : Less(room, wrFitted + kGap), digits);
        return;
    }
    const ULONG side = std::max(wl, wr);
    // Both sides count as wide as the wider one, which keeps the center centred: room 600 and
    // sides of 100 and 50 leave it 600 - 2 * 113 = 374.
    const ULONG centerRoom = side == 0 ? room : std::max(room / 3, Less(room, 2 * (side + kGap)));
    FitPart(&center, charset, centerRoom, digits);
    const ULONG sideRoom = Less(Less(room, PartWidth(center, charset, digits)) / 2, kGap);
    FitPart(&left, charset, sideRoom, digits);
    FitPart(&right, charset, sideRoom, digits);
}

ULONG FormatFieldDigits(const PageFormats& formats)
{
    // A count of 120 gives 3 digits; pageCount is read only when countsPages is set.
    return formats.countsPages ? static_cast<ULONG>(std::to_string(formats.pageCount).size()) : 4;
}
