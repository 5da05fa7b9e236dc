// ShapeRuns (fonts.h): runs of one script shaped by HarfBuzz in the
// faces fontconfig lists, and those faces cut down to the glyphs of their
// clusters.
#include "platform/errors.h"
#include "platform/fonts.h"
#include "platform/fonts_private.h"
#include "platform/graphemes.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <new>

namespace {

// The characters a shaper hides, which no face need have: joiners,
// marks of direction, variation selectors and tags.
bool IsHiddenByShaper(char32_t c)
{
    // Covers U+200D and U+FE0F among others, so a face that lacks them can still be chosen for
    // text that has them.
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F)
        || (c >= 0x180B && c <= 0x180F) || (c >= 0xE0000 && c <= 0xE0FFF) || c == 0x034F;
}

// The scripts whose faces are told apart by their layout rules: those
// whose letters take other forms, join, reorder or stack their marks.
bool NeedsLayoutRules(hb_script_t script)
{
    // Scripts not listed, such as Arabic, need rules; for the listed ones Choose stops at the
    // first face with the characters.
    switch (script) {
    case HB_SCRIPT_COMMON:
    case HB_SCRIPT_INHERITED:
    case HB_SCRIPT_UNKNOWN:
    case HB_SCRIPT_INVALID:
    case HB_SCRIPT_LATIN:
    case HB_SCRIPT_GREEK:
    case HB_SCRIPT_CYRILLIC:
    case HB_SCRIPT_HAN:
    case HB_SCRIPT_HIRAGANA:
    case HB_SCRIPT_KATAKANA:
    case HB_SCRIPT_HANGUL:
        return false;
    default:
        return true;
    }
}

// One document's shaping: the fonts made for the faces used, which
// faces have a script's rules, and the clusters found so far.
class Shaper {
public:
    explicit Shaper(const FontLibraries& lib)
        : lib_(lib)
        , buffer_(lib.hb_buffer_create())
    {
    }
    // The shaper owns the buffer and the fonts; the faces come from FaceOf and are not destroyed
    // here.
    ~Shaper()
    {
        lib_.hb_buffer_destroy(buffer_);
        for (auto& [face, font] : fonts_)
            lib_.hb_font_destroy(font);
    }
    Shaper(const Shaper&) = delete;
    Shaper& operator=(const Shaper&) = delete;

    // A clusters's face, glyphs (by the face's numbers) and characters.
    struct Found {
        size_t candidate;
        ShapedCluster shaped;
    };
    // Entry n has the id firstId + n and its characters at (*texts)[n]; texts must be set before
    // Shape, as IdOf writes through it.
    std::vector<Found> found;
    std::vector<std::u32string>* texts = nullptr;
    char32_t firstId = 0;

    // Tries one face for the whole run first, so that kerning and ligatures can cross grapheme
    // clusters; failing that, each cluster is shaped by itself and may get a different face.
    Shortage Shape(const std::u32string& run, std::vector<ShapedPiece>* pieces)
    {
        size_t candidate = 0;
        hb_face_t* face = nullptr;
        if (Shortage s = Choose(run, &candidate, &face); s.rc != NO_ERROR)
            return s;
        if (face)
            return ShapeIn(run, 0, run.size(), candidate, face, pieces);
        // No face has all of it: a grapheme cluster at a time.
        std::vector<uint32_t> starts;
        GraphemeStarts(run, &starts);
        starts.push_back(static_cast<uint32_t>(run.size()));
        for (size_t k = 0; k + 1 < starts.size(); k++) {
            // Choose sees the cluster alone, but ShapeIn gets the whole run and the bounds, so
            // that HarfBuzz can join letters to their neighbours.
            const std::u32string one = run.substr(starts[k], starts[k + 1] - starts[k]);
            if (Shortage s = Choose(one, &candidate, &face); s.rc != NO_ERROR)
                return s;
            if (face) {
                if (Shortage s = ShapeIn(run, starts[k], starts[k + 1], candidate, face, pieces); s.rc != NO_ERROR)
                    return s;
            } else {
                pieces->push_back({ starts[k + 1] - starts[k], 0 });
            }
        }
        return {};
    }

private:
    // A new HarfBuzz font is scaled to the face's units per em, so advances and offsets are in
    // those units.
    hb_font_t* FontOf(hb_face_t* face)
    {
        auto [it, added] = fonts_.try_emplace(face, nullptr);
        if (added)
            it->second = lib_.hb_font_create(face);
        return it->second;
    }

