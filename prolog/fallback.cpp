#include "prolog/fallback.h"

#include "prolog/lines.h"
#include "prolog/sfnt.h"
#include "prolog/widechars.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>

namespace {

// The size of a system font's glyphs beside Courier's: about Courier's
// height of capitals for DejaVu Sans Mono, and CJK ideographs no taller
// than the line distance.
constexpr double kNarrowSize = 0.8;
constexpr double kWideSize = 0.9;

// The scale of the parts of shaped clusters, both ways: each cluster's
// composite glyph scales its glyphs down to their size and stretch from
// it (a composite scales its glyphs by less than 2), so that every
// cluster of a subset and columns has one advance and one part, as a PDF
// converter wants a font program's glyphs.
constexpr double kClusterScale = 1.0;

// Codes of a part: printable ASCII but for the three a string escapes,
// and 128 to 254 (255 is the escape).
std::vector<BYTE> PartCodes()
{
    std::vector<BYTE> codes;
    for (int c = 0x20; c <= 0xFE; c++) {
        if (c != '(' && c != ')' && c != '\\' && c != 0x7F)
            codes.push_back(static_cast<BYTE>(c));
    }
    return codes; // kPartCodes of them
}

// Font bytes of the parts, in the order parts take them: 'A' to '~' but
// for the backslash; then the space to '?' but for the parentheses; then
// 128 to 254. None is a byte a string escapes, a line end, DEL, the NUL
// that ends a mapped text, kLatinFontByte or the escape itself. The
// first 61 are the ones documents of fewer parts have always used. A
// level names its parts by the same bytes.
std::vector<BYTE> PartFontBytes()
{
    std::vector<BYTE> bytes;
    for (int c = 'A'; c <= '~'; c++) {
        if (c != '\\')
            bytes.push_back(static_cast<BYTE>(c));
    }
    for (int c = ' '; c <= '?'; c++) {
        if (c != '(' && c != ')')
            bytes.push_back(static_cast<BYTE>(c));
    }
    for (int c = 0x80; c < kFontEscape; c++)
        bytes.push_back(static_cast<BYTE>(c));
    return bytes; // kFontBytes of them
}

// The glyph name of a character, as text extraction reads it back; of a
// cluster, its characters' names joined by '_' (a ligature's name) and
// made its own by a suffix after a '.', which readers ignore.
std::string GlyphName(const FallbackFonts& fonts, char32_t c)
{
    char name[16];
    if (c < kFirstClusterId) {
        snprintf(name, sizeof name, c <= 0xFFFF ? "uni%04X" : "u%05X", static_cast<unsigned>(c));
        return name;
    }
    std::string joined;
    // A name is at most 127 characters: the suffix and the widest
    // component fit after 100.
    for (char32_t k : CharactersOf(fonts, c)) {
        if (joined.size() > 100)
            break;
        snprintf(name, sizeof name, k <= 0xFFFF ? "uni%04X" : "u%05X", static_cast<unsigned>(k));
        joined += (joined.empty() ? "" : "_") + std::string(name);
    }
    return joined + ".k" + std::to_string(c - kFirstClusterId);
}

std::string Number(double v)
{
    char text[32];
    snprintf(text, sizeof text, "%.5g", std::fabs(v) < 1e-9 ? 0.0 : v);
    return text;
}

// By the number of its font byte, and in a level of its byte there: the
// byte itself may be a delimiter.
std::string PartName(const FallbackPart& part)
{
    if (part.partByte)
        return Joined({ "KarvoPart", std::to_string(part.font), "-", std::to_string(part.partByte) });
    return Joined({ "KarvoPart", std::to_string(part.font) });
}

std::string LevelName(BYTE font)
{
    return Joined({ "KarvoLevel", std::to_string(font) });
}

// Gives the parts, in their order, their bytes: the first ones the font
// bytes of the top font; when they are more than kFontBytes, the last
// font bytes levels, just as many as the rest of the parts take.
void AssignFontBytes(FallbackFonts* fonts, const std::vector<BYTE>& fontBytes)
{
    const size_t n = fonts->parts.size();
    // Each level takes a byte from the top font and gives kFontBytes.
    const size_t levels = n <= kFontBytes ? 0 : (n - kFontBytes + kFontBytes - 2) / (kFontBytes - 1);
    const size_t top = kFontBytes - levels;
    for (size_t j = 0; j < levels; j++)
        fonts->levels.push_back(fontBytes[top + j]);
    for (size_t k = 0; k < n; k++) {
        FallbackPart& part = fonts->parts[k];
        if (k < top) {
            part.font = fontBytes[k];
            part.partByte = 0;
        } else {
            part.font = fonts->levels[(k - top) / kFontBytes];
            part.partByte = fontBytes[(k - top) % kFontBytes];
        }
        for (const auto& [code, character] : part.codes)
            fonts->glyphs.push_back({ character, part.font, code, part.partByte });
    }
}

void OutFace(const PrologOutput& out, const FallbackFonts& fonts, size_t index)
{
    const FontSubset& face = fonts.subsets[index];
    const std::string name = FallbackFaceName(fonts, index);
    const std::vector<BYTE>& sfnt = face.sfnt;
    double bbox[4] = { 0, 0, 1, 1 };
    if (SHORT box[4]; face.unitsPerEm && FontBox(sfnt, box)) {
        for (int i = 0; i < 4; i++)
            bbox[i] = box[i] / static_cast<double>(face.unitsPerEm);
    }
    OutLine(out, Joined({ "%%BeginResource: font ", name }));
    OutLine(out, Joined({ "11 dict begin /FontName /", name, " def /FontType 42 def /PaintType 0 def" }));
    OutLine(out,
        Joined({ "/FontMatrix [1 0 0 1 0 0] def /FontBBox [", Number(bbox[0]), " ", Number(bbox[1]), " ",
            Number(bbox[2]), " ", Number(bbox[3]), "] def" }));
    OutLine(out, "/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for");
    OutLine(out, Joined({ "/CharStrings ", std::to_string(face.glyphs.size() + 1), " dict dup begin /.notdef 0 def" }));
    std::vector<std::string> definitions;
    for (const auto& [character, glyph] : face.glyphs)
        definitions.push_back(Joined({ "/", GlyphName(fonts, character), " ", std::to_string(glyph), " def " }));
    OutWrappedLines(out, definitions);
    // The characters of each shaped cluster, as UTF-16 digits, for the
    // converters that make a PDF of the document: a name alone gives
    // them one character or none.
    std::vector<std::string> clusters;
    for (const auto& [character, glyph] : face.glyphs) {
        if (character < kFirstClusterId)
            continue;
        std::string digits;
        for (char32_t c : CharactersOf(fonts, character)) {
            char unit[16];
            if (c > 0xFFFF)
                snprintf(unit, sizeof unit, "%04X%04X", 0xD800 + ((static_cast<unsigned>(c) - 0x10000) >> 10),
                    0xDC00 + ((static_cast<unsigned>(c) - 0x10000) & 0x3FF));
            else
                snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(c));
            digits += unit;
        }
        clusters.push_back(Joined({ "/", GlyphName(fonts, character), " <", digits, "> " }));
    }
    if (clusters.empty()) {
        OutLine(out, "end def /sfnts [");
    } else {
        OutLine(out, "end def /FontInfo 1 dict dup /GlyphNames2Unicode <<");
        OutWrappedLines(out, clusters);
        OutLine(out, ">> put def /sfnts [");
    }
    const std::vector<size_t> starts = SfntStringStarts(sfnt);
    static const char kHex[] = "0123456789ABCDEF";
    // Lines of 36 bytes, 72 digits; the first of a string opens it with
    // "<", and its last carries one byte more, which the font ignores.
    constexpr size_t kLineBytes = 36;
    char line[2 + 2 * kLineBytes + 4];
    for (size_t s = 0; s + 1 < starts.size(); s++) {
        size_t n = 0;
        line[n++] = '<';
        for (size_t i = starts[s]; i < starts[s + 1]; i++) {
            line[n++] = kHex[sfnt[i] >> 4];
            line[n++] = kHex[sfnt[i] & 15];
            if (n >= 2 * kLineBytes) {
                OutLine(out, std::string_view(line, n));
                n = 0;
            }
        }
        line[n++] = '0';
        line[n++] = '0';
        line[n++] = '>';
        OutLine(out, std::string_view(line, n));
    }
    OutLine(out, "] def FontName currentdict end definefont pop");
    OutLine(out, "%%EndResource");
}

