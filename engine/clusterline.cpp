#include "engine/clusterline.h"

#include "engine/clusters.h"
#include "engine/lines.h"
#include "prolog/charset.h"

#include <algorithm>
#include <unordered_map>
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

// The bytes of a segment, kept and written through OutWrite a piece at a
// time, as ChannelOut writes them one by one.
class BufferedOut {
public:
    // What was not flushed is dropped: the job ends (OutWrite threw).
    ~BufferedOut() { bytes_.clear(); }
    void Put(const char* bytes, USHORT count)
    {
        bytes_.append(bytes, count);
        if (bytes_.size() >= kPiece)
            Flush();
    }
    void Newline()
    {
        Flush();
        OutNewline();
    }
    uint64_t Offset() const { return StreamTell(PrintThread.outputStream) + bytes_.size(); }
    void Flush()
    {
        if (!bytes_.empty())
            OutWrite(bytes_.data(), static_cast<USHORT>(bytes_.size()));
        bytes_.clear();
    }

private:
    static constexpr size_t kPiece = 4096;
    // Kept from segment to segment.
    static thread_local std::string bytes_;
};

thread_local std::string BufferedOut::bytes_;

// Back to the Latin font inside the open string.
void LatinFontInLine(BodyState& body, BufferedOut& out)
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
void PutCell(BodyState& body, BufferedOut& out, const DocumentCharset& charset, const Cell& cell, bool formFeeds,
    TextMarks* marks)
{
    PrintThreadState& t = PrintThread;
    if (cell.code > 0 && cell.code < 0x80) {
        LatinFontInLine(body, out);
        ConvertByte(body, out, static_cast<BYTE>(cell.code), formFeeds);
        return;
    }
    BYTE font = 0, code = 0, partByte = 0;
    if (cell.code >= kFirstClusterId) {
        const FallbackGlyph& glyph = charset.fallback.clusterGlyphs[cell.code - kFirstClusterId];
        font = glyph.font;
        code = glyph.code;
        partByte = glyph.partByte;
    }
    if (cell.code == 0 || (font == 0 && !CodeOf(charset, cell.code, &font, &code, &partByte))) {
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

// The cells of a word (no blank in it), from its first character, and
// whether it has a right-to-left character.
struct WordCells {
    std::vector<Cell> cells;
    bool rightToLeft = false;
    bool allRightToLeft = true; // letters and marks of IsRightToLeftLetterOrMark
};

void CellsOfWord(const DocumentCharset& charset, std::u32string_view word, WordCells* out)
{
    static thread_local std::vector<SegmentUnit> units;
    SplitSegment(word, &units);
    std::vector<Cell>& cells = out->cells;
    for (char32_t k : word)
        out->allRightToLeft = out->allRightToLeft && IsRightToLeftLetterOrMark(k);
    const auto single = [&](uint32_t at) {
        const char32_t k = word[at];
        out->rightToLeft = out->rightToLeft || IsRightToLeftCharacter(k);
        if (!IsZeroWidthCharacter(k))
            cells.push_back({ k, at, static_cast<uint8_t>(k < 0x80 ? 1 : ColumnsOf(charset.fallback, k)) });
    };
    for (const SegmentUnit& unit : units) {
        if (!unit.shaped) {
            single(unit.first);
            continue;
        }
        const std::u32string_view run = word.substr(unit.first, unit.count);
        const auto found = charset.fallback.runs.find(run);
        uint32_t at = unit.first;
        // Characters no one face has together, or a run the read-ahead
        // did not see: a character at a time.
        const auto oneByOne = [&](uint32_t count) {
            for (uint32_t i = 0; i < count; i++)
                single(at + i);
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
            for (uint32_t i = at; i < at + piece.characters; i++)
                out->rightToLeft = out->rightToLeft || IsRightToLeftCharacter(word[i]);
            cells.push_back({ piece.cluster, at, charset.fallback.clusters[id].columns,
                static_cast<uint8_t>(std::min<uint32_t>(piece.characters, 255)) });
            at += piece.characters;
        }
    }
}

// The cells of the words of a document, each cut and looked up once: a
// text says the same words again and again.
class WordCache {
public:
    const WordCells& Of(const DocumentCharset& charset, std::u32string_view word)
    {
        if (generation_ != charset.fallback.generation || words_.size() > kMostWords) {
            words_.clear();
            generation_ = charset.fallback.generation;
        }
        auto it = words_.find(word);
        if (it == words_.end()) {
            it = words_.emplace(std::u32string(word), WordCells {}).first;
            CellsOfWord(charset, word, &it->second);
        }
        return it->second;
    }

private:
    static constexpr size_t kMostWords = 1 << 16;
    uint64_t generation_ = 0;
    std::unordered_map<std::u32string, WordCells, FallbackFonts::RunHash, std::equal_to<>> words_;
};

// The cells of segment, in logical order; a tab as the blanks to its
// stop, counted from the text's first column. Returns whether a
// character of it runs right to left.
bool CellsOf(const BodyState& body, const DocumentCharset& charset, std::u32string_view segment,
    std::vector<Cell>* cells, bool* allRightToLeft)
{
    static thread_local WordCache cache;
    cells->clear();
    const PrintThreadState& t = PrintThread;
    int column = t.column > 0 ? t.column - body.textStart : 0;
    bool rightToLeft = false;
    *allRightToLeft = true;
    const auto n = static_cast<uint32_t>(segment.size());
    for (uint32_t at = 0; at < n;) {
        const char32_t c = segment[at];
        if (c == '\t') {
            const int width = body.tabs.width > 0 ? body.tabs.width : 8;
            for (int k = width - column % width; k > 0; k--, column++)
                cells->push_back({ ' ', at, 1 });
            *allRightToLeft = false;
            at++;
            continue;
        }
        if (c == ' ') {
            cells->push_back({ ' ', at, 1 });
            column++;
            at++;
            continue;
        }
        uint32_t end = at + 1;
        while (end < n && segment[end] != ' ' && segment[end] != '\t')
            end++;
        const WordCells& word = cache.Of(charset, segment.substr(at, end - at));
        rightToLeft = rightToLeft || word.rightToLeft;
        *allRightToLeft = *allRightToLeft && word.allRightToLeft;
        for (Cell cell : word.cells) {
            cell.first += at;
            cells->push_back(cell);
            column += cell.columns;
        }
        at = end;
    }
    return rightToLeft;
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

void ConvertSegment(BodyState& body, BufferedOut& out, const DocumentCharset& charset, std::u32string_view segment,
    bool formFeeds, LineDirection direction, TextMarks* marks)
{
    if (segment.empty())
        return;
    static thread_local std::vector<Cell> cells, row;
    static thread_local std::vector<uint8_t> levels;
    bool allRightToLeft = false;
    bool bidi = CellsOf(body, charset, segment, &cells, &allRightToLeft) || direction == LineDirection::RightToLeft;
    int paragraph = 0;
    if (bidi && allRightToLeft && direction != LineDirection::LeftToRight) {
        // Right-to-left letters, their marks and blanks: all at level 1,
        // the algorithm's answer without its cost.
        levels.assign(segment.size(), 1);
        paragraph = 1;
    } else if (bidi
        && !BidiLevels(std::span<const char32_t>(segment.data(), segment.size()), direction, &levels, &paragraph)) {
        bidi = false;
    }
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
    size_t start = 0;
    for (size_t i = 0; i < line.size(); i++) {
        const char32_t c = line[i];
        if (c >= 0x20 && c != 0x7F)
            continue;
        if (c == '\t')
            continue;
        {
            BufferedOut out;
            ConvertSegment(body, out, charset, line.substr(start, i - start), formFeeds, direction, marks);
            out.Flush();
        }
        control(body, charset, c, formFeeds, marks);
        start = i + 1;
    }
    BufferedOut out;
    ConvertSegment(body, out, charset, line.substr(start), formFeeds, direction, marks);
    out.Flush();
}
