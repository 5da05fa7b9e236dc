// What a PostScript document prints, page by page, as Ghostscript reads
// it back: for the tests that check which pages a print queue let
// through, in which order, and where on the sheet.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Where gs is (PATH, then /usr/bin); empty when it is not installed.
std::string GhostscriptPath();

// Renders document (PostScript bytes) with gs -sDEVICE=txtwrite, one
// output file a page, into *pages in page order. A failure says what gs
// wrote.
testing::AssertionResult RenderPageTexts(const std::string& document, std::vector<std::string>* pages);

// The numbers of the marks "Page N" in a page's text, in reading order
// (top to bottom, then left to right, as txtwrite lays them out).
std::vector<int> PageMarks(const std::string& text);

// The numbers N of the marks "word N" in a page's text, each once, in
// increasing order: for a text whose lines name their page, which
// txtwrite may run together on a turned sheet (2-Up) and which the
// page's header and footer surround.
std::vector<int> DistinctMarks(const std::string& text, const std::string& word);

// What a page marks, in points from the sheet's lower left corner.
struct MarkedArea {
    double left, bottom, right, top;
};

// The area each page marks, from gs -sDEVICE=bbox, into *areas in page
// order.
testing::AssertionResult RenderMarkedAreas(const std::string& document, std::vector<MarkedArea>* areas);
