// The system fonts' characters of a document in its PDF: each face its
// document carries (a subset of FallbackFonts) one CID-keyed TrueType
// font, its glyphs shown by glyph number (Identity-H, two bytes a glyph),
// with the widths of their columns and a ToUnicode map. The code bytes of
// a text, with kFontEscape and a part's (or a level's) byte selecting a
// part as the PostScript composite reads them, become runs of the Latin
// font and of these, each part drawn at the size and stretch its Type 42
// copy has in the PostScript: its glyphs as wide as their columns, box
// drawing as high as the line distance. The runs follow each other in one
// text object with no move between them, so that text extraction reads
// each line as one.
#pragma once

#include "platform/types.h"
#include "prolog/fallback.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where the fonts' objects go: the PDF file being written.
class PdfObjectSink {
public:
    // A new object number, for an object written later.
    virtual uint32_t Reserve() = 0;
    virtual void Object(uint32_t object, std::string_view body) = 0;
    // A stream object of data, compressed; dict holds the entries beside
    // /Length and /Filter, each after a space. NO_ERROR, or why not.
    virtual USHORT Stream(uint32_t object, std::string_view dict, std::string_view data) = 0;

protected:
    ~PdfObjectSink() = default;
};

// The font a text object shows with now: the Latin font (face -1) or a
// face, at size, stretched across by scale percent (Tz).
struct PdfTextState {
    int face = -1;
    double size = 0;
    double stretch = 100;
};

// One document's CID fonts, made once its faces are known and written
// after its last page.
class PdfCidFonts {
public:
    // For the faces of fonts (which must outlive the fonts), their
    // object numbers from sink. lineEm is the body's line distance in ems
    // of its font, which box drawing fills.
    void Begin(const FallbackFonts& fonts, double lineEm, PdfObjectSink& sink);

    // The fonts' entries of a resources /Font dictionary (" /C1 7 0 R"),
    // empty without faces.
    std::string ResourceEntries() const;

    // Whether text (code bytes) selects any of the faces.
    bool Selects(std::string_view text) const;

    // Appends the operators that show text (code bytes) from the current
    // point: Latin runs in the font latin (a resource name, "F1") at size
    // with their codes marked in latinUsed, a part's runs in its face at
    // the size and stretch of the part. *state is the text object's font,
    // kept up to date; no font is set again that is already set. The
    // stretch is 100 again at the end.
    void AppendText(std::string* out, std::string_view text, std::string_view latin, double size, PdfTextState* state,
        bool latinUsed[256]);

    // The fonts of the faces a text showed, each with its font file, its
    // descriptor, the CID font and the ToUnicode map. NO_ERROR, or why a
    // stream could not be made.
    USHORT Write(PdfObjectSink& sink);

private:
    struct Face {
        uint32_t font = 0;             // the Type 0 font
        std::string resource;          // its name in /Font, "C1"
        std::vector<double> widths;    // by glyph, in 1/1000 of the size
        std::vector<char32_t> unicode; // by glyph, 0 for none
        std::vector<bool> used;        // by glyph
    };
    // A part's glyphs by code (0 for a code it lacks), and how it is drawn.
    struct Part {
        size_t face;
        double up;      // of the size, upwards
        double stretch; // across beside up, in percent
        std::array<USHORT, 256> glyphs {};
    };

    const Part* PartOf(BYTE font, BYTE partByte) const;
    // value as AppendPdfNumber writes it, from the ones written before.
    const std::string& Number(double value) const;
    static constexpr size_t kNumbersKept = 64;
    mutable std::vector<std::pair<double, std::string>> numbers_;
    void Select(
        std::string* out, int face, double size, double stretch, std::string_view latin, PdfTextState* state) const;

    const FallbackFonts* fonts_ = nullptr;
    std::vector<Face> faces_;
    std::vector<Part> parts_; // as fonts_->parts
    // By font byte: the top font's part, -1 for none; the level, -1 for
    // none; and by the level's part byte, its part + 1 (never 0).
    std::array<int, 256> topParts_ {};
    std::array<int, 256> levelOf_ {};
    std::vector<std::array<int, 256>> levelParts_;
};