// The fonts below the top font but the Latin one, in the order of its
// FDepVector: the parts of its own, then the levels, by their names and
// suffix.
std::string TopFonts(const FallbackFonts& fonts, std::string_view suffix)
{
    std::string names;
    for (const FallbackPart& part : fonts.parts) {
        if (!part.partByte)
            names += Joined({ " /", PartName(part), suffix, " findfont" });
    }
    for (BYTE level : fonts.levels)
        names += Joined({ " /", LevelName(level), suffix, " findfont" });
    return names;
}

// The font bytes of TopFonts, in the same order.
std::vector<BYTE> TopFontBytes(const FallbackFonts& fonts)
{
    std::vector<BYTE> bytes;
    for (const FallbackPart& part : fonts.parts) {
        if (!part.partByte)
            bytes.push_back(part.font);
    }
    bytes.insert(bytes.end(), fonts.levels.begin(), fonts.levels.end());
    return bytes;
}

// The levels, each an 8/8 composite of its parts (of their fonts by
// suffix), named by its font byte and suffix. Their encoding gives a
// part's byte its place in the level; the bytes left, and those of parts
// the last level lacks, select the first (a place past the parts is an
// error of definefont).
void OutLevels(const PrologOutput& out, const FallbackFonts& fonts, std::string_view suffix)
{
    if (fonts.levels.empty())
        return;
    if (suffix.empty()) {
        std::vector<std::string> places;
        const std::vector<BYTE> bytes = PartFontBytes();
        for (size_t i = 0; i < bytes.size(); i++)
            places.push_back(Joined({ "dup ", std::to_string(bytes[i]), " ", std::to_string(i), " put " }));
        OutLine(out, "/KarvoLevelEncoding 256 array 0 1 255 { 1 index exch 0 put } for");
        OutWrappedLines(out, places);
        static constexpr std::string_view kLevel[] = {
            "def",
            "/KarvoLevel { 8 dict begin /FDepVector exch def",
            "  /FontType 0 def /FMapType 2 def /FontMatrix [1 0 0 1 0 0] def",
            "  /Encoding [ KarvoLevelEncoding { dup FDepVector length ge { pop 0 } if } forall ] def",
            "  currentdict end definefont pop } bind def",
        };
        OutLines(out, kLevel);
    }
    for (BYTE level : fonts.levels) {
        OutLine(out, Joined({ "/", LevelName(level), suffix, " [" }));
        std::vector<std::string> names;
        for (const FallbackPart& part : fonts.parts) {
            if (part.partByte && part.font == level)
                names.push_back(Joined({ "/", PartName(part), suffix, " findfont " }));
        }
        OutWrappedLines(out, names);
        OutLine(out, "] KarvoLevel");
    }
}

} // namespace

