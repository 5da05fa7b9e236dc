/*
 * Takes a TrueType font file apart into copies of its tables, edits them and puts a file together
 * again. ReadTables gives the vector of tables, the editing functions change it in place through
 * the pointers of FindTable, and WriteTables lays the tables out anew, so edits reach a file only
 * through it. The functions that add glyphs share GlyphAppender, which is opened, fed glyph by
 * glyph and closed; only then do loca, hmtx and the glyph counts agree again. SfntStringStarts
 * works on the bytes of a whole file.
 */
#include "prolog/sfnt.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Numbers in a font are big-endian; a read past the end gives 0.
USHORT Get16(const std::vector<BYTE>& b, size_t at)
{
    return at + 2 <= b.size() ? static_cast<USHORT>(b[at] << 8 | b[at + 1]) : 0;
}

ULONG Get32(const std::vector<BYTE>& b, size_t at)
{
    return at + 4 <= b.size() ? ULONG { b[at] } << 24 | ULONG { b[at + 1] } << 16 | ULONG { b[at + 2] } << 8 | b[at + 3]
                              : 0;
}

// Unlike the reads, the writes check no bounds, so callers make sure of the length first, as Open
// does for head, hhea and maxp.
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

ULONG Tag(const char* t)
{
    return ULONG(BYTE(t[0])) << 24 | ULONG(BYTE(t[1])) << 16 | ULONG(BYTE(t[2])) << 8 | BYTE(t[3]);
}

// Adds up the big-endian words of data, the last one filled up with zeros: the bytes 01 02 03
// count as 0x01020300. The zeros that WriteTables puts behind a table therefore do not change its
// sum.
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

} // namespace

std::vector<SfntTable> ReadTables(const std::vector<BYTE>& sfnt)
{
    std::vector<SfntTable> tables;
    const USHORT count = Get16(sfnt, 4);
    for (USHORT i = 0; i < count; i++) {
        const size_t entry = 12 + 16 * size_t { i };
        const ULONG offset = Get32(sfnt, entry + 8), length = Get32(sfnt, entry + 12);
        // The reads above give 0 past the end, so an entry cut short has to be caught by its
        // place. Comparing length with what is left after offset, instead of adding the two, keeps
        // large values from wrapping round.
        if (entry + 16 > sfnt.size() || offset > sfnt.size() || length > sfnt.size() - offset)
            return {};
        tables.push_back(
            { Get32(sfnt, entry), std::vector<BYTE>(sfnt.begin() + offset, sfnt.begin() + offset + length) });
    }
    return tables;
}

// The pointer is into tables and holds until the vector grows or is sorted, as WriteTables does;
// of two tables with the same tag the first is found.
SfntTable* FindTable(std::vector<SfntTable>& tables, const char* tag)
{
    for (SfntTable& t : tables) {
        if (t.tag == Tag(tag))
            return &t;
    }
    return nullptr;
}

