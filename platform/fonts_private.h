// Shared inside platform/ only: the font libraries fonts.cpp opens, the
// faces fontconfig lists, and what went wrong for want of memory or
// descriptors, for the shaper (shaping.cpp) that works on the same faces.
#pragma once

#include "platform/types.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <mutex>
#include <string>
#include <vector>

#define KARVO_FC_FUNCTIONS(F)                                                                                          \
    F(FcInitLoadConfigAndFonts)                                                                                        \
    F(FcConfigDestroy)                                                                                                 \
    F(FcFontSetDestroy)                                                                                                \
    F(FcNameParse)                                                                                                     \
    F(FcConfigSubstitute)                                                                                              \
    F(FcDefaultSubstitute)                                                                                             \
    F(FcFontSort)                                                                                                      \
    F(FcFontMatch)                                                                                                     \
    F(FcPatternDestroy)                                                                                                \
    F(FcPatternGetString)                                                                                              \
    F(FcPatternGetInteger)                                                                                             \
    F(FcPatternGetCharSet)                                                                                             \
    F(FcCharSetHasChar)                                                                                                \
    F(FcConfigGetConfigFiles)                                                                                          \
    F(FcConfigGetConfigDirs)                                                                                           \
    F(FcConfigGetFontDirs)                                                                                             \
    F(FcConfigGetCacheDirs)                                                                                            \
    F(FcStrListNext)                                                                                                   \
    F(FcStrListDone)

#define KARVO_HB_FUNCTIONS(F)                                                                                          \
    F(hb_blob_create_from_file_or_fail)                                                                                \
    F(hb_blob_destroy)                                                                                                 \
    F(hb_blob_get_data)                                                                                                \
    F(hb_face_create)                                                                                                  \
    F(hb_face_destroy)                                                                                                 \
    F(hb_face_get_empty)                                                                                               \
    F(hb_face_get_upem)                                                                                                \
    F(hb_face_reference_blob)                                                                                          \
    F(hb_face_reference_table)                                                                                         \
    F(hb_blob_get_length)                                                                                              \
    F(hb_font_create)                                                                                                  \
    F(hb_font_destroy)                                                                                                 \
    F(hb_font_get_face)                                                                                                \
    F(hb_font_get_nominal_glyph)                                                                                       \
    F(hb_font_get_glyph_h_advance)                                                                                     \
    F(hb_set_add)                                                                                                      \
    F(hb_subset_input_create_or_fail)                                                                                  \
    F(hb_subset_input_destroy)                                                                                         \
    F(hb_subset_input_set)                                                                                             \
    F(hb_subset_input_set_flags)                                                                                       \
    F(hb_subset_input_unicode_set)                                                                                     \
    F(hb_subset_or_fail)                                                                                               \
    F(hb_buffer_create)                                                                                                \
    F(hb_buffer_destroy)                                                                                               \
    F(hb_buffer_clear_contents)                                                                                        \
    F(hb_buffer_add_utf32)                                                                                             \
    F(hb_buffer_guess_segment_properties)                                                                              \
    F(hb_buffer_get_script)                                                                                            \
    F(hb_buffer_get_glyph_infos)                                                                                       \
    F(hb_buffer_get_glyph_positions)                                                                                   \
    F(hb_shape)                                                                                                        \
    F(hb_ot_layout_table_get_script_tags)                                                                              \
    F(hb_ot_tags_from_script_and_language)                                                                             \
    F(hb_subset_input_glyph_set)                                                                                       \
    F(hb_subset_plan_create_or_fail)                                                                                   \
    F(hb_subset_plan_execute_or_fail)                                                                                  \
    F(hb_subset_plan_destroy)                                                                                          \
    F(hb_subset_plan_old_to_new_glyph_mapping)                                                                         \
    F(hb_map_get)

struct FontLibraries {
#define KARVO_FONT_MEMBER(name) decltype(&::name) name;
    KARVO_FC_FUNCTIONS(KARVO_FONT_MEMBER)
    KARVO_HB_FUNCTIONS(KARVO_FONT_MEMBER)
#undef KARVO_FONT_MEMBER
};

// What stopped the search for a face or its cut: ERROR_NOT_ENOUGH_MEMORY
// or ERROR_TOO_MANY_OPEN_FILES, with what was being done for the user.
// Neither is remembered: a later document tries again.
struct Shortage {
    USHORT rc = NO_ERROR;
    std::string cause;
};

// The shortage errno names, or NO_ERROR: the libraries return no error
// values of their own, but what they call leaves one in errno.
USHORT ShortageOf(int err);

// A shortage while doing what; err a shortage's errno, any other taken
// for a lack of memory (the libraries' calls that fail only so).
Shortage ShortageFor(const std::string& what, int err);

// A face that may serve: its file, its face in the file, what it covers
// as fontconfig says or, for a face remembered from an earlier run, the
// characters it claimed then (ascending).
struct Candidate {
    std::string file;
    int index;
    std::string name;
    FcCharSet* coverage;
    std::vector<char32_t> claimed = {};
};

// Held by every call that uses the libraries or the faces.
extern std::mutex gLock;
// Once OpenOnce has succeeded: the libraries, and the faces with
// TrueType outlines, monospaced ones first, then fontconfig's order.
extern const FontLibraries* gLibraries;
extern std::vector<Candidate> gCandidates;

// The face of a candidate, opened once, into *face; NULL when it cannot
// be read or has no TrueType outlines. A shortage is not remembered.
Shortage FaceOf(const FontLibraries& lib, const Candidate& c, hb_face_t** face);

// Sets a cut's input for a printer, which draws the outlines: no hints,
// layout tables, bitmaps or names.
void ForPrinting(const FontLibraries& lib, hb_subset_input_t* input);

// Opens the libraries and reads the list of fonts, once: NO_ERROR, or
// why they cannot be used (a shortage is tried again next time). Under
// gLock.
USHORT OpenOnce(std::string* cause);
