#include "engine/clusterline.h"

#include "engine/clusters.h"
#include "engine/lines.h"
#include "prolog/charset.h"

#include <algorithm>
#include <vector>

namespace {

// A cell of the grid: what it prints (a character, a cluster's id, or 0
// for the mark), its columns and its first character in the segment.
struct Cell {
    char32_t code;
    uint32_t first;
    uint8_t columns;
    uint8_t count = 1; // of the segment's characters
};

// Back to the Latin font inside the open string.
void LatinFontInLine(BodyState& body, ChannelOut& out)
{
    if (body.stringFont == kLatinFontByte)
        return;
    if (PrintThread.column > 0) {
        static const char back[2] = { static_cast<char>(kFontEscape), static_cast<char>(kLatinFontByte) };
        out.Put(back, 2);
    }
    body.stringFont = kLatinFontByte;
}

// One cell, which fits on the open line (or opens one).
void PutCell(BodyState& body, ChannelOut& out, const DocumentCharset& charset, const Cell& cell, bool formFeeds,
    TextMarks* marks)
{
    PrintThreadState& t = PrintThread;
    if (cell.code > 0 && cell.code < 0x80) {
        LatinFontInLine(body, out);
        ConvertByte(body, out, static_cast<BYTE>(cell.code), formFeeds);
        return;
    }
    BYTE font = 0, code = 0, partByte = 0;
    if (cell.code == 0 || !CodeOf(charset, cell.code, &font, &code, &partByte)) {
        if (cell.code < kFirstClusterId)
            ++marks->missingGlyphs;
        LatinFontInLine(body, out);
        const char mark = kReplacementMark;
        for (int k = 0; k < cell.columns; k++)
            OutChar(body, out, &mark, 1);
        return;
    }
    if (font == kLatinFontByte) {
        LatinFontInLine(body, out);
        const char c = static_cast<char>(code);
        OutChar(body, out, &c, 1);
        return;
    }
    if (!(t.column > 0 && t.column < kLineWidth))
        body.stringFont = kLatinFontByte; // Advance opens a string
    Advance(body, out);
    t.column = static_cast<SHORT>(t.column + cell.columns - 1);
    if (body.stringFont != font) {
        const char escape[2] = { static_cast<char>(kFontEscape), static_cast<char>(font) };
        out.Put(escape, 2);
        body.stringFont = font;
    }
    if (partByte)
        out.Put(reinterpret_cast<const char*>(&partByte), 1);
    out.Put(reinterpret_cast<const char*>(&code), 1);
}

// The cells of segment, in logical order; a tab as the blanks to its
// stop, counted from the text's first column.
void CellsOf(
    const BodyState& body, const DocumentCharset& charset, std::u32string_view segment, std::vector<Cell>* cells)
{
    static thread_local std::vector<SegmentUnit> units;
    SplitSegment(segment, &units);
    cells->clear();
    const PrintThreadState& t = PrintThread;
    int column = t.column > 0 ? t.column - body.textStart : 0;
    for (const SegmentUnit& unit : units) {
        const char32_t c = segment[unit.first];
        if (!unit.shaped) {
            if (c == '\t') {
                const int width = body.tabs.width > 0 ? body.tabs.width : 8;
                for (int k = width - column % width; k > 0; k--, column++)
                    cells->push_back({ ' ', unit.first, 1 });
            } else if (!IsZeroWidthCharacter(c)) {
                const auto columns = static_cast<uint8_t>(c < 0x80 ? 1 : ColumnsOf(charset.fallback, c));
                cells->push_back({ c, unit.first, columns });
                column += columns;
            }
            continue;
        }
        const std::u32string_view run = segment.substr(unit.first, unit.count);
        const auto found = charset.fallback.runs.find(std::u32string(run));
        uint32_t at = unit.first;
        const auto oneByOne = [&](uint32_t count) {
            // Characters no one face has together, or a run the read-ahead
            // did not see: a character at a time.
            for (uint32_t i = 0; i < count; i++) {
                const char32_t k = segment[at + i];
                if (IsZeroWidthCharacter(k))
                    continue;
                const auto columns = static_cast<uint8_t>(ColumnsOf(charset.fallback, k));
                cells->push_back({ k, at + i, columns });
                column += columns;
            }
            at += count;
        };
        if (found == charset.fallback.runs.end()) {
            oneByOne(unit.count);
            continue;
        }
        for (const ShapedPiece& piece : found->second) {
            const size_t id = piece.cluster - kFirstClusterId;
            if (!piece.cluster || id >= charset.fallback.clusters.size()) {
                oneByOne(piece.characters);
                continue;
            }
            const int columns = charset.fallback.clusters[id].columns;
            cells->push_back({ piece.cluster, at, static_cast<uint8_t>(columns),
                static_cast<uint8_t>(std::min<uint32_t>(piece.characters, 255)) });
            column += columns;
            at += piece.characters;
        }
    }
}

// Reverses the runs of cells at each level from the highest down to the
// lowest odd one: the display order of one output line.
void ReorderCells(std::vector<Cell>& row, const std::vector<uint8_t>& levels)
{
    uint8_t highest = 0, lowestOdd = 255;
    for (const Cell& cell : row) {
        const uint8_t level = levels[cell.first];
        highest = std::max(highest, level);
        if (level & 1)
            lowestOdd = std::min(lowestOdd, level);
    }
    for (int level = highest; level >= lowestOdd && level > 0; level--) {
        for (size_t i = 0; i < row.size();) {
            if (levels[row[i].first] < level) {
                i++;
                continue;
            }
            size_t j = i;
            while (j < row.size() && levels[row[j].first] >= level)
                j++;
            std::reverse(row.begin() + static_cast<ptrdiff_t>(i), row.begin() + static_cast<ptrdiff_t>(j));
            i = j;
        }
    }
    for (Cell& cell : row) {
        if ((levels[cell.first] & 1) && cell.code < kFirstClusterId)
            cell.code = MirroredCharacter(cell.code);
    }
}

void ConvertSegment(BodyState& body, ChannelOut& out, const DocumentCharset& charset, std::u32string_view segment,
    bool formFeeds, LineDirection direction, TextMarks* marks)
{
    if (segment.empty())
        return;
    static thread_local std::vector<Cell> cells, row;
    static thread_local std::vector<uint8_t> levels;
    CellsOf(body, charset, segment, &cells);
    bool bidi = direction == LineDirection::RightToLeft;
    for (size_t i = 0; i < segment.size() && !bidi; i++)
        bidi = IsRightToLeftCharacter(segment[i]);
    int paragraph = 0;
    if (bidi && !BidiLevels(std::span<const char32_t>(segment.data(), segment.size()), direction, &levels, &paragraph))
        bidi = false;
    PrintThreadState& t = PrintThread;
    int room;
    if (t.column < 0) {
        char number[16];
        room = kLineWidth - (t.numberLines ? FormatLineNumber(t.lineNumber + 1, number) : 0);
    } else {
        room = kLineWidth - t.column;
    }
    for (size_t i = 0; i < cells.size();) {
        int width = 0;
        size_t j = i;
        while (j < cells.size() && width + cells[j].columns <= room) {
            width += cells[j].columns;
            j++;
        }
        if (j == i && t.column > 0 && room < kLineWidth) {
            // Not even one cell fits after what the line holds.
            t.column = kLineWidth;
            room = kLineWidth;
            continue;
        }
        if (j == i)
            j = i + 1; // wider than any line: alone on one
        row.assign(cells.begin() + static_cast<ptrdiff_t>(i), cells.begin() + static_cast<ptrdiff_t>(j));
        if (bidi) {
            ReorderCells(row, levels);
            if (paragraph == 1) {
                for (int k = room - width; k > 0; k--)
                    PutCell(body, out, charset, { ' ', 0, 1 }, formFeeds, marks);
            }
        }
        for (const Cell& cell : row)
            PutCell(body, out, charset, cell, formFeeds, marks);
        i = j;
        if (i < cells.size() && t.column > 0) {
            // The next output line is a continuation.
            t.column = kLineWidth;
            room = kLineWidth;
        }
    }
}

} // namespace

void ConvertClusterLine(BodyState& body, const DocumentCharset& charset, std::u32string_view line, bool formFeeds,
    LineDirection direction, ControlRule control, TextMarks* marks)
{
    ChannelOut out;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); i++) {
        const char32_t c = line[i];
        if (c >= 0x20 && c != 0x7F)
            continue;
        if (c == '\t')
            continue;
        ConvertSegment(body, out, charset, line.substr(start, i - start), formFeeds, direction, marks);
        control(body, charset, c, formFeeds, marks);
        start = i + 1;
    }
    ConvertSegment(body, out, charset, line.substr(start), formFeeds, direction, marks);
}