std::string FallbackFaceName(const FallbackFonts& fonts, size_t subset)
{
    return Joined({ "Karvo", std::to_string(subset + 1), "-", fonts.subsets[subset].name });
}

bool IsBoxCharacter(char32_t c)
{
    return c >= 0x2500 && c <= 0x259F;
}

std::u32string_view CharactersOf(const FallbackFonts& fonts, const char32_t& character)
{
    if (character >= kFirstClusterId && character - kFirstClusterId < fonts.clusters.size())
        return fonts.clusters[character - kFirstClusterId].text;
    return std::u32string_view(&character, 1);
}

int ColumnsOf(const FallbackFonts& fonts, char32_t character)
{
    if (character >= kFirstClusterId)
        return character - kFirstClusterId < fonts.clusters.size() ? fonts.clusters[character - kFirstClusterId].columns
                                                                   : 1;
    return IsWideCharacter(character) ? 2 : 1;
}

namespace {

// The shaped clusters of each subset among its glyphs, after its
// characters, with no glyph yet: each becomes a composite glyph of its
// own once its part's placing is known.
void ListClusters(FallbackFonts* fonts)
{
    for (FontSubset& subset : fonts->subsets) {
        for (const ShapedCluster& c : subset.clusters)
            subset.glyphs.emplace_back(c.id, 0);
    }
}

// A cluster's composite glyph of advance units in its part (scaled by
// kClusterScale): joined letters stretched or squeezed across to their
// columns, so that they meet at its edges, at the height of the narrow
// characters; the others at that size, or smaller to fit, centred.
ComposedGlyph ClusterComposite(const ShapedCluster& shaped, double units, double em, int columns, bool joined)
{
    ComposedGlyph c { shaped.glyphs, static_cast<USHORT>(units) };
    const double natural = shaped.advance;
    const double size = columns > 1 ? kWideSize : kNarrowSize;
    if (joined) {
        c.up = kNarrowSize / kClusterScale;
        c.across = std::min(1.99, units / natural);
    } else {
        c.up = c.across = std::min(size, 0.6 * columns * em / natural) / kClusterScale;
    }
    const double shift = (units - natural * c.across) / 2 / c.across;
    for (ClusterGlyph& g : c.parts)
        g.x = static_cast<SHORT>(std::clamp(std::lround(g.x + shift), -32768L, 32767L));
    return c;
}

bool Joins(const FallbackFonts& fonts, char32_t character)
{
    return character >= kFirstClusterId && character - kFirstClusterId < fonts.clusters.size()
        && fonts.clusters[character - kFirstClusterId].joined;
}

} // namespace

