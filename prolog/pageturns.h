// How the pages of a document turn on the printer, for the body, which
// must see the page number outgrow the prolog's string before the printer
// does.
//
// Every layout's logical page holds kLinesPerPage lines: crlf after the
// last of them turns to the next logical page (the right page of a pair,
// the lower pair, a fresh sheet), and so does every feed, whatever the
// page holds. pageoverlay draws the header of each page or pair it opens
// and shows its page numbers in /pgstr, a string of four characters, so
// the first header to show 10000 would stop the document with a
// rangecheck.
#pragma once

#include "platform/types.h"
#include "prolog/document.h"
#include "prolog/jobcodes.h"

#include <cstddef>
#include <cstdint>

#include <string_view>

constexpr ULONG kLinesPerPage = 66;

// TurnsBeforeWidePageNumber when no header ever shows a page number.
constexpr ULONG kNoWidePageNumber = 0xFFFFFFFF;

// How many pages turn before the turn whose header shows 10000 or more:
// 9999 in 1-Up (page 10000), 9998 in 2-Up and 4-Up (the pair 9999 and
// 10000). kNoWidePageNumber without page numbers.
ULONG TurnsBeforeWidePageNumber(const JobCodes& codes);

// A body line that widens the string of pageoverlay's page numbers to 11
// characters, any integer of the printer's, for the rest of the document.
// It goes between two lines of the text on the last page before that
// turn: it ends the page's save so that the change is made outside it,
// where the next restore cannot undo it, and saves again. What the page
// shows so far stays painted; the current point and leftmargin are kept,
// and they are all that has changed since the save there: in 2-Up and
// 4-Up it is the right page of a pair, and in 4-Up the upper pair, before
// the lower one's translate and temppgnum.
constexpr std::string_view kWidePageNumberLine
    = "leftmargin currentpoint saveobj restore "
      "/pageoverlay load dup length 2 sub 0 1 3 -1 roll "
      "{ 2 copy get /pgstr eq { 2 copy 1 add get 4 eq { 2 copy 1 add 11 put } if } if pop } for pop "
      "/saveobj save def /leftmargin [ 5 -1 roll ] cvx def moveto";

// In a DSC document (JobCodes::dsc) the document turns the sheets, not the
// printer: crlf and feed turn only to the next logical page of the same
// sheet, and the body writes a mark ahead of the first line or feed of
// every sheet. The mark ends the sheet before it (KarvoPageEnd: showpage
// and the restore of the sheet's save), names the new one for the DSC
// (%%Page: with the header's page numbers as its label and the sheet's
// ordinal) and begins it (KarvoPage: the save, pageNum, the page overlay
// and the first line's place), so that every sheet sets up all it draws
// and prints alike alone, in another order or n-up. The last sheet is
// ended by the trailer. Sheets hold kLinesPerPage lines on each page.
//
// The room a mark takes at most, with 20-digit numbers.
constexpr size_t kSheetMarkRoom = 128;

// The logical pages of a sheet: 1, 2 or 4.
USHORT PagesPerSheet(const JobCodes& codes);

// The mark that ends sheet - 1 (when there is one) and begins sheet, the
// first being 1, at to: its length, at most kSheetMarkRoom. ordinal is
// the sheet's among those the document prints. Its lines end in CR LF.
size_t FormatSheetMark(char* to, uint64_t sheet, uint64_t ordinal, USHORT pagesPerSheet);

// The first line of a mark after the first, and of the end of the last
// sheet: the end of the sheet before.
constexpr std::string_view kSheetEnd = "KarvoPageEnd\r\n";

// After the body of a DSC document and the end of its last sheet: the
// trailer, which restores the save the prolog began with, the count of
// pages (sheets) it prints and %%EOF.
void OutDscTrailer(const PrologOutput& out, uint64_t sheets);
