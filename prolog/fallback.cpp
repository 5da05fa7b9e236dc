#include "prolog/fallback.h"

#include "prolog/lines.h"
#include "prolog/widechars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

namespace {

// The size of a system font's glyphs beside Courier's: about Courier's
// height of capitals for DejaVu Sans Mono, and CJK ideographs no taller
// than the line distance.
constexpr double kNarrowSize = 0.8;
constexpr double kWideSize = 0.9;

// Codes of a part: printable ASCII but for the three a string escapes,
// and 128 to 254 (255 is the escape).
std::vector<BYTE> PartCodes()
{
    std::vector<BYTE> codes;
    for (int c = 0x20; c <= 0xFE; c++) {
        if (c != '(' && c != ')' && c != '\\' && c != 0x7F)
            codes.push_back(static_cast<BYTE>(c));
    }
    return codes;   // kPartCodes of them
}

// Font bytes of the parts: 'A' to '~' but for the backslash.
std::vector<BYTE> PartFontBytes()
{
    std::vector<BYTE> bytes;
    for (int c = 'A'; c <= '~'; c++) {
        if (c != '\\')
            bytes.push_back(static_cast<BYTE>(c));
    }
    return bytes;
}

USHORT Get16(const std::vector<BYTE>& b, size_t at)
{
    return at + 2 <= b.size() ? static_cast<USHORT>(b[at] << 8 | b[at + 1]) : 0;
}

ULONG Get32(const std::vector<BYTE>& b, size_t at)
{
    return at + 4 <= b.size() ? ULONG { b[at] } << 24 | ULONG { b[at + 1] } << 16 | ULONG { b[at + 2] } << 8 | b[at + 3]
                              : 0;
}

void Put16(std::vector<BYTE>& b, size_t at, USHORT v)
{
    b[at] = static_cast<BYTE>(v >> 8);
    b[at + 1] = static_cast<BYTE>(v);
}

void Put32(std::vector<BYTE>& b, size_t at, ULONG v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<BYTE>(v >> (24 - 8 * i));
}

// The tables of a TrueType font, by tag, as pieces of its bytes.
struct Table {
    ULONG tag;
    std::vector<BYTE> data;
};

ULONG Tag(const char* t)
{
    return ULONG(BYTE(t[0])) << 24 | ULONG(BYTE(t[1])) << 16 | ULONG(BYTE(t[2])) << 8 | BYTE(t[3]);
}

std::vector<Table> ReadTables(const std::vector<BYTE>& sfnt)
{
    std::vector<Table> tables;
    const USHORT count = Get16(sfnt, 4);
    for (USHORT i = 0; i < count; i++) {
        const size_t entry = 12 + 16 * size_t { i };
        const ULONG offset = Get32(sfnt, entry + 8), length = Get32(sfnt, entry + 12);
        if (entry + 16 > sfnt.size() || offset > sfnt.size() || length > sfnt.size() - offset)
            return {};
        tables.push_back({ Get32(sfnt, entry), std::vector<BYTE>(sfnt.begin() + offset, sfnt.begin() + offset + length) });
    }
    return tables;
}

Table* Find(std::vector<Table>& tables, const char* tag)
{
    for (Table& t : tables) {
        if (t.tag == Tag(tag))
            return &t;
    }
    return nullptr;
}

ULONG Checksum(const std::vector<BYTE>& data)
{
    ULONG sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
        ULONG word = 0;
        for (size_t k = 0; k < 4; k++)
            word = word << 8 | (i + k < data.size() ? data[i + k] : 0);
        sum += word;
    }
    return sum;
}

