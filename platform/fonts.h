// The system's own fonts, for the characters a printer's built-in fonts
// lack: found with fontconfig and cut down to the glyphs a document uses
// with HarfBuzz's subsetter. Both libraries are opened at run time, on
// the first document that needs them, so that a run that prints only
// Latin text loads neither.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A glyph of a shaped cluster: its number in the subset, and its origin
// from the cluster's, in the font's units.
struct ClusterGlyph {
    USHORT glyph;
    SHORT x;
    SHORT y;
};

// A cluster as the shaper set it in a face: the code it stands for (a
// number past Unicode's, given by ShapeRuns), its advance in the font's
// units and its glyphs in the order they are drawn.
struct ShapedCluster {
    char32_t id;
    USHORT advance;
    std::vector<ClusterGlyph> glyphs;
};

// One face of a system font, cut down to some characters.
struct FontSubset {
    std::string name;       // the face's PostScript name, letters, digits and '-' only
    std::vector<BYTE> sfnt; // a TrueType font of just these glyphs
    USHORT unitsPerEm = 0;
    // The characters and their glyphs in sfnt, in the order of the
    // characters.
    std::vector<std::pair<char32_t, USHORT>> glyphs;
    // The shaped clusters cut from the face, by id; their glyphs are the
    // subset's but they have no glyph of their own yet.
    std::vector<ShapedCluster> clusters;
};

// Finds for each of characters (in ascending order, no two the same) a
// system font with TrueType outlines that has it, monospaced faces first,
// and cuts each face that is used down to its characters, at most
// mostPerSubset of them a subset: a face of more gives several subsets,
// each a font of its own. A character no font has is in none of the
// subsets. NO_ERROR; or, with what went wrong in *cause for the user,
// ERROR_FILE_NOT_FOUND when fontconfig or HarfBuzz is missing,
// ERROR_GEN_FAILURE when a face cannot be cut, and
// ERROR_NOT_ENOUGH_MEMORY or ERROR_TOO_MANY_OPEN_FILES when there was no
// memory or descriptor for a library, the list of fonts, a face or a
// cut (the next call tries again). The cuts of one face are made on up
// to four threads at once.
USHORT FontSubsetsFor(
    std::span<const char32_t> characters, size_t mostPerSubset, std::vector<FontSubset>* subsets, std::string* cause);

// A piece of a shaped run: the characters it covers (whole grapheme
// clusters, one or more) and the id of its shaped cluster, 0 when no face
// has all of them.
struct ShapedPiece {
    uint32_t characters;
    char32_t cluster;
};

// Shapes each of runs (characters of one script, no blank among them)
// with HarfBuzz in a system font that has all of them and, for a script
// whose letters change with their neighbours, that script's layout
// rules; monospaced faces first. A run no one face covers is shaped a
// grapheme cluster at a time. Each distinct cluster (face, glyphs and
// characters) gets an id from firstId up, its characters in (*texts)[id
// - firstId]; (*pieces)[k] are run k's pieces in order. The faces used
// are cut down to the glyphs of their clusters, at most mostPerSubset
// clusters a subset and only clusters of one classOf in a subset, into
// *subsets. Errors as FontSubsetsFor's.
using ClusterClass = int (*)(std::u32string_view characters);
USHORT ShapeRuns(std::span<const std::u32string> runs, char32_t firstId, size_t mostPerSubset, ClusterClass classOf,
    std::vector<std::vector<ShapedPiece>>* pieces, std::vector<std::u32string>* texts, std::vector<FontSubset>* subsets,
    std::string* cause);

// The faces a PDF draws the documents' Courier and Helvetica-Bold with:
// URW's metric-compatible Nimbus Mono PS Regular and Nimbus Sans Bold,
// which Ghostscript draws them with, as their CFF (OpenType) files.
enum class StandardFace { Courier, HelveticaBold };

// One of them cut down to some characters.
struct StandardFontCut {
    std::string name;      // the face's PostScript name
    std::vector<BYTE> cff; // a CFF font of just these glyphs, their names kept
    USHORT unitsPerEm = 0;
    // For each character asked for, in their order: its advance in
    // unitsPerEm, 0 for one the face lacks.
    std::vector<USHORT> advances;
};

// Finds face through fontconfig and cuts it down to characters (no two
// the same). NO_ERROR; or, with what went wrong in *cause for the user,
// ERROR_FILE_NOT_FOUND when fontconfig, HarfBuzz or the face is missing,
// ERROR_GEN_FAILURE when the face cannot be cut, ERROR_NOT_ENOUGH_MEMORY
// when there was no memory for it.
USHORT CutStandardFont(
    StandardFace face, std::span<const char32_t> characters, StandardFontCut* cut, std::string* cause);