std::vector<BYTE> WriteTables(std::vector<SfntTable>& tables)
{
    std::sort(tables.begin(), tables.end(), [](const SfntTable& a, const SfntTable& b) { return a.tag < b.tag; });
    const USHORT count = static_cast<USHORT>(tables.size());
    std::vector<BYTE> sfnt(12 + 16 * size_t { count });
    Put32(sfnt, 0, 0x00010000);
    Put16(sfnt, 4, count);
    // The largest power of two within count and its exponent, for a search by halves: 10 tables
    // give power 8 and log 3, so the three fields hold 128, 3 and 32.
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
        SfntTable& t = tables[i];
        if (t.tag == Tag("head") && t.data.size() >= 12) {
            // The adjustment is itself part of head, so it must be 0 while head and the whole file
            // are summed.
            Put32(t.data, 8, 0);
            // Its place in the file, not in the table; as the directory comes first this cannot be
            // 0, so 0 stands for no head.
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
    // The adjustment makes the sum of the whole file come out as 0xB1B0AFBA, so it can be worked
    // out only when every table and directory entry is in place.
    if (head)
        Put32(sfnt, head, 0xB1B0AFBA - Checksum(sfnt));
    return sfnt;
}

std::vector<USHORT> GlyphAdvances(std::vector<SfntTable>& tables)
{
    SfntTable* hhea = FindTable(tables, "hhea");
    SfntTable* hmtx = FindTable(tables, "hmtx");
    SfntTable* maxp = FindTable(tables, "maxp");
    if (!hhea || !hmtx || !maxp)
        return {};
    const USHORT glyphs = Get16(maxp->data, 4);
    const USHORT metrics = std::min<USHORT>(Get16(hhea->data, 34), static_cast<USHORT>(hmtx->data.size() / 4));
    std::vector<USHORT> advances(glyphs);
    // Glyphs past the last metric share its advance: with 3 metrics, glyph 7 reads metric 2, at
    // byte 8.
    for (USHORT g = 0; g < glyphs; g++)
        advances[g] = metrics == 0 ? 0 : Get16(hmtx->data, 4 * size_t { std::min<USHORT>(g, metrics - 1) });
    return advances;
}

void SetGlyphAdvances(std::vector<SfntTable>& tables, const std::vector<USHORT>& advances)
{
    SfntTable* hhea = FindTable(tables, "hhea");
    SfntTable* hmtx = FindTable(tables, "hmtx");
    if (!hhea || !hmtx || hhea->data.size() < 36)
        return;
    const USHORT metrics = Get16(hhea->data, 34);
    std::vector<BYTE> full(4 * advances.size());
    USHORT widest = 0;
    for (size_t g = 0; g < advances.size(); g++) {
        // After the metrics of four bytes come bare bearings of two: with 3 metrics, glyph 5 has
        // its bearing at 12 + 2 * 2 = 16.
        const size_t lsbAt = g < metrics ? 4 * g + 2 : 4 * size_t { metrics } + 2 * (g - metrics);
        Put16(full, 4 * g, advances[g]);
        Put16(full, 4 * g + 2, Get16(hmtx->data, lsbAt));
        widest = std::max(widest, advances[g]);
    }
    // Replaced only now, because the loop reads the old bearings from it.
    hmtx->data = std::move(full);
    Put16(hhea->data, 10, widest);
    Put16(hhea->data, 34, static_cast<USHORT>(advances.size()));
}

namespace {

// The tables glyphs are added to, read once: every glyph's place in glyf
// and its metric, so that new glyphs can follow the old ones.
struct GlyphAppender {
    // These six point into the caller's vector, which must neither grow nor be sorted until Close
    // is done.
    SfntTable* glyf = nullptr;
    SfntTable* head = nullptr;
    SfntTable* hhea = nullptr;
    SfntTable* hmtx = nullptr;
    SfntTable* loca = nullptr;
    SfntTable* maxp = nullptr;
    size_t glyphs = 0;          // before any is added
    std::vector<ULONG> offsets; // in glyf, one past the last glyph's end
    std::vector<BYTE> metrics;  // hmtx with a metric for every glyph
    std::vector<USHORT> added;

    // False when a table is missing or short, or adding would pass the
    // 65535 glyphs a font can number.
    bool Open(std::vector<SfntTable>& tables, size_t adding)
    {
        glyf = FindTable(tables, "glyf");
        loca = FindTable(tables, "loca");
        head = FindTable(tables, "head");
        hhea = FindTable(tables, "hhea");
        hmtx = FindTable(tables, "hmtx");
        maxp = FindTable(tables, "maxp");
        if (!glyf || !loca || !head || !hhea || !hmtx || !maxp || head->data.size() < 54 || hhea->data.size() < 36
            || maxp->data.size() < 6)
            return false;
        glyphs = Get16(maxp->data, 4);
        if (glyphs + adding > 0xFFFF)
            return false;
        // A short loca holds half of each offset, so an entry of 150 stands for byte 300; a long
        // one holds it whole.
        const bool longLoca = Get16(head->data, 50) == 1;
        offsets.resize(glyphs + 1);
        for (size_t g = 0; g <= glyphs; g++)
            offsets[g] = longLoca ? Get32(loca->data, 4 * g) : ULONG { Get16(loca->data, 2 * g) } * 2;
        const USHORT longMetrics = Get16(hhea->data, 34);
        // Room for the new glyphs is made here, so Add may be called no more than adding times.
        metrics.assign(4 * (glyphs + adding), 0);
        for (size_t g = 0; g < glyphs; g++) {
            const size_t last = longMetrics ? longMetrics - 1 : 0;
            Put16(metrics, 4 * g, Get16(hmtx->data, 4 * std::min(g, last)));
            Put16(metrics, 4 * g + 2,
                Get16(hmtx->data, g < longMetrics ? 4 * g + 2 : 4 * size_t { longMetrics } + 2 * (g - longMetrics)));
        }
        return true;
    }

    // Where glyph's outline starts in glyf, when it has one.
    bool Outline(USHORT glyph, ULONG* at) const
    {
        *at = glyph < glyphs ? offsets[glyph] : 0;
        // Only glyphs from before the adding qualify, and the ten bytes are the glyph's header:
        // its number of contours and its box.
        return glyph < glyphs && offsets[glyph + 1] >= *at + 10 && *at + 10 <= glyf->data.size();
    }

    // The next glyph: its bytes in glyf (none for an empty one), its
    // advance and left side bearing; head's box of all glyphs holds box.
    USHORT Add(const std::vector<BYTE>& bytes, const int box[4], USHORT advance, SHORT lsb)
    {
        const auto number = static_cast<USHORT>(glyphs + added.size());
        if (!bytes.empty()) {
            glyf->data.resize((glyf->data.size() + 3) & ~size_t { 3 }, 0);
            offsets.back() = static_cast<ULONG>(glyf->data.size());
            glyf->data.insert(glyf->data.end(), bytes.begin(), bytes.end());
            for (int i = 0; i < 4; i++) {
                const auto was = static_cast<SHORT>(Get16(head->data, 36 + 2 * size_t(i)));
                const auto v = static_cast<SHORT>(box[i]);
                Put16(head->data, 36 + 2 * size_t(i), static_cast<USHORT>(i < 2 ? std::min(was, v) : std::max(was, v)));
            }
        }
        offsets.push_back(bytes.empty() ? offsets.back() : static_cast<ULONG>(glyf->data.size()));
        Put16(metrics, 4 * size_t { number }, advance);
        Put16(metrics, 4 * size_t { number } + 2, static_cast<USHORT>(lsb));
        added.push_back(number);
        return number;
    }

    // loca (long now), hmtx, and the glyph counts of hhea and maxp.
    void Close()
    {
        // Written long whatever the font had, since short entries reach only to byte 131070 and
        // glyf has grown. The format field in head must change together with it.
        loca->data.assign(4 * offsets.size(), 0);
        for (size_t g = 0; g < offsets.size(); g++)
            Put32(loca->data, 4 * g, offsets[g]);
        Put16(head->data, 50, 1);
        hmtx->data = std::move(metrics);
        const auto total = static_cast<USHORT>(glyphs + added.size());
        Put16(hhea->data, 34, total);
        Put16(maxp->data, 4, total);
    }
};

} // namespace

std::vector<USHORT> AddShiftedGlyphs(
    std::vector<SfntTable>& tables, const std::vector<std::pair<USHORT, SHORT>>& shifts)
{
    GlyphAppender font;
    if (!font.Open(tables, shifts.size()))
        return {};
    for (const auto& [glyph, dx] : shifts) {
        ULONG at;
        const bool outline = font.Outline(glyph, &at);
        int box[4] = { 0, 0, 0, 0 };
        for (int i = 0; outline && i < 4; i++)
            box[i] = static_cast<SHORT>(Get16(font.glyf->data, at + 2 + 2 * size_t(i)));
        box[0] = static_cast<SHORT>(box[0] + dx);
        box[2] = static_cast<SHORT>(box[2] + dx);
        // One component, its offsets as words in the font's units: flags
        // ARG_1_AND_2_ARE_WORDS and ARGS_ARE_XY_VALUES.
        std::vector<BYTE> composite;
        if (outline) {
            // Ten bytes of header, eight for the one component, its y offset left at 0, and two of
            // padding to a multiple of four.
            composite.assign(20, 0);
            Put16(composite, 0, 0xFFFF);
            for (int i = 0; i < 4; i++)
                Put16(composite, 2 + 2 * size_t(i), static_cast<USHORT>(box[i]));
            Put16(composite, 10, 0x0003);
            Put16(composite, 12, glyph);
            Put16(composite, 14, static_cast<USHORT>(dx));
        }
        const size_t from = 4 * size_t { std::min<USHORT>(glyph, static_cast<USHORT>(font.glyphs - 1)) };
        // The bearing has to move with the outline: a renderer puts xMin at the bearing, so with
        // xMin 50 and dx 200 an old bearing of 50 would undo the shift, and 250 keeps it.
        font.Add(composite, box, Get16(font.metrics, from), static_cast<SHORT>(box[0]));
    }
    font.Close();
    SfntTable* maxp = font.maxp;
    // Only the longer maxp has these limits, while Open accepts one of 6 bytes. Each limit for
    // composites stands 4 bytes after the one for simple glyphs: 120 points there raise a
    // composite limit of 80 to 120.
    if (maxp->data.size() >= 32) {
        // maxCompositePoints and -Contours hold those of any glyph now,
        // maxComponentElements one at least, maxComponentDepth one more.
        for (size_t field : { size_t { 10 }, size_t { 12 } })
            Put16(maxp->data, field, std::max(Get16(maxp->data, field), Get16(maxp->data, field - 4)));
        Put16(maxp->data, 28, std::max<USHORT>(Get16(maxp->data, 28), 1));
        Put16(maxp->data, 30, static_cast<USHORT>(Get16(maxp->data, 30) + 1));
    }
    return std::move(font.added);
}

std::vector<USHORT> AddComposedGlyphs(
    std::vector<SfntTable>& tables, const std::vector<ComposedGlyph>& composed, bool ownBox)
{
    GlyphAppender font;
    if (composed.empty() || !font.Open(tables, composed.size()))
        return {};
    USHORT most = 1;
    if (ownBox) {
        // Minima at 32767 and maxima at -32768 give way to the first outline that Add takes in.
        Put16(font.head->data, 36, 0x7FFF);
        Put16(font.head->data, 38, 0x7FFF);
        Put16(font.head->data, 40, 0x8000);
        Put16(font.head->data, 42, 0x8000);
    }
    // Add makes this vector grow, but the reference stays good, since it names the vector and not
    // its bytes.
    const std::vector<BYTE>& glyf = font.glyf->data;
    for (const ComposedGlyph& c : composed) {
        // Components with outlines only: an empty glyph (a joiner, a
        // space) adds nothing to draw.
        std::vector<BYTE> body;
        std::vector<size_t> starts;
        int box[4] = { 32767, 32767, -32768, -32768 };
        size_t count = 0;
        for (const ClusterGlyph& part : c.parts) {
            ULONG at;
            if (!font.Outline(part.glyph, &at))
                continue;
            // The offsets are the composite's own, scaled here.
            const int dx = static_cast<int>(std::lround(part.x * c.across));
            const int dy = static_cast<int>(std::lround(part.y * c.up));
            const double scales[4] = { c.across, c.up, c.across, c.up };
            const int shift[4] = { dx, dy, dx, dy };
            for (int i = 0; i < 4; i++) {
                // Minima are rounded down and maxima up, so that the box encloses the scaled
                // outline: at scale .5 with a shift of 50, 25 to 301 becomes 62 to 201.
                const double v0 = static_cast<SHORT>(Get16(glyf, at + 2 + 2 * size_t(i))) * scales[i];
                const int v = static_cast<int>(i < 2 ? std::floor(v0) : std::ceil(v0)) + shift[i];
                box[i] = i < 2 ? std::min(box[i], v) : std::max(box[i], v);
            }
            const bool scaled = c.across != 1 || c.up != 1;
            std::vector<BYTE> component(scaled ? 12 : 8, 0);
            // ARG_1_AND_2_ARE_WORDS and ARGS_ARE_XY_VALUES, with
            // WE_HAVE_AN_X_AND_Y_SCALE and UNSCALED_COMPONENT_OFFSET when
            // scaled; MORE_COMPONENTS is set below on all but the last.
            Put16(component, 0, scaled ? 0x1043 : 0x0003);
            Put16(component, 2, part.glyph);
            Put16(component, 4, static_cast<USHORT>(static_cast<SHORT>(std::clamp(dx, -32768, 32767))));
            Put16(component, 6, static_cast<USHORT>(static_cast<SHORT>(std::clamp(dy, -32768, 32767))));
            if (scaled) {
                // F2Dot14: 2 bits of whole number, 14 of fraction.
                Put16(component, 8,
                    static_cast<USHORT>(static_cast<SHORT>(std::lround(std::clamp(c.across, 0.0, 1.99) * 16384))));
                // The cap of 1.99 gives 32604, while a scale of 2 would need 32768, one more than
                // a SHORT holds; .5 is stored as 8192.
                Put16(component, 10,
                    static_cast<USHORT>(static_cast<SHORT>(std::lround(std::clamp(c.up, 0.0, 1.99) * 16384))));
            }
            starts.push_back(body.size());
            body.insert(body.end(), component.begin(), component.end());
            count++;
        }
        // Written as k + 1 < count because count may be 0 and count - 1 would then wrap round; of
        // three components the first two get the flag.
        for (size_t k = 0; k + 1 < count; k++)
            Put16(body, starts[k], static_cast<USHORT>(Get16(body, starts[k]) | 0x0020));
        std::vector<BYTE> bytes;
        if (count > 0) {
            for (int& v : box)
                v = std::clamp(v, -32768, 32767);
            bytes.assign(10, 0);
            Put16(bytes, 0, 0xFFFF);
            for (int i = 0; i < 4; i++)
                Put16(bytes, 2 + 2 * size_t(i), static_cast<USHORT>(static_cast<SHORT>(box[i])));
            bytes.insert(bytes.end(), body.begin(), body.end());
        }
        font.Add(bytes, box, c.advance, static_cast<SHORT>(count > 0 ? box[0] : 0));
        most = std::max<USHORT>(most, static_cast<USHORT>(std::min<size_t>(count, 0xFFFF)));
    }
    font.Close();
    SfntTable* maxp = font.maxp;
    if (maxp->data.size() >= 32) {
        // The composite points and contours are those of all components
        // together, at most the sum of the largest of each.
        for (size_t field : { size_t { 10 }, size_t { 12 } }) {
            // With 120 points for simple glyphs, 150 for composites and at most 3 components, the
            // limit becomes 450.
            const size_t sum = size_t { std::max(Get16(maxp->data, field), Get16(maxp->data, field - 4)) } * most;
            Put16(maxp->data, field, static_cast<USHORT>(std::min<size_t>(sum, 0xFFFF)));
        }
        Put16(maxp->data, 28, std::max<USHORT>(Get16(maxp->data, 28), most));
        Put16(maxp->data, 30, static_cast<USHORT>(Get16(maxp->data, 30) + 1));
    }
    return std::move(font.added);
}

int LineHeight(std::vector<SfntTable>& tables)
{
    SfntTable* hhea = FindTable(tables, "hhea");
    if (!hhea || hhea->data.size() < 8)
        return 0;
    // The descender is normally negative, so taking it away adds to the height: 1900 and -500 make
    // 2400.
    return static_cast<SHORT>(Get16(hhea->data, 4)) - static_cast<SHORT>(Get16(hhea->data, 6));
}

bool FontBox(const std::vector<BYTE>& sfnt, SHORT box[4])
{
    std::vector<SfntTable> tables = ReadTables(sfnt);
    const SfntTable* head = FindTable(tables, "head");
    if (!head)
        return false;
    for (int i = 0; i < 4; i++)
        box[i] = static_cast<SHORT>(Get16(head->data, 36 + 2 * i));
    return true;
}

std::vector<size_t> SfntStringStarts(const std::vector<BYTE>& sfnt)
{
    // A string holds at most 65535 bytes: a piece even in length, with
    // its one byte more.
    constexpr size_t kMost = 65532;
    std::vector<size_t> cuts; // every place a string may start
    const USHORT count = Get16(sfnt, 4);
    ULONG glyf = 0, glyfLength = 0, loca = 0, locaLength = 0;
    bool longLoca = false;
    // The directory is read here directly, as the places in the file are wanted and ReadTables
    // keeps only the bytes.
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
    // Waits for the whole directory, since the entries may come in any order and the format in
    // head decides how loca is read.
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
    // For a font of 150000 bytes with glyf from 20000 to 140000, the first limit, 65532, falls in
    // glyf and is drawn back to a glyph, say at 65510; the next, 131042, goes back to perhaps
    // 131000, and the remaining 19000 bytes are the last string.
    while (sfnt.size() - starts.back() > kMost) {
        const size_t limit = starts.back() + kMost;
        auto below = std::upper_bound(cuts.begin(), cuts.end(), limit);
        size_t cut = below != cuts.begin() ? *std::prev(below) : 0;
        // Outside glyf the limit itself will do; it is even, since every start so far and kMost
        // are.
        if (!inGlyf(limit))
            cut = limit;
        // Without this the same start would be found again and the loop would not end.
        if (cut <= starts.back())
            cut = limit; // a glyph longer than a string: cut it anyway
        starts.push_back(cut);
    }
    // Closes the list, so string k runs from entry k to entry k + 1; a font that fits one string
    // gives just 0 and its size.
    starts.push_back(sfnt.size());
    return starts;
}
