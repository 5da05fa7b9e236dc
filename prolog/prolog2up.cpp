// 2-Up: two logical pages side by side on a landscape sheet. The setup
// turns the sheet (x along its long side) and scales x by .8, y by 1,
// .975 or .94 for the binding margin. Courier 8.5 on 8 units, baselines
// 562 down to 42 (66 lines); text from x = 52 on the left page and 523 on
// the right one; frames x 40..480 and 512..950, y 30..575.
#include "prolog/layouts.h"

namespace {

constexpr USHORT kTwoUp = 2;

constexpr std::string_view kDefinitions[] = {
    "/landscape { 90 rotate 0 -612 translate } bind def",
    "/tm { 562 } bind def /bm { 40 } bind def",
    "/points { 8.5 } bind def /linespace {  8 } bind def",
    "/F { findfont exch scalefont setfont } bind def",
    "/incrPage { /pageNum pageNum 2 add def } bind def",
};

// From the foot of the left page to the right one; from the foot of the
// right one to the next sheet. leftmargin lives above the latest save, so
// each restore drops it and it is defined again before use.
constexpr std::string_view kCrlf[] = {
    "/crlf {                                          %",
    "   currentpoint exch pop linespace sub dup bm lt %",
    "     { pop leftmargin 523 lt                     %",
    "       { /leftmargin { 523 } def tm }            %",
    "       { showpage saveobj restore incrPage       %",
    "          pageoverlay /saveobj save def          %",
    "          /leftmargin { 52 } def tm }            %",
    "       ifelse                                    %",
    "     } if                                        %",
    "   leftmargin exch moveto                        %",
    " } bind def                                      %",
};

constexpr std::string_view kFeed[] = {
    "/feed  {  leftmargin 523 lt                      %",
    "         { /leftmargin { 523 } def tm }          %",
    "         { showpage saveobj restore incrPage     %",
    "            pageoverlay /saveobj save def        %",
    "            /leftmargin { 52 } def tm }          %",
    "         ifelse                                  %",
    "   leftmargin exch moveto                        %",
    " } bind def                                      %",
};

// lastpage prints a sheet whose current page holds text, or whose current
// point stands right of x = 60 (on the right page while the left holds
// text).
constexpr std::string_view kProcedures[] = {
    "/drawboxleft  { newpath setgray setlinewidth     %",
    "   40 575 moveto 40 30 lineto 480 30 lineto      %",
    "   480 575 lineto closepath stroke } def         %",
    "/drawboxright { newpath setgray setlinewidth     %",
    "   512 575 moveto 512 30 lineto 950 30 lineto    %",
    "   950 575 lineto closepath stroke } def         %",
    "/boxfillleft  { newpath setgray setlinewidth     %",
    "   40 575 moveto 40 30 lineto 480 30 lineto      %",
    "   480 575 lineto closepath                      %",
    "   gsave 1 setgray fill grestore stroke } def    %",
    "/boxfillright { newpath setgray setlinewidth     %",
    "   512 575 moveto 512 30 lineto 950 30 lineto    %",
    "   950 575 lineto closepath                      %",
    "   gsave 1 setgray fill grestore stroke } def    %",
    "/rightjustify { dup stringwidth                  %",
    "   pop 445 exch sub 0 rmoveto show } def         %",
    "/centerjustify { dup stringwidth                 %",
    "   pop 530 exch sub 2 div 0 rmoveto show } def   %",
    "/lastpage {                                      %",
    "   currentpoint tm 5 sub gt                      %",
    "       { 60 gt { showpage } if }                 %",
    "       { pop showpage          }                 %",
    "       ifelse saveobj restore restore } def      %",
    "/pageoverlay  {                                  %",
    "   1   setgray clippath fill 1 setlinejoin       %",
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
            { "0 360 moveto                 %", "470 360 moveto               %" },
            { "0 285 moveto                 %", "470 285 moveto               %" },
            { "0 210 moveto                 %", "470 210 moveto               %" },
        },
          2 };

constexpr std::string_view kPageNumbers[] = {
    "   250 19  moveto /pgstr 4 string def            %",
    "   pageNum pgstr cvs show 722 19 moveto          %",
    "   pageNum 1 add pgstr cvs show                  %",
};

constexpr PageOverlay kOverlay
    = { kFountain, "    1   0 boxfillleft  1   0 boxfillright        %", kTwoUp, kWatermarkPlaces,
          "   40 579 moveto                                 %", "   505 579 moveto 0 setgray                      %",
          kPageNumbers, 40, 950, 579, 19, { { 40, 480 }, { 512, 950 } }, 2 };

// crlf from the foot of the left page to the right one, and no further:
// the next sheet is the document's. feed is written on a left page only.
constexpr std::string_view kDscTurns[] = {
    "/crlf { currentpoint exch pop linespace sub dup bm lt",
    "  { pop /leftmargin { 523 } def tm } if leftmargin exch moveto } bind def",
    "/KarvoPage { /saveobj save def /pageNum exch def pageoverlay",
    "  /leftmargin { 52 } def leftmargin tm moveto } bind def",
};

constexpr std::string_view kSetupEnd[] = {
    "pageoverlay",
    "/saveobj save def %save the machine state",
    "/leftmargin { 52 } def leftmargin tm moveto",
    "%%EndSetup",
    "%% All code that follows is from the file.    ",
};

// The marks of every decoration and binding span x 17.5..602.2, y 16.4..775.6 on the Letter
// sheet; on A4 they keep 12 points to every edge.
constexpr PaperPlacement kA4 = { "-4.0 35.7 translate .973 dup scale" };

constexpr std::string_view kBindingNone[] = { "landscape .8 1 scale" };
constexpr std::string_view kBinding25[] = { "landscape .8 .975 scale" };
constexpr std::string_view kBinding50[] = { "landscape .8 .94 scale" };

} // namespace

constinit const LayoutProlog kTwoUpProlog = {
    kDefinitions,
    kCrlf,
    kFeed,
    kProcedures,
    kOverlay,
    kA4,
    { kBindingNone, kBinding25, kBinding50 },
    kSetupEnd,
    8 / 8.5,
    kDscTurns,
};