    // Whether the face's GSUB or GPOS table lists the script; one of the two is enough. The answer
    // is kept per face and script.
    bool HasScript(hb_face_t* face, hb_script_t script)
    {
        auto [it, added] = scripts_.try_emplace({ face, script }, false);
        if (!added)
            return it->second;
        hb_tag_t wanted[4];
        unsigned wantedCount = 4;
        unsigned languages = 0;
        // A script can have several OpenType tags, as Devanagari has dev2 and deva. wantedCount
        // goes in as the room and comes back as the number written.
        lib_.hb_ot_tags_from_script_and_language(script, nullptr, &wantedCount, wanted, &languages, nullptr);
        for (hb_tag_t table : { HB_OT_TAG_GSUB, HB_OT_TAG_GPOS }) {
            hb_tag_t tags[64];
            unsigned count = 64;
            lib_.hb_ot_layout_table_get_script_tags(face, table, 0, &count, tags);
            for (unsigned i = 0; i < count; i++) {
                for (unsigned j = 0; j < wantedCount; j++)
                    it->second = it->second || tags[i] == wanted[j];
            }
        }
        return it->second;
    }

    // The first face that has every character of text and its script's
    // rules, else the first that has the characters; NULL for none.
    Shortage Choose(const std::u32string& text, size_t* candidate, hb_face_t** chosen)
    {
        *chosen = nullptr;
        // Here the buffer only serves to guess the script, which HarfBuzz takes from the first
        // character that has one: a bracket before Arabic letters still gives Arabic.
        lib_.hb_buffer_clear_contents(buffer_);
        lib_.hb_buffer_add_utf32(
            buffer_, reinterpret_cast<const uint32_t*>(text.data()), static_cast<int>(text.size()), 0, -1);
        lib_.hb_buffer_guess_segment_properties(buffer_);
        const hb_script_t script = lib_.hb_buffer_get_script(buffer_);
        const bool rules = NeedsLayoutRules(script);
        for (size_t k = 0; k < gCandidates.size(); k++) {
            const Candidate& c = gCandidates[k];
            bool all = true;
            for (char32_t ch : text)
                all = all && (IsHiddenByShaper(ch) || lib_.FcCharSetHasChar(c.coverage, ch));
            if (!all)
                continue;
            hb_face_t* face = nullptr;
            if (Shortage s = FaceOf(lib_, c, &face); s.rc != NO_ERROR)
                return s;
            if (!face)
                continue;
            // The first face with the characters is the fallback, kept while the search goes on
            // for one with the script's rules.
            if (!*chosen) {
                *chosen = face;
                *candidate = k;
            }
            if (!rules || HasScript(face, script)) {
                *chosen = face;
                *candidate = k;
                break;
            }
        }
        return {};
    }