std::vector<BYTE> WriteTables(std::vector<Table>& tables)
{
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
    const USHORT count = static_cast<USHORT>(tables.size());
    std::vector<BYTE> sfnt(12 + 16 * size_t { count });
    Put32(sfnt, 0, 0x00010000);
    Put16(sfnt, 4, count);
    USHORT power = 1, log = 0;
    while (power * 2 <= count) {
        power *= 2;
        log++;
    }
    Put16(sfnt, 6, static_cast<USHORT>(power * 16));
    Put16(sfnt, 8, log);
    Put16(sfnt, 10, static_cast<USHORT>(count * 16 - power * 16));
    size_t head = 0;
    for (USHORT i = 0; i < count; i++) {
        Table& t = tables[i];
        if (t.tag == Tag("head") && t.data.size() >= 12) {
            Put32(t.data, 8, 0);
            head = sfnt.size() + 8;
        }
        const size_t entry = 12 + 16 * size_t { i };
        Put32(sfnt, entry, t.tag);
        Put32(sfnt, entry + 4, Checksum(t.data));
        Put32(sfnt, entry + 8, static_cast<ULONG>(sfnt.size()));
        Put32(sfnt, entry + 12, static_cast<ULONG>(t.data.size()));
        sfnt.insert(sfnt.end(), t.data.begin(), t.data.end());
        sfnt.resize((sfnt.size() + 3) & ~size_t { 3 }, 0);
    }
    if (head)
        Put32(sfnt, head, 0xB1B0AFBA - Checksum(sfnt));
    return sfnt;
}

// The advance of every glyph of a face, from its hmtx.
std::vector<USHORT> Advances(std::vector<Table>& tables)
{
    Table* hhea = Find(tables, "hhea");
    Table* hmtx = Find(tables, "hmtx");
    Table* maxp = Find(tables, "maxp");
    if (!hhea || !hmtx || !maxp)
        return {};
    const USHORT glyphs = Get16(maxp->data, 4);
    const USHORT metrics = std::min<USHORT>(Get16(hhea->data, 34), static_cast<USHORT>(hmtx->data.size() / 4));
    std::vector<USHORT> advances(glyphs);
    for (USHORT g = 0; g < glyphs; g++)
        advances[g] = metrics == 0 ? 0 : Get16(hmtx->data, 4 * size_t { std::min<USHORT>(g, metrics - 1) });
    return advances;
}

// Rewrites hmtx with a metric for each glyph, of the advances given, and
// the left side bearings the font had.
void SetAdvances(std::vector<Table>& tables, const std::vector<USHORT>& advances)
{
    Table* hhea = Find(tables, "hhea");
    Table* hmtx = Find(tables, "hmtx");
    if (!hhea || !hmtx || hhea->data.size() < 36)
        return;
    const USHORT metrics = Get16(hhea->data, 34);
    std::vector<BYTE> full(4 * advances.size());
    USHORT widest = 0;
    for (size_t g = 0; g < advances.size(); g++) {
        const size_t lsbAt = g < metrics ? 4 * g + 2 : 4 * size_t { metrics } + 2 * (g - metrics);
        Put16(full, 4 * g, advances[g]);
        Put16(full, 4 * g + 2, Get16(hmtx->data, lsbAt));
        widest = std::max(widest, advances[g]);
    }
    hmtx->data = std::move(full);
    Put16(hhea->data, 10, widest);
    Put16(hhea->data, 34, static_cast<USHORT>(advances.size()));
}

// The glyph name of a character, as text extraction reads it back.
std::string GlyphName(char32_t c)
{
    char name[16];
    snprintf(name, sizeof name, c <= 0xFFFF ? "uni%04X" : "u%05X", static_cast<unsigned>(c));
    return name;
}

std::string Number(double v)
{
    char text[32];
    snprintf(text, sizeof text, "%.5g", std::fabs(v) < 1e-9 ? 0.0 : v);
    return text;
}

std::string FaceName(const FallbackFonts& fonts, size_t subset)
{
    return "Karvo" + std::to_string(subset + 1) + "-" + fonts.subsets[subset].name;
}