void AssignFallbackCodes(FallbackFonts* fonts, std::vector<FontSubset> subsets)
{
    fonts->subsets = std::move(subsets);
    fonts->parts.clear();
    fonts->glyphs.clear();
    fonts->levels.clear();
    fonts->leftOut = 0;
    static std::atomic<uint64_t> generations { 0 };
    fonts->generation = ++generations;
    ListClusters(fonts);
    // The glyphs by face, columns, kind and advance: the glyphs of one part
    // are scaled and placed alike. A member is a character by its place in
    // its face's glyphs.
    struct Key {
        size_t subset;
        int columns;
        bool box;
        USHORT advance;
        bool cluster;
        bool operator<(const Key& o) const
        {
            return std::tie(subset, columns, box, advance, cluster)
                < std::tie(o.subset, o.columns, o.box, o.advance, o.cluster);
        }
    };
    std::map<Key, std::vector<size_t>> groups;
    std::vector<std::vector<SfntTable>> tables(fonts->subsets.size());
    std::vector<std::vector<USHORT>> advances(fonts->subsets.size());
    for (size_t s = 0; s < fonts->subsets.size(); s++) {
        tables[s] = ReadTables(fonts->subsets[s].sfnt);
        advances[s] = GlyphAdvances(tables[s]);
        const auto& glyphs = fonts->subsets[s].glyphs;
        const auto& clusters = fonts->subsets[s].clusters;
        const size_t characters = glyphs.size() - clusters.size();
        for (size_t i = 0; i < glyphs.size(); i++) {
            const auto [character, glyph] = glyphs[i];
            if (i >= characters && !advances[s].empty())
                groups[{ s, ColumnsOf(*fonts, character), false, 0, true }].push_back(i);
            else if (glyph < advances[s].size())
                groups[{ s, ColumnsOf(*fonts, character), IsBoxCharacter(character), advances[s][glyph], false }]
                    .push_back(i);
        }
    }
    const std::vector<BYTE> codes = PartCodes();
    static_assert(kPartCodes == 0xFE - 0x20 + 1 - 4);
    const std::vector<BYTE> fontBytes = PartFontBytes();
    static_assert(kFontBytes == 61 + 30 + 127);
    std::vector<std::vector<USHORT>> newAdvances = advances;
    // The glyphs to be placed further right, by face: each glyph and the
    // distance, the member it prints and the advance of its columns.
    struct Shifted {
        std::vector<std::pair<USHORT, SHORT>> shifts;
        std::vector<size_t> members;
        std::vector<USHORT> advances;
        // The clusters, their glyphs moved by the shift as they are
        // composed, and their members.
        std::vector<ComposedGlyph> composed;
        std::vector<size_t> composedMembers;
    };
    std::vector<Shifted> shifted(fonts->subsets.size());
    for (auto& [key, members] : groups) {
        const double em = fonts->subsets[key.subset].unitsPerEm;
        const double natural = key.advance / em;
        const double target = 0.6 * key.columns;
        double units = key.advance;
        double scale = natural > 0 ? target / natural : 1;
        double lineHeight = 0;
        if (key.cluster) {
            units = std::round(target * em / kClusterScale);
            scale = kClusterScale;
        } else if (key.box) {
            // The face's own advance and line, scaled to the cell.
            lineHeight = LineHeight(tables[key.subset]) / em;
        } else {
            // An advance in the font's units that gives the columns
            // exactly once the glyphs are scaled: to the size of
            // Courier's, whose letters are smaller on their body than a
            // system font's, and narrower than the columns where they are
            // wider.
            const double size = key.columns > 1 ? kWideSize : kNarrowSize;
            const double scale0 = natural * size > target ? target / natural : size;
            units = std::min(65535.0, std::max(1.0, std::round(target * em / scale0)));
            scale = target * em / units;
        }
        // Centred in the advance of the columns.
        const auto shift = static_cast<SHORT>(std::clamp(std::round((units - key.advance) / 2), -32768.0, 32767.0));
        for (size_t first = 0; first < members.size(); first += codes.size()) {
            if (fonts->parts.size() == kMostParts) {
                fonts->leftOut += members.size() - first;
                break;
            }
            // Its bytes once all parts are known.
            FallbackPart part { key.subset, 0, 0, key.columns > 1, scale, lineHeight, {},
                static_cast<BYTE>(key.columns) };
            for (size_t k = first; k < members.size() && k - first < codes.size(); k++) {
                const auto [character, glyph] = fonts->subsets[key.subset].glyphs[members[k]];
                part.codes.emplace_back(codes[k - first], character);
                const FontSubset& subset = fonts->subsets[key.subset];
                if (const size_t characters = subset.glyphs.size() - subset.clusters.size(); members[k] >= characters) {
                    const ShapedCluster& shaped = subset.clusters[members[k] - characters];
                    shifted[key.subset].composed.push_back(
                        ClusterComposite(shaped, units, em, key.columns, Joins(*fonts, character)));
                    shifted[key.subset].composedMembers.push_back(members[k]);
                } else if (shift != 0) {
                    Shifted& s = shifted[key.subset];
                    s.shifts.emplace_back(glyph, shift);
                    s.members.push_back(members[k]);
                    s.advances.push_back(static_cast<USHORT>(units));
                } else {
                    newAdvances[key.subset][glyph] = static_cast<USHORT>(units);
                }
            }
            fonts->parts.push_back(std::move(part));
        }
    }
    AssignFontBytes(fonts, fontBytes);
    for (size_t s = 0; s < fonts->subsets.size(); s++) {
        if (advances[s].empty())
            continue;
        const Shifted& moved = shifted[s];
        const std::vector<USHORT> added = AddShiftedGlyphs(tables[s], moved.shifts);
        auto& glyphs = fonts->subsets[s].glyphs;
        for (size_t k = 0; k < moved.shifts.size(); k++) {
            // Without the new glyphs, the glyph itself takes the advance,
            // not centred.
            const USHORT glyph = added.empty() ? moved.shifts[k].first : added[k];
            if (newAdvances[s].size() <= glyph)
                newAdvances[s].resize(size_t { glyph } + 1, 0);
            newAdvances[s][glyph] = moved.advances[k];
            glyphs[moved.members[k]].second = glyph;
        }
        const std::vector<USHORT> composed = AddComposedGlyphs(tables[s], moved.composed, true);
        for (size_t k = 0; k < composed.size(); k++) {
            if (newAdvances[s].size() <= composed[k])
                newAdvances[s].resize(size_t { composed[k] } + 1, 0);
            newAdvances[s][composed[k]] = moved.composed[k].advance;
            glyphs[moved.composedMembers[k]].second = composed[k];
        }
        SetGlyphAdvances(tables[s], newAdvances[s]);
        fonts->subsets[s].sfnt = WriteTables(tables[s]);
    }
    std::sort(fonts->glyphs.begin(), fonts->glyphs.end(),
        [](const FallbackGlyph& a, const FallbackGlyph& b) { return a.character < b.character; });
    fonts->clusterGlyphs.assign(fonts->clusters.size(), FallbackGlyph { 0, 0, 0, 0 });
    for (const FallbackGlyph& glyph : fonts->glyphs) {
        if (glyph.character >= kFirstClusterId && glyph.character - kFirstClusterId < fonts->clusters.size())
            fonts->clusterGlyphs[glyph.character - kFirstClusterId] = glyph;
    }
}

