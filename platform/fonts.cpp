#include "platform/fonts.h"

#include "platform/errors.h"
#include "platform/library_private.h"

#include <fontconfig/fontconfig.h>
#include <hb-subset.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

#define KARVO_FC_FUNCTIONS(F)                                                                                          \
    F(FcInitLoadConfigAndFonts)                                                                                        \
    F(FcNameParse)                                                                                                     \
    F(FcConfigSubstitute)                                                                                              \
    F(FcDefaultSubstitute)                                                                                             \
    F(FcFontSort)                                                                                                      \
    F(FcPatternDestroy)                                                                                                \
    F(FcPatternGetString)                                                                                              \
    F(FcPatternGetInteger)                                                                                             \
    F(FcPatternGetCharSet)                                                                                             \
    F(FcCharSetHasChar)

#define KARVO_HB_FUNCTIONS(F)                                                                                          \
    F(hb_blob_create_from_file_or_fail)                                                                                \
    F(hb_blob_destroy)                                                                                                 \
    F(hb_blob_get_data)                                                                                                \
    F(hb_face_create)                                                                                                  \
    F(hb_face_destroy)                                                                                                 \
    F(hb_face_get_upem)                                                                                                \
    F(hb_face_reference_blob)                                                                                          \
    F(hb_face_reference_table)                                                                                         \
    F(hb_blob_get_length)                                                                                              \
    F(hb_font_create)                                                                                                  \
    F(hb_font_destroy)                                                                                                 \
    F(hb_font_get_nominal_glyph)                                                                                       \
    F(hb_set_add)                                                                                                      \
    F(hb_subset_input_create_or_fail)                                                                                  \
    F(hb_subset_input_destroy)                                                                                         \
    F(hb_subset_input_set)                                                                                             \
    F(hb_subset_input_set_flags)                                                                                       \
    F(hb_subset_input_unicode_set)                                                                                     \
    F(hb_subset_or_fail)

struct FontLibraries {
#define KARVO_FONT_MEMBER(name) decltype(&::name) name;
    KARVO_FC_FUNCTIONS(KARVO_FONT_MEMBER)
    KARVO_HB_FUNCTIONS(KARVO_FONT_MEMBER)
#undef KARVO_FONT_MEMBER
};

const char kFontconfig[] = "libfontconfig.so.1";
const char kHarfBuzzSubset[] = "libharfbuzz-subset.so.0";

// Why the libraries could not be opened: set by the one attempt, under
// gLock, and given to every caller after it.
std::string gFault;

// A face that may serve: its file, its face in the file, what it covers.
struct Candidate {
    std::string file;
    int index;
    std::string name;
    FcCharSet* coverage;
};

std::mutex gLock;
const FontLibraries* gLibraries;
bool gTried;
std::vector<Candidate> gCandidates; // monospaced faces first, then fontconfig's order
FcFontSet* gSorted;                 // owns the coverage sets

// In a build with the tests' hooks, KARVO_FONTCONFIG names another
// fontconfig library to open; the tests set it to one that does not exist
// to see the fault reported. A build without them opens the system's
// alone, and a program run with more privileges than its caller's never
// reads the variable.
const char* FontconfigSoname()
{
#ifdef KARVO_TEST_HOOKS
    const char* name = secure_getenv("KARVO_FONTCONFIG");
    return name && *name ? name : kFontconfig;
#else
    return kFontconfig;
#endif
}

// Opens both libraries, and keeps them open: fontconfig's caches live as
// long as the process.
const FontLibraries* OpenLibraries()
{
    LibraryLoader fc(FontconfigSoname());
    if (!fc.opened()) {
        gFault = "Printing characters beyond the Latin ones needs libfontconfig1";
        return nullptr;
    }
    LibraryLoader hb(kHarfBuzzSubset);
    if (!hb.opened()) {
        gFault = "Printing characters beyond the Latin ones needs libharfbuzz-subset0";
        return nullptr;
    }
    static FontLibraries libraries;
#define KARVO_FC_LOOKUP(name) fc.Find(#name, &libraries.name);
#define KARVO_HB_LOOKUP(name) hb.Find(#name, &libraries.name);
    KARVO_FC_FUNCTIONS(KARVO_FC_LOOKUP)
    KARVO_HB_FUNCTIONS(KARVO_HB_LOOKUP)
#undef KARVO_HB_LOOKUP
#undef KARVO_FC_LOOKUP
    if (const char* missing = fc.missing() ? fc.missing() : hb.missing()) {
        gFault = std::string("The font libraries lack ") + missing;
        return nullptr;
    }
    return &libraries;
}