// By the number of its font byte: the byte itself may be a delimiter.
std::string PartName(const FallbackPart& part)
{
    return "KarvoPart" + std::to_string(part.font);
}

// Where a face's bytes may be cut into strings: at its tables, and inside
// glyf at its glyphs, each piece no longer than a string may be.
std::vector<size_t> StringStarts(const std::vector<BYTE>& sfnt)
{
    constexpr size_t kMost = 65532;
    std::vector<size_t> cuts;      // every place a string may start
    const USHORT count = Get16(sfnt, 4);
    ULONG glyf = 0, glyfLength = 0, loca = 0, locaLength = 0;
    bool longLoca = false;
    for (USHORT i = 0; i < count; i++) {
        const size_t entry = 12 + 16 * size_t { i };
        const ULONG tag = Get32(sfnt, entry), offset = Get32(sfnt, entry + 8), length = Get32(sfnt, entry + 12);
        cuts.push_back(offset);
        if (tag == Tag("glyf")) {
            glyf = offset;
            glyfLength = length;
        } else if (tag == Tag("loca")) {
            loca = offset;
            locaLength = length;
        } else if (tag == Tag("head")) {
            longLoca = Get16(sfnt, offset + 50) == 1;
        }
    }
    if (glyf && loca) {
        const size_t entries = locaLength / (longLoca ? 4 : 2);
        for (size_t k = 0; k < entries; k++) {
            const ULONG at = longLoca ? Get32(sfnt, loca + 4 * k) : ULONG { Get16(sfnt, loca + 2 * k) } * 2;
            if (at < glyfLength)
                cuts.push_back(glyf + at);
        }
    }
    cuts.push_back(sfnt.size());
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // Every string but the whole font must be of even length, so that the
    // one byte more makes it odd and is dropped: a glyph at an odd place is
    // no place to cut.
    std::erase_if(cuts, [&](size_t at) { return at % 2 != 0 && at != sfnt.size(); });
    // The starts of the strings: as few as the limit allows. Tables may be
    // cut anywhere at an even place, glyf only between its glyphs.
    const auto inGlyf = [&](size_t at) { return glyf && at > glyf && at < size_t { glyf } + glyfLength; };
    std::vector<size_t> starts { 0 };
    while (sfnt.size() - starts.back() > kMost) {
        const size_t limit = starts.back() + kMost;
        auto below = std::upper_bound(cuts.begin(), cuts.end(), limit);
        size_t cut = below != cuts.begin() ? *std::prev(below) : 0;
        if (!inGlyf(limit))
            cut = limit;
        if (cut <= starts.back())
            cut = limit;      // a glyph longer than a string: cut it anyway
        starts.push_back(cut);
    }
    starts.push_back(sfnt.size());
    return starts;
}

void OutFace(const PrologOutput& out, const FallbackFonts& fonts, size_t index)
{
    const FontSubset& face = fonts.subsets[index];
    const std::string name = FaceName(fonts, index);
    std::vector<BYTE> sfnt = face.sfnt;
    double bbox[4] = { 0, 0, 1, 1 };
    {
        std::vector<Table> tables = ReadTables(sfnt);
        if (Table* head = Find(tables, "head"); head && face.unitsPerEm) {
            for (int i = 0; i < 4; i++)
                bbox[i] = static_cast<SHORT>(Get16(head->data, 36 + 2 * i)) / static_cast<double>(face.unitsPerEm);
        }
    }
    OutLine(out, "%%BeginResource: font " + name);
    OutLine(out, "11 dict begin /FontName /" + name + " def /FontType 42 def /PaintType 0 def");
    OutLine(out, "/FontMatrix [1 0 0 1 0 0] def /FontBBox [" + Number(bbox[0]) + " " + Number(bbox[1]) + " "
            + Number(bbox[2]) + " " + Number(bbox[3]) + "] def");
    OutLine(out, "/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for");
    OutLine(out, "/CharStrings " + std::to_string(face.glyphs.size() + 1) + " dict dup begin /.notdef 0 def");
    std::string line;
    for (const auto& [character, glyph] : face.glyphs) {
        line += "/" + GlyphName(character) + " " + std::to_string(glyph) + " def ";
        if (line.size() > 60) {
            OutLine(out, line);
            line.clear();
        }
    }
    if (!line.empty())
        OutLine(out, line);
    OutLine(out, "end def /sfnts [");
    const std::vector<size_t> starts = StringStarts(sfnt);
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t s = 0; s + 1 < starts.size(); s++) {
        // Each string carries one byte more, which the font ignores.
        std::string hex = "<";
        for (size_t i = starts[s]; i < starts[s + 1]; i++) {
            hex += kHex[sfnt[i] >> 4];
            hex += kHex[sfnt[i] & 15];
            if (hex.size() >= 72) {
                OutLine(out, hex);
                hex.clear();
            }
        }
        hex += "00>";
        OutLine(out, hex);
    }
    OutLine(out, "] def FontName currentdict end definefont pop");
    OutLine(out, "%%EndResource");
}

} // namespace

