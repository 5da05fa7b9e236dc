// Headers and footers a user writes: a format of up to three parts,
// "left|center|right", whose escapes stand for the file's name, the page
// number, the count of pages and dates, expanded for one document into
// pieces of text and fields that the printer fills in on each page.
//
//   $n  the file's name          $N  its path, as the header shows it
//   $%  the page number          $=  the document's count of pages
//   %D{F}  the print time as strftime writes F of it; %D is %D{%y-%m-%d},
//          %T %D{%H:%M:%S}, %W %D{%x}
//   $D{F}, $D, $T, $W  the same of the file's modification time
//   %%  a %                      $$  a $
//
// Any other "$" or "%" is text, and so is what follows it; a "%D{" or
// "$D{" without its "}" is %D or $D, and the "{" text. The first two "|"
// outside braces end the left and the center parts; one after them is
// text of the right part.
#pragma once

#include "platform/types.h"
#include "prolog/document.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class FieldKind : BYTE {
    Text,
    PageNumber, // the logical page's number, pageNum in the document
    PageCount,  // KarvoPageCount in the document
};

struct FormatPiece {
    FieldKind kind;
    std::string text; // of a Text piece; two never follow each other
    bool operator==(const FormatPiece&) const = default;
};
using FormatPart = std::vector<FormatPiece>;

constexpr int kFormatParts = 3;
enum : int { kLeftPart = 0, kCenterPart, kRightPart };

struct ExpandedFormat {
    FormatPart parts[kFormatParts];
};

enum class DateOf : BYTE { Print, File };

// What the escapes of one document stand for.
struct FormatContext {
    std::string_view name; // $n
    std::string_view path; // $N
    // The text strftime makes of format for the print time or the file's
    // modification time.
    std::function<std::string(DateOf, const std::string& format)> date;
};

ExpandedFormat ExpandFormat(std::string_view format, const FormatContext& context);

// Whether a format holds $=, for which the pages are counted first.
bool UsesPageCount(std::string_view format);

// The last component of a path: after its last "/".
std::string_view BaseName(std::string_view path);

// Shortens the text pieces of format's parts so that each part fits its
// room on a line of room units of the 13-unit header type (Helvetica-Bold
// of charset's code bytes, or of the printer's encoding without one), a
// blank of the type's size between two parts. A field is taken as wide as
// digits digits. Where the parts do not fit together: the right part keeps
// its width up to half the line, and the left part gets the rest; with a
// center part, which stays centred, the center gets what the wider side
// leaves, a third of the line at least, and each side half of what the
// center leaves. A part too wide for its room loses its widest text piece
// first, shortened as a file name is (FitFileName), then the next; the
// fields stay.
void FitFormat(ExpandedFormat* format, const DocumentCharset* charset, ULONG room, ULONG digits);

// The width of a part in the same units, rounded up.
ULONG PartWidth(const FormatPart& part, const DocumentCharset* charset, ULONG digits);

// What the page overlay draws instead of today's header line or page
// numbers: the formats the user wrote, expanded for the document and in
// its code bytes. A part of the header spans the sheet (in 4-Up, the
// pair) and shows the number of its first page; a footer is drawn on each
// logical page with that page's number.
struct PageFormats {
    const ExpandedFormat* header; // NULL: the file name and the date stamp
    const ExpandedFormat* footer; // NULL: the page numbers
    // The count of logical pages that hold anything (a line or a form
    // feed), when a format shows it ($=); the footer of a page after them
    // (the empty rest of the last sheet) is not drawn then.
    bool countsPages;
    uint64_t pageCount;
};

// The digits a page field is taken to have where a part is fitted: those
// of the count when it is known, else four.
ULONG FormatFieldDigits(const PageFormats& formats);