// A PostScript name of letters, digits and '-' only, never empty.
std::string CleanName(const char* name)
{
    std::string clean;
    for (const char* p = name ? name : ""; *p && clean.size() < 60; p++) {
        const char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
            clean += c;
    }
    return clean.empty() ? "Fallback" : clean;
}

// The faces fontconfig knows that have TrueType outlines, the ones it
// ranks first for "monospace" first. Read once.
void FindCandidates(const FontLibraries& lib)
{
    FcConfig* config = lib.FcInitLoadConfigAndFonts();
    if (!config)
        return;
    FcPattern* pattern = lib.FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
    lib.FcConfigSubstitute(config, pattern, FcMatchPattern);
    lib.FcDefaultSubstitute(pattern);
    FcResult result;
    gSorted = lib.FcFontSort(config, pattern, FcFalse, nullptr, &result);
    lib.FcPatternDestroy(pattern);
    if (!gSorted)
        return;
    std::vector<Candidate> proportional;
    for (int i = 0; i < gSorted->nfont; i++) {
        FcPattern* font = gSorted->fonts[i];
        FcChar8* file = nullptr;
        FcChar8* format = nullptr;
        FcChar8* name = nullptr;
        FcCharSet* coverage = nullptr;
        int index = 0;
        int spacing = FC_PROPORTIONAL;
        if (lib.FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch
            || lib.FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch
            || strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0
            || lib.FcPatternGetCharSet(font, FC_CHARSET, 0, &coverage) != FcResultMatch)
            continue;
        lib.FcPatternGetInteger(font, FC_INDEX, 0, &index);
        lib.FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
        lib.FcPatternGetString(font, FC_POSTSCRIPT_NAME, 0, &name);
        Candidate c { reinterpret_cast<const char*>(file), index, CleanName(reinterpret_cast<const char*>(name)),
            coverage };
        (spacing == FC_MONO ? gCandidates : proportional).push_back(std::move(c));
    }
    gCandidates.insert(gCandidates.end(), proportional.begin(), proportional.end());
}

// The face of a candidate, opened once; NULL when it cannot be read or
// has no TrueType outlines.
hb_face_t* FaceOf(const FontLibraries& lib, const Candidate& c)
{
    // Kept for the life of the process, as fontconfig's caches are.
    static auto* const faces = new std::map<std::pair<std::string, int>, hb_face_t*>;
    auto [it, added] = faces->try_emplace({ c.file, c.index }, nullptr);
    if (!added)
        return it->second;
    hb_blob_t* blob = lib.hb_blob_create_from_file_or_fail(c.file.c_str());
    if (!blob)
        return nullptr;
    hb_face_t* face = lib.hb_face_create(blob, static_cast<unsigned>(c.index));
    lib.hb_blob_destroy(blob);
    hb_blob_t* glyf = lib.hb_face_reference_table(face, HB_TAG('g', 'l', 'y', 'f'));
    const bool outlines = lib.hb_blob_get_length(glyf) > 0;
    lib.hb_blob_destroy(glyf);
    if (!outlines) {
        lib.hb_face_destroy(face);
        return nullptr;
    }
    it->second = face;
    return face;
}