const FallbackGlyph* FallbackGlyphOf(const FallbackFonts& fonts, char32_t character)
{
    auto it = std::lower_bound(fonts.glyphs.begin(), fonts.glyphs.end(), character,
        [](const FallbackGlyph& g, char32_t c) { return g.character < c; });
    return it != fonts.glyphs.end() && it->character == character ? &*it : nullptr;
}

const FallbackPart* FallbackPartOf(const FallbackFonts& fonts, BYTE font)
{
    return FallbackPartOf(fonts, font, 0);
}

bool IsFontLevel(const FallbackFonts& fonts, BYTE font)
{
    return std::find(fonts.levels.begin(), fonts.levels.end(), font) != fonts.levels.end();
}

const FallbackPart* FallbackPartOf(const FallbackFonts& fonts, BYTE font, BYTE partByte)
{
    for (const FallbackPart& part : fonts.parts) {
        if (part.font == font && part.partByte == partByte)
            return &part;
    }
    return nullptr;
}

void OutFallbackFonts(const PrologOutput& out, const FallbackFonts& fonts, double lineEm)
{
    for (size_t s = 0; s < fonts.subsets.size(); s++)
        OutFace(out, fonts, s);
    static constexpr std::string_view kPart[] = {
        "/KarvoEncoding { 256 array 0 1 255 { 1 index exch /.notdef put } for exch",
        "  0 2 2 index length 1 sub { 1 index exch 2 getinterval aload pop",
        "    3 index 3 1 roll put } for pop } bind def",
        "/KarvoPart { findfont dup length 1 add dict begin",
        "  { 1 index /FID ne { def } { pop pop } ifelse } forall",
        "  /FontMatrix exch def /Encoding exch KarvoEncoding def",
        "  dup /FontName exch def currentdict end definefont pop } bind def",
    };
    OutLines(out, kPart);
    for (const FallbackPart& part : fonts.parts) {
        OutLine(out, Joined({ "/", PartName(part), " [" }));
        std::vector<std::string> pairs;
        for (const auto& [code, character] : part.codes)
            pairs.push_back(Joined({ std::to_string(code), " /", GlyphName(fonts, character), " " }));
        OutWrappedLines(out, pairs);
        const double up = part.up > 0 ? part.up : part.lineHeight > 0 ? lineEm / part.lineHeight : part.scale;
        OutLine(out,
            Joined({ "] [", Number(part.scale), " 0 0 ", Number(up), " 0 0] /", FallbackFaceName(fonts, part.subset),
                " KarvoPart" }));
    }
    OutLevels(out, fonts, "");
    // The composite: its first font the Latin one, selected by
    // kLatinFontByte, then the parts and the levels by their bytes.
    std::string encoding = Joined({ "dup ", std::to_string(kLatinFontByte), " 0 put" });
    const std::vector<BYTE> bytes = TopFontBytes(fonts);
    for (size_t i = 0; i < bytes.size(); i++)
        encoding += Joined({ " dup ", std::to_string(bytes[i]), " ", std::to_string(i + 1), " put" });
    OutLine(out, Joined({ "/KarvoFonts [", TopFonts(fonts, ""), " ] def" }));
    OutLine(out, "/KarvoComposite { 8 dict begin");
    OutLine(out, "  /FDepVector [ 3 -1 roll findfont KarvoFonts aload pop ] def");
    OutLine(out,
        Joined({ "  /FontType 0 def /FMapType 3 def /EscChar ", std::to_string(kFontEscape),
            " def /FontMatrix [1 0 0 1 0 0] def" }));
    OutLine(out, "  /Encoding 256 array 0 1 255 { 1 index exch 0 put } for");
    OutLine(out, Joined({ "  ", encoding, " def" }));
    OutLine(out, "  currentdict end definefont pop } bind def");
}

void OutFallbackOutline(const PrologOutput& out, const FallbackFonts& fonts)
{
    // MakeOutlineFont copies the composite's own dictionary, whose paint
    // type its fonts do not see: the outline font is made anew of outline
    // copies of the Latin font and the parts. Type 42 glyphs are in ems.
    for (const FallbackPart& part : fonts.parts) {
        const std::string name = PartName(part);
        OutLine(out, Joined({ "/", name, " /", name, "-Outline 1 54 div 1 MakeOutlineFont" }));
    }
    OutLevels(out, fonts, "-Outline");
    OutLine(out, "/KarvoLatinBold /KarvoLatinBold-Outline 1000 54 div 1 MakeOutlineFont");
    OutLine(out, Joined({ "/KarvoFonts [", TopFonts(fonts, "-Outline"), " ] def" }));
    OutLine(out, "/Helvetica-Outline1 /KarvoLatinBold-Outline KarvoComposite");
}