void AssignFallbackCodes(FallbackFonts* fonts, std::vector<FontSubset> subsets)
{
    fonts->subsets = std::move(subsets);
    fonts->parts.clear();
    fonts->glyphs.clear();
    // The glyphs by face, columns and advance: the glyphs of one part are
    // scaled and shifted alike.
    struct Key {
        size_t subset;
        bool wide;
        USHORT advance;
        bool operator<(const Key& o) const
        {
            return std::tie(subset, wide, advance) < std::tie(o.subset, o.wide, o.advance);
        }
    };
    std::map<Key, std::vector<std::pair<char32_t, USHORT>>> groups;
    std::vector<std::vector<Table>> tables(fonts->subsets.size());
    std::vector<std::vector<USHORT>> advances(fonts->subsets.size());
    for (size_t s = 0; s < fonts->subsets.size(); s++) {
        tables[s] = ReadTables(fonts->subsets[s].sfnt);
        advances[s] = Advances(tables[s]);
        for (const auto& [character, glyph] : fonts->subsets[s].glyphs) {
            if (glyph >= advances[s].size())
                continue;
            groups[{ s, IsWideCharacter(character), advances[s][glyph] }].emplace_back(character, glyph);
        }
    }
    const std::vector<BYTE> codes = PartCodes();
    static_assert(kPartCodes == 0xFE - 0x20 + 1 - 4);
    const std::vector<BYTE> fontBytes = PartFontBytes();
    std::vector<std::vector<USHORT>> newAdvances = advances;
    for (auto& [key, members] : groups) {
        const double em = fonts->subsets[key.subset].unitsPerEm;
        const double natural = key.advance / em;
        const double target = key.wide ? 1.2 : 0.6;
        // An advance in the font's units that gives the columns exactly
        // once the glyphs are scaled: to the size of Courier's, whose
        // letters are smaller on their body than a system font's, and
        // narrower than the columns where they are wider.
        const double size = key.wide ? kWideSize : kNarrowSize;
        const double scale0 = natural * size > target ? target / natural : size;
        const double units = std::max(1.0, std::round(target * em / scale0));
        const double scale = target * em / units;
        const double shift = (target - natural * scale) / 2;
        for (size_t first = 0; first < members.size(); first += codes.size()) {
            if (fonts->parts.size() == fontBytes.size())
                break;
            FallbackPart part { key.subset, fontBytes[fonts->parts.size()], key.wide, scale, shift, {} };
            for (size_t k = first; k < members.size() && k - first < codes.size(); k++) {
                const auto [character, glyph] = members[k];
                part.codes.emplace_back(codes[k - first], character);
                fonts->glyphs.push_back({ character, part.font, codes[k - first] });
                newAdvances[key.subset][glyph] = static_cast<USHORT>(std::min(units, 65535.0));
            }
            fonts->parts.push_back(std::move(part));
        }
    }
    for (size_t s = 0; s < fonts->subsets.size(); s++) {
        if (advances[s].empty())
            continue;
        SetAdvances(tables[s], newAdvances[s]);
        fonts->subsets[s].sfnt = WriteTables(tables[s]);
    }
    std::sort(fonts->glyphs.begin(), fonts->glyphs.end(),
        [](const FallbackGlyph& a, const FallbackGlyph& b) { return a.character < b.character; });
}

