// 4-Up: four logical pages on a portrait sheet, as an upper and a lower
// pair, filled upper left, upper right, lower left, lower right. The
// setup scales x by .604 (.59 or .57 with a binding margin, shifted 25 or
// 60 right) and y by .65, and moves the origin up 583 units for the upper
// pair; next2pages moves it down 583 for the lower one. Courier 8.5 on 8
// units, baselines 577 down to 57 (66 lines); text from x = 67 on a left
// page and 538 on a right one; frames x 55..495 and 527..965, y 45..591.
#include "prolog/layouts.h"

namespace {

constexpr USHORT kFourUp = 4;

// temppgnum is 0 while the upper pair is in use and 2 for the lower one.
constexpr std::string_view kVariables[] = { "     /temppgnum 0 def     " };

// The definitions, then next2pages: from the upper pair to the lower on
// the same sheet; from the lower pair to a fresh sheet, where the restore
// brings back the upper pair's pageNum, so it is advanced twice. Then
// crlf: the left page of a pair, its right page, next2pages.
constexpr std::string_view kDefinitionsAndPageTurns[] = {
    "/tm { 577 } bind def /bm { 55 } bind def",
    "/points { 8.5 } bind def /linespace {  8 } bind def",
    "/F { findfont exch scalefont setfont } bind def",
    "/incrPage { /pageNum pageNum 2 add def } bind def",
    "/next2pages {                                    %",
    "   temppgnum 1 gt                                %",
    "      { showpage saveobj restore incrPage incrPage %",
    "        1   setgray clippath fill 1 setlinejoin  %",
    "        pageoverlay /saveobj save def }          %",
    "      { 0 -583 translate incrPage                %",
    "        pageoverlay /temppgnum 2 def }           %",
    "   ifelse                                        %",
    "   /leftmargin { 67 } def tm                     %",
    "} bind def                                       %",
    "/crlf {                                          %",
    "   currentpoint exch pop linespace sub dup bm lt %",
    "     { pop leftmargin 538 lt                     %",
    "       { /leftmargin { 538 } def tm }            %",
    "       { next2pages                 }            %",
    "       ifelse                                    %",
    "     } if                                        %",
    "   leftmargin exch moveto                        %",
    "} bind def                                       %",
};

constexpr std::string_view kFeed[] = {
    "/feed {  leftmargin 538 lt                       %",
    "         { /leftmargin { 538 } def tm }          %",
    "         { next2pages                 }          %",
    "         ifelse                                  %",
    "     leftmargin exch moveto                      %",
    "} bind def                                       %",
};

constexpr std::string_view kProcedures[] = {
    "/drawboxleft  { newpath setgray setlinewidth     %",
    "   55 591 moveto 55 45 lineto 495 45 lineto      %",
    "   495 591 lineto closepath stroke } def         %",
    "/drawboxright { newpath setgray setlinewidth     %",
    "   527 591 moveto 527 45 lineto 965 45 lineto    %",
    "   965 591 lineto closepath stroke } def         %",
    "/boxfillleft  { newpath setgray setlinewidth     %",
    "   55 591 moveto 55 45 lineto 495 45 lineto      %",
    "   495 591 lineto closepath                      %",
    "   gsave 1 setgray fill grestore stroke } def    %",
    "/boxfillright { newpath setgray setlinewidth     %",
    "   527 591 moveto 527 45 lineto 965 45 lineto    %",
    "   965 591 lineto closepath                      %",
    "   gsave 1 setgray fill grestore stroke } def    %",
    "/rightjustify { dup stringwidth                  %",
    "   pop 445 exch sub 0 rmoveto show } def         %",
    "/centerjustify { dup stringwidth                 %",
    "   pop 550 exch sub 2 div 0 rmoveto show } def   %",
    // lastpage prints a sheet whose current page holds text; on an
    // empty page, when the current point stands right of x = 300 (a
    // right page, so its left neighbour holds text), or when temppgnum is
    // 2 (the upper pair holds text). Text starts at x = 67 on a left page
    // and 538 on a right one; currentpoint comes back rounded under the
    // scaling, so the test keeps well clear of both.
    "/lastpage {                                      %",
    "   currentpoint tm 5 sub gt                      %",
    "       { 300 gt                                  %",
    "               { showpage }                      %",
    "               { temppgnum 0 gt                  %",
    "                     { showpage } if }           %",
    "             ifelse                }             %",
    "       { pop showpage          }                 %",
    "   ifelse                                        %",
    "   saveobj restore restore                       %",
    "} bind def                                       %",
    "/pageoverlay  {                                  %",
};

constexpr std::string_view kFountain[] = {
    "   39 .95 drawboxleft 39 .95 drawboxright        %",
    "   35 .92 drawboxleft 35 .92 drawboxright        %",
    "   30 .88 drawboxleft 30 .88 drawboxright        %",
    "   25 .82 drawboxleft 25 .82 drawboxright        %",
    "   20 .74 drawboxleft 20 .74 drawboxright        %",
    "   15 .65 drawboxleft 15 .65 drawboxright        %",
    "   10 .55 drawboxleft 10 .55 drawboxright        %",
    "    5 .44 drawboxleft  5 .44 drawboxright        %",
};

constexpr WatermarkPlaces kWatermarkPlaces
    = { {
            { " 5 375 moveto                %", "475 375 moveto               %" },
            { " 5 300 moveto                %", "475 300 moveto               %" },
            { " 5 225 moveto                %", "475 225 moveto               %" },
        },
          2 };

constexpr std::string_view kPageNumbers[] = {
    "   265 34  moveto /pgstr 4 string def            %",
    "   pageNum pgstr cvs show 737 34 moveto          %",
    "   pageNum 1 add pgstr cvs show                  %",
};

constexpr PageOverlay kOverlay
    = { kFountain, "    1   0 boxfillleft  1   0 boxfillright        %", kFourUp, kWatermarkPlaces,
          "   55 595 moveto                                 %", "   520 595 moveto                                %",
          kPageNumbers, 55, 965, 595, 34, { { 55, 495 }, { 527, 965 } }, 2 };

// next2pages from the upper pair to the lower one, and no further: the
// next sheet is the document's. crlf and feed call it at the foot of a
// right page; at the lower pair's it only moves the point.
constexpr std::string_view kDscTurns[] = {
    "/next2pages { temppgnum 0 eq",
    "  { 0 -583 translate incrPage pageoverlay /temppgnum 2 def } if",
    "  /leftmargin { 67 } def tm } bind def",
    "/KarvoPage { /saveobj save def /pageNum exch def /temppgnum 0 def",
    "  1 setgray clippath fill 1 setlinejoin pageoverlay",
    "  /leftmargin { 67 } def leftmargin tm moveto } bind def",
};

// pageoverlay paints one pair and leaves the sheet alone, so the setup
// blanks the sheet itself before painting the upper pair.
constexpr std::string_view kSetupEnd[] = {
    "   1   setgray clippath fill 1 setlinejoin       %",
    "pageoverlay",
    "/saveobj save def %save the machine state",
    "/leftmargin { 67 } def leftmargin tm moveto",
    "%%EndSetup",
    "%% All code that follows is from the file.    ",
};

// The marks of every decoration and binding span x 21.4..595.4, y 16.6..775.8 on the Letter
// sheet; on A4 they keep 12 points to every edge.
constexpr PaperPlacement kA4 = { "-8.1 28.4 translate .991 dup scale" };

constexpr std::string_view kBindingNone[] = {
    ".604 .65 scale      ",
    "0 583 translate     ",
};
constexpr std::string_view kBinding25[] = {
    ".59  .65 scale      ",
    "25 583 translate    ",
};
constexpr std::string_view kBinding50[] = {
    ".57  .65 scale      ",
    "60 583 translate    ",
};

} // namespace

constinit const LayoutProlog kFourUpProlog = {
    kVariables,
    kDefinitionsAndPageTurns,
    kFeed,
    kProcedures,
    kOverlay,
    kA4,
    { kBindingNone, kBinding25, kBinding50 },
    kSetupEnd,
    8 / 8.5,
    kDscTurns,
};
