// 1-Up: one portrait page per sheet. Points of 1/72 inch from the lower
// left corner; Courier 11 on a 10.5 line distance, baselines 732 down to
// 49.5 (66 lines), text from x = 42, border x 32..580, y 30..755.
#include "prolog/layouts.h"

namespace {

constexpr std::string_view kDefinitions[] = {
    "/tm { 732 } bind def /bm { 44 } bind def",
    "/points { 11  } bind def /linespace { 10.5 } bind def",
    "/F { findfont exch scalefont setfont } bind def",
    "/incrPage { /pageNum pageNum 1 add def } bind def",
};

constexpr std::string_view kCrlf[] = {
    "/crlf {                                          %",
    "   currentpoint exch pop linespace sub dup bm lt %",
    "     { pop showpage saveobj restore incrPage     %",
    "          pageoverlay /saveobj save def tm       %",
    "     } if                                        %",
    "   leftmargin exch moveto                        %",
    " } bind def                                      %",
};

// Prints the page at once, whatever it holds.
constexpr std::string_view kFeed[] = {
    "/feed {        showpage saveobj restore incrPage %",
    "   pageoverlay /saveobj save def leftmargin tm   %",
    "   moveto  } bind def                            %",
};

// The border boxes, rightjustify, centerjustify, lastpage, and the start
// of pageoverlay. lastpage prints a page that holds text, or one whose
// current point stands right of x = 50.
constexpr std::string_view kProcedures[] = {
    "/drawboxleft  { newpath setgray setlinewidth     %",
    "   32 755 moveto 32 30 lineto 580 30 lineto      %",
    "   580 755 lineto closepath stroke } def         %",
    "/boxfillleft  { newpath setgray setlinewidth     %",
    "   32 755 moveto 32 30 lineto 580 30 lineto      %",
    "   580 755 lineto closepath                      %",
    "   gsave 1 setgray fill grestore stroke } def    %",
    "/rightjustify { dup stringwidth                  %",
    "   pop 300 exch sub 0 rmoveto show } def         %",
    "/centerjustify { dup stringwidth                 %",
    "   pop 580 exch sub 2 div 0 rmoveto show } def   %",
    "/lastpage {                                      %",
    "   currentpoint tm 5 sub gt                      %",
    "       { 50 gt { showpage } if }                 %",
    "       { pop showpage          }                 %",
    "       ifelse saveobj restore restore } def      %",
    "/pageoverlay  {                                  %",
    "   1   setgray clippath fill 1 setlinejoin       %",
};

// Eight graded strokes under the border line, widest and palest first.
constexpr std::string_view kFountain[] = {
    "   39 .95 drawboxleft 35 .92 drawboxleft         %",
    "   30 .88 drawboxleft 25 .82 drawboxleft         %",
    "   20 .74 drawboxleft 15 .65 drawboxleft         %",
    "   10 .55 drawboxleft  5 .44 drawboxleft         %",
};

constexpr WatermarkPlaces kWatermarkPlaces = { {
                                                   { "15 485 moveto                %" },
                                                   { "15 375 moveto                %" },
                                                   { "15 265 moveto                %" },
                                               },
    1 };

constexpr std::string_view kPageNumber[] = {
    "   300 19  moveto /pgstr 4 string def            %",
    "   pageNum pgstr cvs show                        %",
};

constexpr PageOverlay kOverlay = { kFountain, "    1   0 boxfillleft                            %", kOneUp,
    kWatermarkPlaces, "   32 759 moveto                                 %",
    "   280 759 moveto 0 setgray                      %", kPageNumber, 32, 580, 759, 19, { { 32, 580 } }, 1 };

// crlf without the turn to a new sheet, which is the document's.
constexpr std::string_view kDscTurns[] = {
    "/crlf { currentpoint exch pop linespace sub leftmargin exch moveto } bind def",
    "/KarvoPage { /saveobj save def /pageNum exch def pageoverlay",
    "  /leftmargin { 42 } def leftmargin tm moveto } bind def",
};

constexpr std::string_view kSetupEnd[] = {
    "pageoverlay",
    "/leftmargin { 42 } def leftmargin tm moveto",
    "/saveobj save def %save the machine state",
    "%%EndSetup",
    "%% All code that follows is from the file.    ",
};

// The marks of every decoration and binding span x 12.5..604.4, y 10.5..774.5 on the Letter
// sheet; on A4 they keep 12 points to every edge.
constexpr PaperPlacement kA4 = { "1.1 43.8 translate .961 dup scale" };

// A binding margin squeezes the page and moves it right.
constexpr std::string_view kBinding25[] = {
    ".96  1 scale        ",
    "30 0 translate      ",
};
constexpr std::string_view kBinding50[] = {
    ".92  1 scale        ",
    "50 0 translate      ",
};

} // namespace

constinit const LayoutProlog kOneUpProlog = {
    kDefinitions,
    kCrlf,
    kFeed,
    kProcedures,
    kOverlay,
    kA4,
    { {}, kBinding25, kBinding50 },
    kSetupEnd,
    10.5 / 11,
    kDscTurns,
};
