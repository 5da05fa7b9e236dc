// The codes of one print job: what every document of the job looks like
// and where it goes. The order is the order of the Settings words.
#pragma once

#include "platform/types.h"

#include <cstddef>

constexpr int kWatermarkLines = 3;
// A watermark line holds at most 15 characters: code points of its UTF-8,
// any other byte one character. Its field has room for 15 characters of
// four bytes each and the NUL.
constexpr size_t kWatermarkLineCharacters = 15;
constexpr size_t kWatermarkLineSize = 4 * kWatermarkLineCharacters + 1;

// PrintJob.port; PortNames has the first six.
enum : USHORT {
    PORT_LPT1 = 0,
    PORT_LPT2,
    PORT_LPT3,
    PORT_COM1,
    PORT_COM2,
    PORT_COM3,
    PORT_FILE,
};

// PrintJob.layout.
enum : USHORT {
    LAYOUT_1UP = 0, // one portrait page per sheet
    LAYOUT_2UP,     // two pages side by side, landscape
    LAYOUT_4UP,     // four pages, two pairs
};

// PrintJob.binding: the margin left for binding.
enum : USHORT {
    BINDING_NONE = 0,
    BINDING_25, // .25 inch
    BINDING_50, // .50 inch
};

// PrintJob.border.
enum : USHORT {
    BORDER_NONE = 0,
    BORDER_THIN,
    BORDER_FOUNTAIN, // graded grey frames under the thin line
};

// PrintJob.watermark: four greys from very light to dark, or outline
// lettering.
enum : USHORT {
    WATERMARK_NONE = 0,
    WATERMARK_VERYLIGHT,
    WATERMARK_LIGHT,
    WATERMARK_MEDIUM,
    WATERMARK_DARK,
    WATERMARK_OUTLINE,
};

// PrintJob.charset: how the bytes of a file stand for characters.
enum : USHORT {
    CHARSET_AUTO = 0, // per file: ASCII as it is, valid UTF-8 as UTF-8, else
                      // the locale's 8-bit set or windows-1252
    CHARSET_UTF8,
    CHARSET_LATIN1,
    CHARSET_ASIS, // bytes 0x80-0xFF go to the printer unchanged
    // This and every code above it: the set JobCodes::charsetName names,
    // which the system's converter reads; this one a name of no menu item.
    CHARSET_NAMED,
};

// A character set's name, as the system's converter spells them, and its NUL.
constexpr size_t kCharsetNameSize = 32;

// PrintJob.paper: the sheet the layouts are placed on.
enum : USHORT {
    PAPER_LETTER = 0, // 612 x 792 points
    PAPER_A4,         // 595 x 842 points
};

// For an option group the position of the chosen item in its menu; the
// toggles are 1 on and 0 off (the readers test for 1, lineNumbers for
// non-zero); copies is the number of copies minus one.
struct JobCodes {
    USHORT port;
    USHORT halftone; // 0..4: 53, 75, 85, 100, 133 lines per inch
    USHORT layout;
    USHORT tabIndex; // 0..8: the tab width minus 2
    USHORT pageNumbers;
    USHORT dateStamp;
    USHORT fileNameHeader;
    USHORT binding;
    USHORT lineNumbers;
    USHORT border;
    USHORT watermark;
    USHORT formFeeds;
    USHORT copies; // 0..9
    USHORT charset;
    USHORT paper;
    // 1: a DSC 3.0 document, whose pages the document marks and sets up
    // one by one (pageturns.h); 0: the pages left to the printer.
    USHORT dsc;
    // How a line's paragraph direction is found (LineDirection): 0 from
    // its first strong letter, 1 left to right, 2 right to left.
    USHORT direction;
    // For a charset of CHARSET_NAMED and above, the set's name; empty
    // otherwise.
    char charsetName[kCharsetNameSize];
};
