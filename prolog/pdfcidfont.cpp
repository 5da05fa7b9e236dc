#include "prolog/pdfcidfont.h"

#include "platform/errors.h"
#include "prolog/pdfsyntax.h"
#include "prolog/sfnt.h"

#include <algorithm>
#include <cstdio>

namespace {

// A column's width, in ems of the size.
constexpr double kColumnWidth = 0.6;

// The ToUnicode map's blocks hold at most 100 entries.
constexpr int kCMapBlock = 100;

std::string ResourceName(size_t face)
{
    return "C" + std::to_string(face + 1);
}

void AppendHex4(std::string* out, unsigned value)
{
    static const char kHex[] = "0123456789ABCDEF";
    const char digits[4]
        = { kHex[(value >> 12) & 15], kHex[(value >> 8) & 15], kHex[(value >> 4) & 15], kHex[value & 15] };
    out->append(digits, 4);
}

// A character as UTF-16 digits, a pair of surrogates beyond the BMP.
void AppendUtf16(std::string* out, char32_t c)
{
    if (c > 0xFFFF) {
        AppendHex4(out, 0xD800 + ((c - 0x10000) >> 10));
        AppendHex4(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        AppendHex4(out, c);
    }
}

// A subset's tag: six capitals from its face and the glyphs it shows.
std::string SubsetTag(size_t face, const std::vector<bool>& used)
{
    uint64_t h = 0xCBF29CE484222325ULL ^ (0x43000 + face);
    for (bool u : used)
        h = (h ^ (u ? 1u : 0u)) * 0x100000001B3ULL;
    std::string tag;
    for (int i = 0; i < 6; i++, h /= 26)
        tag += static_cast<char>('A' + h % 26);
    return tag + "+";
}

// A shaped cluster's glyph maps to all its characters.
std::string ToUnicodeCMap(
    const FallbackFonts& fonts, const std::vector<bool>& used, const std::vector<char32_t>& unicode)
{
    std::string map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
                      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
    std::string block;
    int count = 0;
    const auto flush = [&] {
        if (count) {
            map += std::to_string(count) + " beginbfchar\n" + block + "endbfchar\n";
            block.clear();
            count = 0;
        }
    };
    for (size_t glyph = 0; glyph < used.size(); glyph++) {
        if (!used[glyph] || !unicode[glyph])
            continue;
        block += '<';
        AppendHex4(&block, static_cast<unsigned>(glyph));
        block += "> <";
        for (char32_t c : CharactersOf(fonts, unicode[glyph]))
            AppendUtf16(&block, c);
        block += ">\n";
        if (++count == kCMapBlock)
            flush();
    }
    flush();
    map += "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    return map;
}

// The widths of the glyphs shown, as runs of consecutive glyphs.
std::string Widths(const std::vector<bool>& used, const std::vector<double>& widths)
{
    std::string w;
    size_t glyph = 0;
    while (glyph < used.size()) {
        if (!used[glyph]) {
            glyph++;
            continue;
        }
        const size_t first = glyph;
        w += '\n' + std::to_string(first) + " [";
        for (; glyph < used.size() && used[glyph]; glyph++) {
            if (glyph > first)
                w += ' ';
            AppendPdfNumber(&w, widths[glyph]);
        }
        w += ']';
    }
    return w;
}

} // namespace

void PdfCidFonts::Begin(const FallbackFonts& fonts, double lineEm, PdfObjectSink& sink)
{
    fonts_ = &fonts;
    faces_.assign(fonts.subsets.size(), Face {});
    for (size_t s = 0; s < fonts.subsets.size(); s++) {
        Face& face = faces_[s];
        face.font = sink.Reserve();
        face.resource = ResourceName(s);
        size_t glyphs = 1;
        for (const auto& [character, glyph] : fonts.subsets[s].glyphs)
            glyphs = std::max(glyphs, size_t { glyph } + 1);
        face.widths.assign(glyphs, 0);
        face.unicode.assign(glyphs, 0);
        face.used.assign(glyphs, false);
    }
    parts_.clear();
    parts_.reserve(fonts.parts.size());
    topParts_.fill(-1);
    levelOf_.fill(-1);
    levelParts_.assign(fonts.levels.size(), {});
    for (size_t j = 0; j < fonts.levels.size(); j++)
        levelOf_[fonts.levels[j]] = static_cast<int>(j);
    for (size_t k = 0; k < fonts.parts.size(); k++) {
        const FallbackPart& fp = fonts.parts[k];
        if (!fp.partByte) {
            topParts_[fp.font] = static_cast<int>(k);
        } else if (const int j = levelOf_[fp.font]; j >= 0) {
            auto& level = levelParts_[static_cast<size_t>(j)];
            // A byte no part of the level has selects its first (the
            // first of fonts.parts), as the level's encoding maps it.
            if (!level[0])
                level.fill(static_cast<int>(k) + 1);
            level[fp.partByte] = static_cast<int>(k) + 1;
        }
    }
    numbers_.clear();
    for (const FallbackPart& fp : fonts.parts) {
        // Box drawing is stretched up to the line distance; the others
        // are scaled alike both ways.
        // Joined clusters are stretched across to their columns.
        const bool box = fp.lineHeight > 0 && lineEm / fp.lineHeight > 0;
        const bool stretched = box || fp.up > 0;
        const double up = fp.up > 0 ? fp.up : box ? lineEm / fp.lineHeight : fp.scale;
        Part part { fp.subset, up, stretched ? 100 * fp.scale / up : 100, {} };
        const auto& glyphs = fonts.subsets[fp.subset].glyphs;
        Face& face = faces_[fp.subset];
        // The advance that places the next glyph after this one's columns
        // once the glyph is drawn fp.scale of the size wide.
        const double width = 1000 * kColumnWidth * fp.columns / fp.scale;
        for (const auto& [code, character] : fp.codes) {
            auto it = std::lower_bound(glyphs.begin(), glyphs.end(), character,
                [](const std::pair<char32_t, USHORT>& g, char32_t c) { return g.first < c; });
            if (it == glyphs.end() || it->first != character)
                continue;
            part.glyphs[code] = it->second;
            face.widths[it->second] = width;
            if (!face.unicode[it->second])
                face.unicode[it->second] = character;
        }
        parts_.push_back(part);
    }
}

std::string PdfCidFonts::ResourceEntries() const
{
    std::string entries;
    for (size_t s = 0; s < faces_.size(); s++)
        entries += " /" + ResourceName(s) + " " + std::to_string(faces_[s].font) + " 0 R";
    return entries;
}

bool PdfCidFonts::Selects(std::string_view text) const
{
    return !parts_.empty() && text.find(static_cast<char>(kFontEscape)) != std::string_view::npos;
}

const PdfCidFonts::Part* PdfCidFonts::PartOf(BYTE font, BYTE partByte) const
{
    if (!partByte)
        return topParts_[font] >= 0 ? &parts_[static_cast<size_t>(topParts_[font])] : nullptr;
    const int j = levelOf_[font];
    const int k = j >= 0 ? levelParts_[static_cast<size_t>(j)][partByte] : 0;
    return k ? &parts_[static_cast<size_t>(k - 1)] : nullptr;
}

const std::string& PdfCidFonts::Number(double value) const
{
    for (const auto& [v, text] : numbers_) {
        if (v == value)
            return text;
    }
    // The sizes and stretches of a document's parts, for the body and
    // the overlay, are few.
    if (numbers_.size() == kNumbersKept)
        numbers_.clear();
    std::string text;
    AppendPdfNumber(&text, value);
    numbers_.emplace_back(value, std::move(text));
    return numbers_.back().second;
}

void PdfCidFonts::Select(
    std::string* out, int face, double size, double stretch, std::string_view latin, PdfTextState* state) const
{
    if (state->face != face || state->size != size) {
        out->push_back('/');
        if (face < 0)
            out->append(latin);
        else
            out->append(faces_[static_cast<size_t>(face)].resource);
        out->push_back(' ');
        out->append(Number(size));
        out->append(" Tf ");
        state->face = face;
        state->size = size;
    }
    if (state->stretch != stretch) {
        out->append(Number(stretch));
        out->append(" Tz ");
        state->stretch = stretch;
    }
}

void PdfCidFonts::AppendText(std::string* out, std::string_view text, std::string_view latin, double size,
    PdfTextState* state, bool latinUsed[256])
{
    // The run being gathered: Latin code bytes, or a part's glyph numbers
    // as hexadecimal digits (which level 1 deflate packs faster and
    // smaller than the same numbers as bytes).
    std::string run;
    const Part* runPart = nullptr;
    const auto flush = [&] {
        if (run.empty())
            return;
        if (runPart) {
            Select(out, static_cast<int>(runPart->face), size * runPart->up, runPart->stretch, latin, state);
            out->push_back('<');
            out->append(run);
            out->append("> Tj ");
        } else {
            Select(out, -1, size, 100, latin, state);
            AppendPdfString(out, run);
            out->append(" Tj ");
        }
        run.clear();
    };
    // Glyphs of parts drawn alike share a run.
    const auto drawnAlike = [](const Part* a, const Part* b) {
        return a == b || (a && b && a->face == b->face && a->up == b->up && a->stretch == b->stretch);
    };
    const auto glyph = [&](const Part* part, BYTE code) {
        const USHORT g = part->glyphs[code];
        if (!g)
            return;
        if (!drawnAlike(part, runPart))
            flush();
        runPart = part;
        faces_[part->face].used[g] = true;
        AppendHex4(&run, g);
    };
    const bool escapes = !parts_.empty();
    BYTE font = kLatinFontByte;
    bool level = false;
    const Part* part = nullptr;
    for (size_t i = 0; i < text.size(); i++) {
        const BYTE byte = static_cast<BYTE>(text[i]);
        // In a level too, the escape is read at the first byte of every
        // character.
        if (byte == kFontEscape && escapes) {
            if (i + 1 == text.size())
                break;
            font = static_cast<BYTE>(text[++i]);
            level = IsFontLevel(*fonts_, font);
            part = level || font == kLatinFontByte ? nullptr : PartOf(font, 0);
            continue;
        }
        if (level) {
            if (i + 1 == text.size())
                break;
            const Part* member = PartOf(font, byte);
            const BYTE code = static_cast<BYTE>(text[++i]);
            if (member)
                glyph(member, code);
        } else if (part) {
            glyph(part, byte);
        } else {
            // The Latin font, also for a font byte that names no part.
            if (runPart)
                flush();
            runPart = nullptr;
            latinUsed[byte] = true;
            run.push_back(static_cast<char>(byte));
        }
    }
    flush();
    // The stretch is the graphics state's beyond the text object.
    if (state->stretch != 100) {
        out->append("100 Tz ");
        state->stretch = 100;
    }
}

USHORT PdfCidFonts::Write(PdfObjectSink& sink)
{
    for (size_t s = 0; s < faces_.size(); s++) {
        const FontSubset& subset = fonts_->subsets[s];
        const Face& face = faces_[s];
        const std::string name = SubsetTag(s, face.used) + subset.name;
        const uint32_t fontFile = sink.Reserve();
        const uint32_t descriptor = sink.Reserve();
        const uint32_t cidFont = sink.Reserve();
        const uint32_t toUnicode = sink.Reserve();
        const std::string_view sfnt(reinterpret_cast<const char*>(subset.sfnt.data()), subset.sfnt.size());
        if (USHORT rc = sink.Stream(fontFile, " /Length1 " + std::to_string(sfnt.size()), sfnt))
            return rc;
        // The box of all glyphs, in 1/1000 of the em; its top and bottom
        // stand for the ascent and descent.
        int box[4] = { 0, -200, 1000, 800 };
        if (SHORT b[4]; subset.unitsPerEm && FontBox(subset.sfnt, b)) {
            for (int i = 0; i < 4; i++)
                box[i] = b[i] * 1000 / subset.unitsPerEm;
        }
        const auto number = [](int v) { return std::to_string(v); };
        sink.Object(descriptor,
            "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [" + number(box[0]) + " "
                + number(box[1]) + " " + number(box[2]) + " " + number(box[3]) + "] /ItalicAngle 0 /Ascent "
                + number(box[3]) + " /Descent " + number(box[1]) + " /CapHeight " + number(box[3])
                + " /StemV 80 /FontFile2 " + std::to_string(fontFile) + " 0 R >>");
        sink.Object(cidFont,
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name
                + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                  " /FontDescriptor "
                + std::to_string(descriptor) + " 0 R /CIDToGIDMap /Identity /DW 1000\n/W ["
                + Widths(face.used, face.widths) + " ] >>");
        if (USHORT rc = sink.Stream(toUnicode, "", ToUnicodeCMap(*fonts_, face.used, face.unicode)))
            return rc;
        sink.Object(face.font,
            "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts ["
                + std::to_string(cidFont) + " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
    }
    return NO_ERROR;
}