const FallbackGlyph* FallbackGlyphOf(const FallbackFonts& fonts, char32_t character)
{
    auto it = std::lower_bound(fonts.glyphs.begin(), fonts.glyphs.end(), character,
        [](const FallbackGlyph& g, char32_t c) { return g.character < c; });
    return it != fonts.glyphs.end() && it->character == character ? &*it : nullptr;
}

const FallbackPart* FallbackPartOf(const FallbackFonts& fonts, BYTE font)
{
    for (const FallbackPart& part : fonts.parts) {
        if (part.font == font)
            return &part;
    }
    return nullptr;
}

void OutFallbackFonts(const PrologOutput& out, const FallbackFonts& fonts)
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
        OutLine(out, "/" + PartName(part) + " [");
        std::string line;
        for (const auto& [code, character] : part.codes) {
            line += std::to_string(code) + " /" + GlyphName(character) + " ";
            if (line.size() > 60) {
                OutLine(out, line);
                line.clear();
            }
        }
        if (!line.empty())
            OutLine(out, line);
        OutLine(out, "] [" + Number(part.scale) + " 0 0 " + Number(part.scale) + " " + Number(part.shift) + " 0] /"
                + FaceName(fonts, part.subset) + " KarvoPart");
    }
    // The composite: its first font the Latin one, selected by
    // kLatinFontByte, then the parts by their bytes.
    std::string encoding = "dup " + std::to_string(kLatinFontByte) + " 0 put";
    std::string parts;
    for (size_t i = 0; i < fonts.parts.size(); i++) {
        encoding += " dup " + std::to_string(fonts.parts[i].font) + " " + std::to_string(i + 1) + " put";
        parts += " /" + PartName(fonts.parts[i]) + " findfont";
    }
    OutLine(out, "/KarvoFonts [" + parts + " ] def");
    OutLine(out, "/KarvoComposite { 8 dict begin");
    OutLine(out, "  /FDepVector [ 3 -1 roll findfont KarvoFonts aload pop ] def");
    OutLine(out, "  /FontType 0 def /FMapType 3 def /EscChar " + std::to_string(kFontEscape)
            + " def /FontMatrix [1 0 0 1 0 0] def");
    OutLine(out, "  /Encoding 256 array 0 1 255 { 1 index exch 0 put } for");
    OutLine(out, "  " + encoding + " def");
    OutLine(out, "  currentdict end definefont pop } bind def");
}

void OutFallbackOutline(const PrologOutput& out, const FallbackFonts& fonts)
{
    // MakeOutlineFont copies the composite's own dictionary, whose paint
    // type its fonts do not see: the outline font is made anew of outline
    // copies of the Latin font and the parts. Type 42 glyphs are in ems.
    std::string parts;
    for (const FallbackPart& part : fonts.parts) {
        const std::string name = PartName(part);
        OutLine(out, "/" + name + " /" + name + "-Outline 1 54 div 1 MakeOutlineFont");
        parts += " /" + name + "-Outline findfont";
    }
    OutLine(out, "/KarvoLatinBold /KarvoLatinBold-Outline 1000 54 div 1 MakeOutlineFont");
    OutLine(out, "/KarvoFonts [" + parts + " ] def");
    OutLine(out, "/Helvetica-Outline1 /KarvoLatinBold-Outline KarvoComposite");
}