    // Shapes run's characters from first to end in face, as pieces of
    // whole grapheme clusters.
    Shortage ShapeIn(const std::u32string& run, size_t first, size_t end, size_t candidate, hb_face_t* face,
        std::vector<ShapedPiece>* pieces)
    {
        lib_.hb_buffer_clear_contents(buffer_);
        // Offset and length pick the part to shape and leave the rest of run as context. Cluster
        // numbers count from the start of run, so first is subtracted below.
        lib_.hb_buffer_add_utf32(buffer_, reinterpret_cast<const uint32_t*>(run.data()), static_cast<int>(run.size()),
            static_cast<unsigned>(first), static_cast<int>(end - first));
        lib_.hb_buffer_guess_segment_properties(buffer_);
        lib_.hb_shape(FontOf(face), buffer_, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t* info = lib_.hb_buffer_get_glyph_infos(buffer_, &n);
        const hb_glyph_position_t* pos = lib_.hb_buffer_get_glyph_positions(buffer_, &n);
        // The pieces start where a cluster of the shaper's starts that is
        // also a grapheme cluster's start.
        std::vector<uint32_t> graphemes;
        GraphemeStarts(std::span<const char32_t>(run.data() + first, end - first), &graphemes);
        // The extra slot keeps start[0] valid for an empty run.
        std::vector<bool> start(end - first + 1, false);
        std::vector<bool> grapheme(end - first + 1, false);
        for (uint32_t g : graphemes)
            grapheme[g] = true;
        for (unsigned i = 0; i < n; i++) {
            // A ligature of f and i is one shaper cluster at 0: character 1 starts a grapheme
            // cluster but gets no start, so both letters stay in one piece.
            const size_t at = info[i].cluster - first;
            if (at < end - first && grapheme[at])
                start[at] = true;
        }
        // Ends the walk back below, so that each glyph finds a piece.
        start[0] = true;
        // Each glyph's piece, by the piece's first character, and its pen.
        std::vector<size_t> pieceOf(n);
        std::vector<int> pen(n);
        int x = 0;
        for (unsigned i = 0; i < n; i++) {
            size_t at = std::min<size_t>(info[i].cluster - first, end - first - 1);
            while (!start[at])
                at--;
            pieceOf[i] = at;
            pen[i] = x;
            x += pos[i].x_advance;
        }
        // Pieces go in character order, but glyphs of right-to-left text lie in the buffer in
        // reverse, so each piece looks through all of them for its own.
        for (size_t at = 0; at < end - first;) {
            size_t next = at + 1;
            while (next < end - first && !start[next])
                next++;
            ShapedCluster shaped { 0, 0, {} };
            int origin = 0;
            int advance = 0;
            bool any = false;
            bool missing = false;
            for (unsigned i = 0; i < n; i++) {
                if (pieceOf[i] != at)
                    continue;
                // Offsets count from the pen of the piece's first glyph: with pens 500 and 1100
                // and an x_offset of -20, the second glyph gets 1100 - 500 - 20 = 580.
                if (!any)
                    origin = pen[i];
                any = true;
                missing = missing || info[i].codepoint == 0;
                advance += pos[i].x_advance;
                shaped.glyphs.push_back({ static_cast<USHORT>(info[i].codepoint),
                    static_cast<SHORT>(std::clamp(pen[i] - origin + pos[i].x_offset, -32768, 32767)),
                    static_cast<SHORT>(std::clamp(pos[i].y_offset, -32768, 32767)) });
            }
            const auto characters = static_cast<uint32_t>(next - at);
            // Glyph 0 is the face's missing glyph; a piece with it, or without glyphs, gets id 0,
            // as does a cluster that no face has.
            if (!any || missing) {
                pieces->push_back({ characters, 0 });
            } else {
                shaped.advance = static_cast<USHORT>(std::clamp(advance, 1, 65535));
                pieces->push_back(
                    { characters, IdOf(candidate, std::move(shaped), run.substr(first + at, next - at)) });
            }
            at = next;
        }
        return {};
    }

    // Equal characters with equal glyphs and offsets from the same candidate share an id, so a
    // repeated cluster is stored once. The forms of an Arabic letter differ in glyph and so get
    // ids of their own.
    char32_t IdOf(size_t candidate, ShapedCluster shaped, const std::u32string& text)
    {
        std::string key(reinterpret_cast<const char*>(&candidate), sizeof candidate);
        key.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char32_t));
        key += '\0';
        for (const ClusterGlyph& g : shaped.glyphs)
            key.append(reinterpret_cast<const char*>(&g), sizeof g);
        auto [it, added] = ids_.try_emplace(key, 0);
        if (added) {
            // Taken before the pushes: with firstId 0xE000 and three clusters found, the next id
            // is 0xE003.
            it->second = static_cast<char32_t>(firstId + found.size());
            shaped.id = it->second;
            found.push_back({ candidate, std::move(shaped) });
            texts->push_back(text);
        }
        return it->second;
    }

    const FontLibraries& lib_;
    hb_buffer_t* buffer_;
    std::map<hb_face_t*, hb_font_t*> fonts_;
    std::map<std::pair<hb_face_t*, hb_script_t>, bool> scripts_;
    std::map<std::string, char32_t> ids_;
};