// Cuts face down to characters; false when HarfBuzz cannot.
bool Cut(const FontLibraries& lib, hb_face_t* face, const std::string& name, const std::vector<char32_t>& characters,
    FontSubset* subset)
{
    hb_subset_input_t* input = lib.hb_subset_input_create_or_fail();
    if (!input)
        return false;
    hb_set_t* unicodes = lib.hb_subset_input_unicode_set(input);
    for (char32_t c : characters)
        lib.hb_set_add(unicodes, c);
    // A printer draws the outlines; it needs no hints, layout tables,
    // bitmaps or names.
    lib.hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
    hb_set_t* drop = lib.hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : { "GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "mort", "name", "post",
             "OS/2", "vhea", "vmtx", "VORG", "gasp", "hdmx", "VDMX", "LTSH", "DSIG", "EBDT", "EBLC", "EBSC", "bdat",
             "bloc", "CBDT", "CBLC", "sbix", "PCLT", "meta", "FFTM" })
        lib.hb_set_add(drop, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
    hb_face_t* cut = lib.hb_subset_or_fail(face, input);
    lib.hb_subset_input_destroy(input);
    if (!cut)
        return false;
    hb_blob_t* blob = lib.hb_face_reference_blob(cut);
    unsigned length = 0;
    const char* data = lib.hb_blob_get_data(blob, &length);
    subset->name = name;
    subset->sfnt.assign(data, data + length);
    subset->unitsPerEm = static_cast<USHORT>(lib.hb_face_get_upem(cut));
    lib.hb_blob_destroy(blob);
    hb_font_t* font = lib.hb_font_create(cut);
    subset->glyphs.clear();
    for (char32_t c : characters) {
        hb_codepoint_t glyph;
        if (lib.hb_font_get_nominal_glyph(font, c, &glyph) && glyph != 0 && glyph <= 0xFFFF)
            subset->glyphs.emplace_back(c, static_cast<USHORT>(glyph));
    }
    lib.hb_font_destroy(font);
    lib.hb_face_destroy(cut);
    return !subset->sfnt.empty();
}

// The most threads that cut one face at once: a text of thousands of
// ideographs takes a cut for every part's codes of them.
constexpr size_t kCutThreads = 4;

// Cuts face down to each of pieces, into cuts, some at a time: HarfBuzz
// reads one face from several threads safely. False when a cut fails.
bool CutAll(const FontLibraries& lib, hb_face_t* face, const std::string& name,
    const std::vector<std::vector<char32_t>>& pieces, std::vector<FontSubset>* cuts)
{
    std::atomic<size_t> next { 0 };
    std::atomic<bool> failed { false };
    auto work = [&] {
        for (size_t k; (k = next++) < pieces.size();) {
            if (!Cut(lib, face, name, pieces[k], &(*cuts)[k]))
                failed = true;
        }
    };
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < std::min(pieces.size(), kCutThreads); i++) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the threads there are do the rest
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    return !failed;
}

} // namespace

USHORT FontSubsetsFor(
    std::span<const char32_t> characters, size_t mostPerSubset, std::vector<FontSubset>* subsets, std::string* cause)
{
    std::lock_guard<std::mutex> hold(gLock);
    subsets->clear();
    if (!gTried) {
        gTried = true;
        gLibraries = OpenLibraries();
        if (gLibraries)
            FindCandidates(*gLibraries);
    }
    if (!gLibraries) {
        *cause = gFault;
        return ERROR_FILE_NOT_FOUND;
    }
    const FontLibraries& lib = *gLibraries;
    std::vector<char32_t> left(characters.begin(), characters.end());
    for (const Candidate& c : gCandidates) {
        if (left.empty())
            break;
        std::vector<char32_t> mine, rest;
        for (char32_t ch : left)
            (lib.FcCharSetHasChar(c.coverage, ch) ? mine : rest).push_back(ch);
        if (mine.empty())
            continue;
        hb_face_t* face = FaceOf(lib, c);
        if (!face)
            continue;
        std::vector<std::vector<char32_t>> pieces((mine.size() + mostPerSubset - 1) / mostPerSubset);
        for (size_t k = 0; k < mine.size(); k++)
            pieces[k / mostPerSubset].push_back(mine[k]);
        std::vector<FontSubset> cuts(pieces.size());
        if (!CutAll(lib, face, c.name, pieces, &cuts)) {
            *cause = "HarfBuzz could not cut down " + c.file;
            return ERROR_GEN_FAILURE;
        }
        for (size_t k = 0; k < pieces.size(); k++) {
            FontSubset& subset = cuts[k];
            // What fontconfig promised but the face's own table lacks stays
            // for the next face.
            size_t g = 0;
            for (char32_t ch : pieces[k]) {
                if (g < subset.glyphs.size() && subset.glyphs[g].first == ch)
                    g++;
                else
                    rest.push_back(ch);
            }
            if (!subset.glyphs.empty())
                subsets->push_back(std::move(subset));
        }
        std::sort(rest.begin(), rest.end());
        left.swap(rest);
    }
    return NO_ERROR;
}
