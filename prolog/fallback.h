// Characters the printer's fonts lack, printed from system fonts carried
// in the document: each used face as a Type 42 font of just its glyphs,
// and parts of it with 219 codes each. The text and header fonts become
// composite fonts (escape mapping) of the re-encoded Latin font and those
// parts: in a string, kFontEscape and a font byte switch to a part or,
// with kLatinFontByte, back. A part's glyphs take one column or, for a
// wide character, two; each is centred in its columns by a glyph of the
// face that places it further right, so that its origin is that of its
// first column and its advance that of its columns, as PDF converters
// record them. Box drawing and block elements (U+2500 to U+259F) fill
// their cells as the face designs them: its advance is scaled to the
// column, its line height to the body's line distance, so that lines
// join across columns and rows.
//
// A document of more parts than there are font bytes gives the last font
// bytes to levels: composite fonts of their own (8/8 mapping) of up to
// kFontBytes parts each, in which every character is two bytes, its
// part's byte and its code; kFontEscape in the place of a part's byte
// leaves the level, as Ghostscript reads it at the first byte of every
// character. A level maps 8/8 rather than by escapes of its own, so that
// kFontEscape stays the top font's alone and every string starts in the
// Latin font as before.
#pragma once

#include "platform/bidi.h"
#include "platform/fonts.h"
#include "platform/types.h"
#include "prolog/document.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr BYTE kFontEscape = 0xFF;
constexpr size_t kPartCodes = 219; // the codes of a part
constexpr BYTE kLatinFontByte = '@';
// The bytes after kFontEscape that name a part or a level, and in a level
// the bytes that name its parts (the same ones).
constexpr size_t kFontBytes = 218;
// The parts a document can have: every font byte a level of kFontBytes
// parts, kMostParts x kPartCodes characters beyond the Latin ones, more
// than Unicode has.
constexpr size_t kMostParts = kFontBytes * kFontBytes;

// The codes past Unicode's stand for shaped clusters: a run of one
// script and face (a word of Arabic, a syllable of Devanagari, a letter
// and its marks, an emoji sequence) shaped by HarfBuzz, whose glyphs of
// one cluster become one composite glyph of the face, printed in the
// cluster's columns and read back as its characters.
constexpr char32_t kFirstClusterId = 0x110000;

// A shaped cluster: its characters, its columns, and whether its script
// joins letter to letter, so that its glyph is stretched to its columns
// rather than centred in them.
struct ClusterText {
    std::u32string text;
    BYTE columns;
    bool joined;
};

// A character printed from a part, by its font byte and code, and in a
// level its part's byte before the code.
struct FallbackGlyph {
    char32_t character;
    BYTE font;
    BYTE code;
    BYTE partByte = 0; // 0 for a part of the top font
};

// One font of the composites beyond the Latin one.
struct FallbackPart {
    size_t subset; // the face it is cut from
    BYTE font;     // its byte after kFontEscape, or its level's
    BYTE partByte; // its byte in its level; 0 for a part of the top font
    bool wide;     // its glyphs take two columns or more
    double scale;  // of the glyphs across, so that the widest fits
    // For box drawing, the face's line height in its ems: its glyphs are
    // scaled up and down to the body's line distance. 0 for the others,
    // scaled alike both ways.
    double lineHeight;
    std::vector<std::pair<BYTE, char32_t>> codes;
    BYTE columns = 1; // of each glyph
    // For shaped clusters that join: the glyphs' scale upwards, of the
    // size, beside scale across; 0 for the others.
    double up = 0;
};

struct FallbackFonts {
    std::vector<FontSubset> subsets;
    std::vector<FallbackPart> parts;   // the top font's, then by level
    std::vector<FallbackGlyph> glyphs; // in the order of the characters
    // The font bytes of the levels, in their order; none in a document of
    // kFontBytes parts or fewer.
    std::vector<BYTE> levels;
    // Characters of the faces that found no code, every part's codes
    // taken: they print as the replacement mark.
    size_t leftOut = 0;
    // The shaped clusters by id, from kFirstClusterId; and the runs of
    // the text that were shaped, by their characters: their pieces.
    std::vector<ClusterText> clusters;
    struct RunHash {
        using is_transparent = void;
        size_t operator()(std::u32string_view run) const { return std::hash<std::u32string_view> {}(run); }
    };
    std::unordered_map<std::u32string, std::vector<ShapedPiece>, RunHash, std::equal_to<>> runs;
    // Each cluster's code, by id less kFirstClusterId; font 0 for one
    // that has none.
    std::vector<FallbackGlyph> clusterGlyphs;
    // Which codes these are: a number of its own for each time they are
    // given (AssignFallbackCodes), for what keeps them aside.
    uint64_t generation = 0;
    // The text's characters that send a line down the cluster path, in
    // ascending order; and the direction of its lines' paragraphs.
    std::vector<char32_t> complex;
    LineDirection direction = LineDirection::Auto;
};

// The characters a code stands for: a cluster's, or the character.
std::u32string_view CharactersOf(const FallbackFonts& fonts, const char32_t& character);

// The columns a character or cluster of the fonts takes: 1, or 2 for a
// wide character.
int ColumnsOf(const FallbackFonts& fonts, char32_t character);

// Gives the characters of subsets codes in parts (the subsets' shaped
// clusters, of fonts->clusters, become composite glyphs first), and sets every glyph's
// advance in the faces to its columns. Characters beyond the codes of
// kMostParts parts are left out, counted in leftOut, and print as the
// replacement mark.
void AssignFallbackCodes(FallbackFonts* fonts, std::vector<FontSubset> subsets);

// The part's code of character, or NULL.
const FallbackGlyph* FallbackGlyphOf(const FallbackFonts& fonts, char32_t character);

// The part of the top font whose font byte is font, or NULL (for a
// level too).
const FallbackPart* FallbackPartOf(const FallbackFonts& fonts, BYTE font);

// Whether font, after kFontEscape, selects a level of two-byte characters.
bool IsFontLevel(const FallbackFonts& fonts, BYTE font);

// The part of the level font whose byte there is partByte, or NULL.
const FallbackPart* FallbackPartOf(const FallbackFonts& fonts, BYTE font, BYTE partByte);

// Box drawing and block elements, which fill their cells.
bool IsBoxCharacter(char32_t character);

// The name a face is defined by in the document.
std::string FallbackFaceName(const FallbackFonts& fonts, size_t subset);

// The faces, the parts and the procedure that makes a composite font,
// KarvoComposite: "/Name /LatinName KarvoComposite" defines Name as the
// composite of the font LatinName and every part. lineEm is the body's
// line distance in ems of its font.
void OutFallbackFonts(const PrologOutput& out, const FallbackFonts& fonts, double lineEm);

// After the outline watermark font is made from the composite header
// font: the same font again, of outline copies of its fonts.
void OutFallbackOutline(const PrologOutput& out, const FallbackFonts& fonts);