// Cuts face down to the glyphs of clusters, into *subset, their glyphs
// renumbered as the cut numbers them. Results as Cut's.
USHORT CutClusters(const FontLibraries& lib, hb_face_t* face, const std::string& name,
    std::vector<ShapedCluster> clusters, FontSubset* subset)
{
    // The plan and the cut below return null on failure; errno, cleared here, then tells lack of
    // memory from a face that cannot be cut.
    errno = 0;
    hb_subset_input_t* input = lib.hb_subset_input_create_or_fail();
    if (!input)
        return ERROR_NOT_ENOUGH_MEMORY;
    hb_set_t* glyphs = lib.hb_subset_input_glyph_set(input);
    for (const ShapedCluster& c : clusters) {
        for (const ClusterGlyph& g : c.glyphs)
            lib.hb_set_add(glyphs, g.glyph);
    }
    ForPrinting(lib, input);
    hb_subset_plan_t* plan = lib.hb_subset_plan_create_or_fail(face, input);
    lib.hb_subset_input_destroy(input);
    if (!plan)
        return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_GEN_FAILURE;
    // The mapping belongs to the plan, so the glyphs are renumbered before the plan is destroyed.
    const hb_map_t* renumbered = lib.hb_subset_plan_old_to_new_glyph_mapping(plan);
    for (ShapedCluster& c : clusters) {
        for (ClusterGlyph& g : c.glyphs) {
            const hb_codepoint_t now = lib.hb_map_get(renumbered, g.glyph);
            g.glyph = now == HB_MAP_VALUE_INVALID ? 0 : static_cast<USHORT>(now);
        }
    }
    hb_face_t* cut = lib.hb_subset_plan_execute_or_fail(plan);
    lib.hb_subset_plan_destroy(plan);
    if (!cut)
        return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_GEN_FAILURE;
    // data points into the blob, so it is copied to subset before the reference is given back.
    hb_blob_t* blob = lib.hb_face_reference_blob(cut);
    unsigned length = 0;
    const char* data = lib.hb_blob_get_data(blob, &length);
    // An empty blob counts as a failed cut; subset is then left as it was.
    USHORT rc = length == 0 ? ERROR_GEN_FAILURE : NO_ERROR;
    if (rc == NO_ERROR) {
        subset->name = name;
        subset->sfnt.assign(data, data + length);
        subset->unitsPerEm = static_cast<USHORT>(lib.hb_face_get_upem(cut));
        subset->glyphs.clear();
        subset->clusters = std::move(clusters);
    }
    lib.hb_blob_destroy(blob);
    lib.hb_face_destroy(cut);
    return rc;
}

} // namespace

// Shapes all runs before cutting a face, since a cut needs the glyphs of its clusters known. After
// an error the outputs can hold part of the result.
USHORT ShapeRuns(std::span<const std::u32string> runs, char32_t firstId, size_t mostPerSubset, ClusterClass classOf,
    std::vector<std::vector<ShapedPiece>>* pieces, std::vector<std::u32string>* texts, std::vector<FontSubset>* subsets,
    std::string* cause)
{
    // Held to the end, as gLibraries and gCandidates are shared.
    std::lock_guard<std::mutex> hold(gLock);
    pieces->assign(runs.size(), {});
    texts->clear();
    subsets->clear();
    if (USHORT rc = OpenOnce(cause))
        return rc;
    const FontLibraries& lib = *gLibraries;
    try {
        // Inside the try, so that its fonts and buffer are freed before the lock, also on an early
        // return.
        Shaper shaper(lib);
        shaper.texts = texts;
        shaper.firstId = firstId;
        for (size_t k = 0; k < runs.size(); k++) {
            if (Shortage s = shaper.Shape(runs[k], &(*pieces)[k]); s.rc != NO_ERROR) {
                *cause = std::move(s.cause);
                return s.rc;
            }
        }
        // The clusters by face and class, in the order of their ids.
        std::map<std::pair<size_t, int>, std::vector<ShapedCluster>> byFace;
        for (Shaper::Found& f : shaper.found) {
            // The id less firstId is the index in *texts. Clusters of different classes go to
            // separate subsets even when they share a face.
            const int kind = classOf((*texts)[f.shaped.id - firstId]);
            byFace[{ f.candidate, kind }].push_back(std::move(f.shaped));
        }
        for (auto& [key, clusters] : byFace) {
            const size_t candidate = key.first;
            const Candidate& c = gCandidates[candidate];
            hb_face_t* face = nullptr;
            FaceOf(lib, c, &face);
            // With 600 clusters and mostPerSubset 256 the cuts take 0 to 256, 256 to 512 and 512
            // to 600; mostPerSubset must be above 0 or the loop would not advance.
            for (size_t first = 0; face && first < clusters.size(); first += mostPerSubset) {
                const size_t last = std::min(clusters.size(), first + mostPerSubset);
                FontSubset subset;
                // Gets a copy of the slice, as it renumbers the glyphs for this subset alone.
                const USHORT rc = CutClusters(lib, face, c.name,
                    std::vector<ShapedCluster>(clusters.begin() + static_cast<ptrdiff_t>(first),
                        clusters.begin() + static_cast<ptrdiff_t>(last)),
                    &subset);
                if (rc != NO_ERROR) {
                    *cause = rc == ERROR_NOT_ENOUGH_MEMORY
                        ? ShortageFor("cannot cut down the font " + c.file, ENOMEM).cause
                        : "HarfBuzz could not cut down " + c.file;
                    return rc;
                }
                subsets->push_back(std::move(subset));
            }
        }
    } catch (const std::bad_alloc&) {
        *cause = ShortageFor("shaping the text", ENOMEM).cause;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return NO_ERROR;
}
