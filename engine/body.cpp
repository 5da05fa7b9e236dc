#include "engine/body.h"

#include "engine/output.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "prolog/charset.h"
#include "prolog/pageturns.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace {

constexpr char kShowCrlf[] = ") show crlf ";     // 12 bytes, blank before and after "show"
constexpr USHORT kShowCrlfLength = sizeof kShowCrlf - 1;

// kNoWideLine for a document whose kWidePageNumberLine is never due;
// counting down from it does not reach 0 in any document.
constexpr uint64_t kNoWideLine = UINT64_MAX;

// The TabSpaces of each column of an open line, for one tab width.
struct TabStops {
    USHORT width = 0;
    uint8_t spaces[kLineWidth + 1];
};

// The most characters of the Latin font that a decoded text converts in
// place in one piece.
constexpr uint32_t kLatinRunMost = 4096;

// A buffer of calloc's. Its pages come from the system as they are first
// touched, which for a glyph table are a few.
struct FreeBuffer {
    void operator()(void* buffer) const { free(buffer); }
};

// What the conversion of one document carries from piece to piece, made
// by ConvertBody for each document and passed to the routines that need
// it. The settings, the column and the line number are the print
// thread's (PrintThread), which PRINTIT sets for each file.
struct BodyState {
    // The output lines the body may still open before kWidePageNumberLine
    // is due; it then goes ahead of the next line opened, whose crlf makes
    // the turn. A feed turns the page at once: it takes the rest of the
    // page's lines, or writes the wide line first when its turn is the
    // one.
    uint64_t linesBeforeWideLine = kNoWideLine;
    TabStops tabs;

    // The rest for a decoded text alone. The font the open output string
    // is in, in a document with system fonts: each string starts in the
    // Latin one.
    BYTE stringFont = kLatinFontByte;
    // How each character of the Basic Multilingual Plane prints (see
    // GlyphEntryOf), 0x10000 entries; made with the text's charset.
    std::unique_ptr<uint32_t[], FreeBuffer> glyphs;
    // The codes of a run of the Latin font (LatinRun), and a block more,
    // which a copy may store.
    BYTE latinCodes[kLatinRunMost + 16];
};

// For the turns before the one that needs the wide line: the lines of the
// pages before that turn, but the last one.
uint64_t LinesBeforeWideLineOf(ULONG turns)
{
    return turns == kNoWidePageNumber ? kNoWideLine : uint64_t { turns } * kLinesPerPage - 1;
}

template <typename Out> void PutWideLine(BodyState& body, Out& out)
{
    out.Put(kWidePageNumberLine.data(), kWidePageNumberLine.size());
    out.Newline();
    body.linesBeforeWideLine = kNoWideLine;
}

// "(" and the count of one more line on the page.
template <typename Out> void PutLineStart(BodyState& body, Out& out)
{
    if (body.linesBeforeWideLine-- == 0)
        PutWideLine(body, out);
    out.Put("(", 1);
}

// lineNumber as "%2d ": at least two digits' width, then one blank.
USHORT FormatLineNumber(ULONG number, char* text)
{
    char digits[10];              // 4294967295 at most
    int n = 0;
    ULONG v = number;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    USHORT length = 0;
    if (n < 2)
        text[length++] = ' ';
    while (n)
        text[length++] = digits[--n];
    text[length++] = ' ';
    return length;
}

// Sets numberText to the text of lineNumber, counted up from the text of
// the line before when numberText holds that, else written anew. Most
// lines are numbered one after the other, and adding one to the digits
// costs less than dividing by ten for each.
void SetNumberText(PrintThreadState& t)
{
    char* const text = t.numberText;
    if (t.lineNumber < 2 || t.numberTextOf != t.lineNumber - 1) {
        t.numberLength = FormatLineNumber(t.lineNumber, text);
        t.numberTextOf = t.lineNumber;
        return;
    }
    int i = t.numberLength - 2;       // the last digit, before the blank
    while (i >= 0 && text[i] == '9')
        text[i--] = '0';
    if (i < 0) {
        // All nines: one digit more.
        memmove(text + 1, text, t.numberLength);
        text[0] = '1';
        t.numberLength++;
    } else if (text[i] == ' ') {
        text[i] = '1';                // " 9 " to "10 "
    } else {
        text[i]++;
    }
    t.numberTextOf = t.lineNumber;
}

// Where the body's bytes go. The routines below are written once for
// both: ChannelOut is OutWrite and OutNewline, so every piece looks at
// the stop flag and the stream drains its buffer when a write fills it.
struct ChannelOut {
    void Put(const char* bytes, USHORT count) { OutWrite(bytes, count); }
    void Newline() { OutNewline(); }
};

// InPlaceOut writes straight into the stream's buffer, in room that
// StreamReserve gave; the caller has looked at the stop flag, and counts
// the bytes in the stream (StreamCommit) and tells the progress display
// when it is done. The bytes are stored as char8_t, so that the compiler
// need not reload PrintThread after each.
class InPlaceOut {
public:
    explicit InPlaceOut(char8_t* to)
        : to_(to)
    {
    }
    void Put(const char* bytes, USHORT count)
    {
        memcpy(to_, bytes, count);
        to_ += count;
    }
    void Newline() { Put("\r\n", 2); }

    // Where the next byte goes.
    char8_t*& To() { return to_; }

private:
    char8_t* to_;
};

// Room for what ConvertByte puts out for any one byte. The most is 26
// bytes: a line end with no line open and an 11-byte number, "(", the
// number, ") show crlf " and CR LF; a tab with a continuation among its
// blanks takes 25.
constexpr size_t kPieceRoom = 48;

// Opens an output line: "(" and, with line numbers, the next number.
template <typename Out> void OpenLine(BodyState& body, Out& out)
{
    PrintThreadState& t = PrintThread;
    PutLineStart(body, out);
    t.column = 1;
    if (t.numberLines) {
        t.lineNumber++;
        SetNumberText(t);
        out.Put(t.numberText, t.numberLength);
        t.column = static_cast<SHORT>(t.column + t.numberLength);
    }
}

template <typename Out> void CloseLine(Out& out)
{
    out.Put(kShowCrlf, kShowCrlfLength);
    out.Newline();
    PrintThread.column = -1;
}

template <typename Out> void EndOfLine(BodyState& body, Out& out)
{
    if (PrintThread.column < 0)
        OpenLine(body, out);
    CloseLine(out);
}

template <typename Out> void FormFeed(BodyState& body, Out& out)
{
    if (PrintThread.column >= 0)
        CloseLine(out);
    if (body.linesBeforeWideLine < kLinesPerPage)
        PutWideLine(body, out);
    else
        body.linesBeforeWideLine -= body.linesBeforeWideLine % kLinesPerPage + 1;
    out.Put("feed", 4);
    out.Newline();
}

template <typename Out> void StartContinuation(BodyState& body, Out& out)
{
    CloseLine(out);
    PutLineStart(body, out);
    PrintThread.column = 1;
}

// Before every output character: opens a line when none is open (with
// its number when lines are numbered), starts a continuation line when
// the open one is full, else counts the character.
template <typename Out> void Advance(BodyState& body, Out& out)
{
    SHORT column = PrintThread.column;
    if (column > 0 && column < kLineWidth)
        PrintThread.column = static_cast<SHORT>(column + 1);
    else if (column < 0)
        OpenLine(body, out);
    else
        StartContinuation(body, out);
}

template <typename Out> void OutChar(BodyState& body, Out& out, const char* bytes, USHORT count)
{
    Advance(body, out);
    out.Put(bytes, count);
}

// A TAB's spaces go out in one piece when they fit on the open line;
// otherwise one by one, so that the line wraps where it must. When no line
// is open, the first of them opens one, and the rest always fit.
template <typename Out> void OutTab(BodyState& body, Out& out)
{
    static const char spaces[] = "          ";     // the widest tab, 10
    USHORT n = TabSpaces();
    if (PrintThread.column < 0) {
        OutChar(body, out, spaces, 1);
        n--;
    }
    SHORT column = PrintThread.column;
    if (column > 0 && column + n <= kLineWidth) {
        PrintThread.column = static_cast<SHORT>(column + n);
        out.Put(spaces, n);
        return;
    }
    for (; n > 0; n--)
        OutChar(body, out, " ", 1);
}

// One byte of the text, 0x1A aside, as a character or what it stands for.
// The bytes that a serial channel takes as commands print as a caret and
// their letter, two characters.
template <typename Out> void ConvertByte(BodyState& body, Out& out, BYTE byte, bool formFeeds)
{
    switch (byte) {
    case '\\':
        OutChar(body, out, "\\\\", 2);
        break;
    case '(':
        OutChar(body, out, "\\(", 2);
        break;
    case ')':
        OutChar(body, out, "\\)", 2);
        break;
    case kInterruptByte:
    case EndOfJobByte:
    case kResumeByte:
    case kPauseByte:
    case kStatusByte: {
        const char letter = static_cast<char>(byte + 0x40);
        OutChar(body, out, "^", 1);
        OutChar(body, out, &letter, 1);
        break;
    }
    case '\t':
        OutTab(body, out);
        break;
    case '\r':
        break;
    case '\n':
        EndOfLine(body, out);
        break;
    case '\f':
        if (formFeeds) {
            FormFeed(body, out);
            break;
        }
        [[fallthrough]];
    default:
        OutChar(body, out, reinterpret_cast<const char*>(&byte), 1);
        break;
    }
}

// How a run of text is taken: a byte that goes out as it is, one that goes
// out after a backslash, or one for ConvertByte alone. A form feed is
// of the third kind whether it is honoured or not.
enum class ByteKind : uint8_t { Plain, Escaped, Other };

constexpr std::array<ByteKind, 256> MakeByteKinds()
{
    std::array<ByteKind, 256> kinds {};
    for (BYTE c : { '\\', '(', ')' })
        kinds[c] = ByteKind::Escaped;
    for (BYTE c : { kInterruptByte, EndOfJobByte, kResumeByte, kPauseByte, kStatusByte, BYTE('\t'), BYTE('\r'),
             BYTE('\n'), BYTE('\f'), BYTE(0x1A) })
        kinds[c] = ByteKind::Other;
    return kinds;
}
constexpr std::array<ByteKind, 256> kByteKinds = MakeByteKinds();

// The text is scanned 16 bytes at a time, as a vector of the compiler's.
constexpr size_t kBlockSize = 16;
typedef uint8_t Block __attribute__((vector_size(kBlockSize)));

// A bit for each byte of the block at `at` that may need more than a
// copy, bit i for byte i: one below 0x20 (every byte of the third kind
// is), '(', ')' or '\'.
inline unsigned FlaggedBits(const BYTE* at)
{
    Block block;
    memcpy(&block, at, kBlockSize);
    const auto flagged = (block < 0x20) | ((block & 0xFE) == '(') | (block == '\\');
#if defined(__SSE2__)
    // Each flagged byte is 0xFF, every other one 0: their top bits.
    typedef char Bytes __attribute__((vector_size(kBlockSize)));
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(std::bit_cast<Bytes>(flagged)));
#else
    unsigned bits = 0;
    for (unsigned i = 0; i < kBlockSize; i++)
        bits |= static_cast<unsigned>(flagged[i] & 1) << i;
    return bits;
#endif
}

// Copies a block; both ends may be anywhere.
inline void CopyBlock(char8_t* to, const BYTE* from)
{
    Block block;
    memcpy(&block, from, kBlockSize);
    memcpy(to, &block, kBlockSize);
}

// Puts the characters from `from` up to end that go on the open line
// before it is full and that need at most a backslash, and counts them in
// column, which is below kLineWidth. Stores up to twice as many bytes as
// the line has room for, and a block more. Returns where it stopped: at
// end, at a byte of the other kind, or where the line is full.
inline const BYTE* PutRun(const BYTE* from, const BYTE* const end, char8_t*& to, int& column)
{
    const BYTE* const first = from;
    const size_t room = static_cast<size_t>(kLineWidth - column);
    const BYTE* const full = static_cast<size_t>(end - from) > room ? from + room : end;
    char8_t* out = to;
    // A block goes out whole; what counts is the part up to its first
    // flagged byte, which is then escaped or ends the run.
    while (static_cast<size_t>(end - from) >= kBlockSize) {
        CopyBlock(out, from);
        const size_t plain = static_cast<unsigned>(std::countr_zero(FlaggedBits(from) | 1u << kBlockSize));
        if (plain >= static_cast<size_t>(full - from)) {
            out += full - from;
            from = full;
            break;
        }
        from += plain;
        out += plain;
        if (plain == kBlockSize)
            continue;
        // A flagged byte from 0x20 up is '(', ')' or '\'; one below is
        // looked up.
        const BYTE byte = *from;
        if (byte >= 0x20)
            *out++ = u8'\\';
        else if (kByteKinds[byte] == ByteKind::Other)
            break;
        *out++ = static_cast<char8_t>(byte);
        from++;
    }
    // The last bytes read ahead, fewer than a block.
    for (; from < full; from++) {
        const BYTE byte = *from;
        const ByteKind kind = kByteKinds[byte];
        if (kind == ByteKind::Other)
            break;
        if (kind == ByteKind::Escaped)
            *out++ = u8'\\';
        *out++ = static_cast<char8_t>(byte);
    }
    to = out;
    column += static_cast<int>(from - first);
    return from;
}

// Room for a run: what Advance puts out, and for PutRun a line's room of
// 81 characters, each escaped, and a block; the line end after the run
// takes no more than the block.
constexpr size_t kRunRoom = kPieceRoom + 2 * kLineWidth + kBlockSize;

// A region converts up to kRegionSize bytes of text, and no more pieces
// than start in its first kRegionSize bytes of output, into one
// reservation of the stream's buffer, counted in the stream and told to
// the progress display once at its end. The stop flag is seen between
// regions: once it is cleared, what still goes into the buffer is the
// rest of the region at hand, at most kRegionSize bytes of text and
// kRegionSize plus kWindowRoom bytes of output.
constexpr size_t kRegionSize = 4096;

// Most of a region is taken a window at a time: 64 bytes of text, with a
// bit for each flagged byte, so that the plain bytes between two flagged
// ones go out as one copy and every flagged one is looked at once. A
// window is taken where at least kWindowReach bytes of text are left:
// the copies read up to a window past its end.
constexpr size_t kWindowSize = 4 * kBlockSize;
constexpr size_t kWindowReach = 2 * kWindowSize;

// The most that a window puts out: kPieceRoom for each byte, and the
// copy that reads a window ahead. And the lines before the wide line
// that a window needs: each byte takes a page at most (a feed), and a
// page must be left, so that no line or feed in a window is the one
// that the wide line goes ahead of.
constexpr size_t kWindowRoom = kWindowSize * (kPieceRoom + 1);
constexpr uint64_t kWindowLinesLeft = kLinesPerPage * (kWindowSize + 1);

// The bits of FlaggedBits for the window at `at`.
inline uint64_t WindowBits(const BYTE* at)
{
    static_assert(kWindowSize == 4 * kBlockSize);
    return uint64_t { FlaggedBits(at) } | uint64_t { FlaggedBits(at + kBlockSize) } << kBlockSize
        | uint64_t { FlaggedBits(at + 2 * kBlockSize) } << 2 * kBlockSize
        | uint64_t { FlaggedBits(at + 3 * kBlockSize) } << 3 * kBlockSize;
}

// The line end, and blanks for a tab, each stored as one block; what
// lies past their length is overwritten by the next piece, or lies past
// what is counted. The room for a piece holds them and the block's rest.
constexpr char kLineEnd[kBlockSize] = ") show crlf \r\n";
constexpr char kBlanks[kBlockSize] = "               ";
static_assert(std::string_view(kLineEnd).substr(0, kShowCrlfLength) == kShowCrlf
    && std::string_view(kLineEnd).substr(kShowCrlfLength) == "\r\n");
// A line just opened, after "(" and the widest number, "4294967295 ",
// has room for the widest tab.
static_assert(1 + 11 + 10 <= kLineWidth);

// A 1 among zeros: the block at kOneAt + kBlockSize - i has its 1 at i.
constexpr uint8_t kOneAt[2 * kBlockSize] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };

// The text of the next line number, as SetNumberText makes it, and its
// first block. The most common step is taken here: the last digit, below
// 9, goes up by one. The text is read and written as one block then: a
// block read over a byte just written would wait for that write to
// reach the cache.
inline Block NextLineNumber(PrintThreadState& t)
{
    const ULONG number = ++t.lineNumber;
    const int last = t.numberLength - 2;
    Block text;
    if (t.numberTextOf == number - 1 && number >= 2 && t.numberText[last] != '9') {
        Block one;
        memcpy(&one, kOneAt + kBlockSize - last, kBlockSize);
        memcpy(&text, t.numberText, kBlockSize);
        text += one;
        memcpy(t.numberText, &text, kBlockSize);
        t.numberTextOf = number;
    } else {
        SetNumberText(t);
        memcpy(&text, t.numberText, kBlockSize);
    }
    return text;
}

// In a region the column of the open line is kept in a variable of the
// caller's, given back to PrintThread around ConvertByte and at the end;
// the routines below put what the ones above would, and count the lines
// before the wide line, which is well above 0 here.

// As OpenLine.
inline void OpenLineAt(BodyState& body, char8_t*& out, int& column)
{
    PrintThreadState& t = PrintThread;
    body.linesBeforeWideLine--;
    *out = u8'(';
    column = 1;
    if (t.numberLines) {
        const Block text = NextLineNumber(t);
        memcpy(out + 1, &text, kBlockSize);
        out += t.numberLength;
        column += t.numberLength;
    }
    out++;
}

// As CloseLine.
inline void CloseLineAt(char8_t*& out, int& column)
{
    memcpy(out, kLineEnd, kBlockSize);
    out += kShowCrlfLength + 2;
    column = -1;
}

// As Advance.
inline void AdvanceAt(BodyState& body, char8_t*& out, int& column)
{
    if (column > 0 && column < kLineWidth) {
        column++;
    } else if (column < 0) {
        OpenLineAt(body, out, column);
    } else {
        CloseLineAt(out, column);
        body.linesBeforeWideLine--;
        *out++ = u8'(';
        column = 1;
    }
}

// As EndOfLine.
inline void EndOfLineAt(BodyState& body, char8_t*& out, int& column)
{
    if (column < 0)
        OpenLineAt(body, out, column);
    CloseLineAt(out, column);
}

// As OutTab when the blanks fit on the line, which they always do on a
// line that the tab opens; false for a tab that ConvertByte is to take.
inline bool TabAt(BodyState& body, char8_t*& out, int& column)
{
    int blanks;
    if (column < 0) {
        OpenLineAt(body, out, column);
        *out++ = u8' ';
        blanks = body.tabs.width - 1;
    } else if (column > 0 && column + body.tabs.spaces[column] <= kLineWidth) {
        blanks = body.tabs.spaces[column];
    } else {
        return false;
    }
    memcpy(out, kBlanks, kBlockSize);
    out += blanks;
    column += blanks;
    return true;
}

// ConvertByte at column; PrintThread.column then holds the column after
// it. Out of line, so that the callers' loops keep their variables in
// registers.
[[gnu::noinline]] char8_t* ConvertByteAt(BodyState& body, char8_t* out, int column, BYTE byte, bool formFeeds)
{
    PrintThread.column = static_cast<SHORT>(column);
    InPlaceOut piece(out);
    ConvertByte(body, piece, byte, formFeeds);
    return piece.To();
}

struct RegionPlace {
    const BYTE* from;
    char8_t* out;
};

// The windows of a region, from `from`, while the next one starts before
// stop and at or before lastWindow (so that it and its copies lie in the
// text), out is at or before lastOut (which leaves it kWindowRoom), and
// the lines before the wide line are at least kWindowLinesLeft. A turn
// takes the plain bytes before the next flagged one, as many as the open
// line has room for, and then, when they all went, the flagged one, or
// the next window. Returns where it stopped: at a window's start, or at
// 0x1A.
RegionPlace ConvertWindows(BodyState& body, const BYTE* from, char8_t* out, const BYTE* const stop,
    const BYTE* const lastWindow, char8_t* const lastOut, bool formFeeds)
{
    int column = PrintThread.column;
    while (from < stop && from <= lastWindow && out <= lastOut && body.linesBeforeWideLine >= kWindowLinesLeft) {
        // The last byte of the 64 is left to the next window, so that the
        // bits are never all clear.
        const BYTE* const window = from;
        uint64_t bits = WindowBits(window) | uint64_t { 1 } << (kWindowSize - 1);
        for (;;) {
            const BYTE* const flagged = window + __builtin_ctzll(bits);
            // The plain bytes, none when two flagged ones meet. On an
            // open line with room, Advance for the first only counts it,
            // as the rest are counted here.
            if ((column <= 0 || column >= kLineWidth) && from != flagged) {
                AdvanceAt(body, out, column);
                column--;
            }
            const size_t count
                = std::min(static_cast<size_t>(flagged - from), static_cast<size_t>(kLineWidth - column));
            memcpy(out, from, kWindowSize);
            out += count;
            from += count;
            column += static_cast<int>(count);
            if (from != flagged)
                continue;
            if (bits == uint64_t { 1 } << (kWindowSize - 1))
                break;
            bits &= bits - 1;
            const BYTE byte = *from;
            if (byte >= 0x20) {
                AdvanceAt(body, out, column);
                out[0] = u8'\\';
                out[1] = static_cast<char8_t>(byte);
                out += 2;
            } else if (byte == '\n') {
                // The next line starts a window of its own, unless it is
                // empty: most lines end in their window, and then no
                // window ends in a line.
                EndOfLineAt(body, out, column);
                if (*++from != '\n')
                    break;
                continue;
            } else if (byte == '\t' && TabAt(body, out, column)) {
            } else if (byte == 0x1A) {
                PrintThread.column = static_cast<SHORT>(column);
                return { from, out };
            } else if (kByteKinds[byte] == ByteKind::Plain) {
                AdvanceAt(body, out, column);
                *out++ = static_cast<char8_t>(byte);
            } else if (byte != '\r') {
                out = ConvertByteAt(body, out, column, byte, formFeeds);
                column = PrintThread.column;
            }
            from++;
        }
    }
    PrintThread.column = static_cast<SHORT>(column);
    return { from, out };
}

// Converts pieces from `from` up to end into the stream's buffer, which
// has room bytes free (at least kRunRoom): windows while they fit, then
// runs and single bytes. Returns where it stopped: at end, at 0x1A, at
// the region's end, or on the last page before kWidePageNumberLine is
// due, which goes through OutWrite: no piece here opens more than two
// lines, so none writes that line.
const BYTE* ConvertRegion(BodyState& body, const BYTE* from, const BYTE* const end, bool formFeeds, HSTREAM stream,
    size_t room)
{
    PrintThreadState& t = PrintThread;
    char8_t* const start = StreamReserve(stream, room);
    char8_t* out = start;
    const BYTE* const stop = static_cast<size_t>(end - from) > kRegionSize ? from + kRegionSize : end;
    if (static_cast<size_t>(end - from) >= kWindowReach && room >= kWindowRoom) {
        const RegionPlace place = ConvertWindows(body, from, out, stop, end - kWindowReach,
            start + (std::min(room, kRegionSize + kWindowRoom) - kWindowRoom), formFeeds);
        from = place.from;
        out = place.out;
    }

    // The rest, near the end of the text, a run or a byte at a time. Each
    // piece starts at or before last, and so has its room.
    char8_t* const last = start + (std::min(room, kRegionSize + kRunRoom) - kRunRoom);
    int column = t.column;
    while (from < stop && out <= last && body.linesBeforeWideLine >= kLinesPerPage) {
        const BYTE byte = *from;
        if (kByteKinds[byte] != ByteKind::Other) {
            AdvanceAt(body, out, column);
            column--;
            from = PutRun(from, end, out, column);
            // Most runs end the line.
            if (from != end && *from == '\n') {
                CloseLineAt(out, column);
                from++;
            }
            continue;
        }
        if (byte == 0x1A)
            break;
        if (byte == '\n') {
            EndOfLineAt(body, out, column);
        } else if (byte != '\r' && !(byte == '\t' && TabAt(body, out, column))) {
            out = ConvertByteAt(body, out, column, byte, formFeeds);
            column = t.column;
        }
        from++;
    }
    t.column = static_cast<SHORT>(column);
    StreamCommit(stream, static_cast<size_t>(out - start));
    JobProgress.bytesWritten.store(t.bytesBefore + StreamTell(stream), std::memory_order_relaxed);
    return from;
}

// Converts the text from `from` up to end straight into the stream's
// buffer, a region at a time, or a byte through ConvertByte where the
// buffer has no room for a region. Returns where it stopped: at end, at
// 0x1A, where the job is to stop, where the buffer has no room for the
// next byte (which then goes through OutWrite, which drains it), or on
// the last page before kWidePageNumberLine is due: that page goes
// through OutWrite, so that the rooms need not hold the line.
const BYTE* ConvertInPlace(BodyState& body, const BYTE* from, const BYTE* const end, bool formFeeds,
    const std::atomic<USHORT>& keepPrinting)
{
    PrintThreadState& t = PrintThread;
    const HSTREAM stream = t.outputStream;
    while (from != end && *from != 0x1A && keepPrinting.load(std::memory_order_relaxed)
        && body.linesBeforeWideLine >= kLinesPerPage) {
        const size_t room = StreamRoom(stream);
        if (room >= kRunRoom) {
            from = ConvertRegion(body, from, end, formFeeds, stream, room);
            continue;
        }
        char8_t* const out = StreamReserve(stream, kPieceRoom);
        if (!out)
            break;
        InPlaceOut piece(out);
        ConvertByte(body, piece, *from++, formFeeds);
        StreamCommit(stream, static_cast<size_t>(piece.To() - out));
        JobProgress.bytesWritten.store(t.bytesBefore + StreamTell(stream), std::memory_order_relaxed);
    }
    return from;
}

// Back to the Latin font for what follows, next, inside the open string;
// a line end closes the string, and the next one starts in Latin.
template <typename Out> void LatinFont(BodyState& body, Out& out, char32_t next)
{
    if (body.stringFont == kLatinFontByte)
        return;
    if (PrintThread.column > 0 && next != '\n') {
        static const char back[2] = { static_cast<char>(kFontEscape), static_cast<char>(kLatinFontByte) };
        out.Put(back, 2);
    }
    body.stringFont = kLatinFontByte;
}

// A character of a system font: one column or, for a wide one, two on
// one line, and its code after the escape to its font when the string is
// in another.
template <typename Out> void OutFallbackChar(BodyState& body, Out& out, const FallbackGlyph& glyph, bool wide)
{
    PrintThreadState& t = PrintThread;
    if (wide && t.column > 0 && t.column + 2 > kLineWidth) {
        StartContinuation(body, out);
        body.stringFont = kLatinFontByte;
    }
    if (!(t.column > 0 && t.column < kLineWidth))
        body.stringFont = kLatinFontByte;    // Advance opens a string
    Advance(body, out);
    if (wide)
        Advance(body, out);
    if (body.stringFont != glyph.font) {
        const char escape[2] = { static_cast<char>(kFontEscape), static_cast<char>(glyph.font) };
        out.Put(escape, 2);
        body.stringFont = glyph.font;
    }
    out.Put(reinterpret_cast<const char*>(&glyph.code), 1);
}

// How a character prints in the document being converted: 0 for the
// mark, else kHasGlyph with its code byte, its font's byte above it and
// kWideGlyph for two columns.
constexpr uint32_t kHasGlyph = 1u << 31;
constexpr uint32_t kWideGlyph = 1u << 16;
constexpr char32_t kGlyphTableSize = 0x10000;    // the Basic Multilingual Plane

uint32_t GlyphEntryOf(const DocumentCharset& charset, char32_t c)
{
    BYTE font, code;
    if (!CodeOf(charset, c, &font, &code))
        return 0;
    const bool wide = font != kLatinFontByte && IsWideCharacter(c);
    return kHasGlyph | (wide ? kWideGlyph : 0) | uint32_t { font } << 8 | code;
}

// The entries of the characters that have a glyph; the rest stay 0.
void FillGlyphTable(BodyState& body, const DocumentCharset& charset)
{
    body.glyphs.reset(static_cast<uint32_t*>(calloc(kGlyphTableSize, sizeof(uint32_t))));
    uint32_t* const table = body.glyphs.get();
    if (!table)
        throw std::bad_alloc();
    auto set = [&](char32_t c) {
        if (c < kGlyphTableSize && !table[c])
            table[c] = GlyphEntryOf(charset, c);
    };
    for (const LatinGlyph& row : kLatinGlyphs)
        set(row.character);
    for (const FallbackGlyph& glyph : charset.fallback.glyphs)
        set(glyph.character);
}

uint32_t GlyphEntry(const BodyState& body, const DocumentCharset& charset, char32_t c)
{
    return c < kGlyphTableSize ? body.glyphs[c] : GlyphEntryOf(charset, c);
}

// A run of characters of the Latin font, as its code bytes: ASCII, and
// characters with a code, which like ASCII take one byte and one column.
// The body converts them in place as it does the bytes of a document of
// the printer's own encoding.
//
// Puts the codes of the characters from text up to end that make such a
// run into body.latinCodes, at most kLatinRunMost; returns how many, and
// in *bytes how many bytes of text they took.
uint32_t LatinRun(BodyState& body, const DocumentCharset& charset, const BYTE* const text, const BYTE* const end,
    uint32_t* bytes)
{
    const bool latin1 = charset.encoding == TextEncoding::Latin1;
    const BYTE* in = text;
    BYTE* out = body.latinCodes;
    BYTE* const full = body.latinCodes + kLatinRunMost;
    while (out < full) {
        // ASCII a block at a time, stored whole and counted up to its
        // first other byte.
        if (end - in >= 16) {
            memcpy(out, in, 16);
            const unsigned n = std::min<unsigned>(FirstNonAscii16(in), static_cast<unsigned>(full - out));
            in += n;
            out += n;
            if (n == 16)
                continue;
        } else {
            while (in < end && out < full && *in < 0x80)
                *out++ = *in++;
        }
        if (in == end || out == full)
            break;
        char32_t c = *in;
        const unsigned n = latin1 ? 1 : DecodeUtf8(in, end, &c);
        if (n == 0)
            break;
        const uint32_t entry = GlyphEntry(body, charset, c);
        if (!entry || static_cast<BYTE>(entry >> 8) != kLatinFontByte)
            break;
        *out++ = static_cast<BYTE>(entry);
        in += n;
    }
    *bytes = static_cast<uint32_t>(in - text);
    return static_cast<uint32_t>(out - body.latinCodes);
}

// The bytes of text that the first codes of its run came from.
uint32_t LatinRunBytes(const DocumentCharset& charset, const BYTE* text, uint32_t codes)
{
    if (charset.encoding == TextEncoding::Latin1)
        return codes;
    const BYTE* p = text;
    for (uint32_t k = 0; k < codes; k++)
        p += *p < 0x80 ? 1 : *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : 4;
    return static_cast<uint32_t>(p - text);
}

// One character of a decoded text; false at 0x1A, which ends the text.
bool ConvertCharacter(BodyState& body, ChannelOut& out, const DocumentCharset& charset, char32_t c, bool formFeeds,
    ULONG* missing)
{
    if (c < 0x80) {
        LatinFont(body, out, c);
        if (c == 0x1A)
            return false;
        ConvertByte(body, out, static_cast<BYTE>(c), formFeeds);
        return true;
    }
    const uint32_t entry = GlyphEntry(body, charset, c);
    const BYTE font = static_cast<BYTE>(entry >> 8);
    if (entry && font != kLatinFontByte) {
        const FallbackGlyph glyph { c, font, static_cast<BYTE>(entry) };
        OutFallbackChar(body, out, glyph, entry & kWideGlyph);
        return true;
    }
    LatinFont(body, out, c);
    if (entry) {
        const char code = static_cast<char>(entry);
        OutChar(body, out, &code, 1);
        return true;
    }
    ++*missing;
    const char mark = kReplacementMark;
    if (c != kInvalidCharacter && IsWideCharacter(c)) {
        // Both columns on one line.
        if (PrintThread.column > 0 && PrintThread.column + 2 > kLineWidth)
            StartContinuation(body, out);
        OutChar(body, out, &mark, 1);
    }
    OutChar(body, out, &mark, 1);
    return true;
}

// After a character of a system font: the characters from p up to end
// of the same part that fit on the open line, their codes in one piece.
// Returns where it stopped.
const BYTE* PutFallbackRun(BodyState& body, ChannelOut& out, const DocumentCharset& charset, const BYTE* p,
    const BYTE* const end)
{
    const bool latin1 = charset.encoding == TextEncoding::Latin1;
    char codes[kLineWidth];
    USHORT n = 0;
    int column = PrintThread.column;
    while (p < end && *p >= 0x80) {
        char32_t c = *p;
        const unsigned length = latin1 ? 1 : DecodeUtf8(p, end, &c);
        if (length == 0)
            break;
        const uint32_t entry = GlyphEntry(body, charset, c);
        const int width = entry & kWideGlyph ? 2 : 1;
        if (!entry || static_cast<BYTE>(entry >> 8) != body.stringFont || column + width > kLineWidth)
            break;
        codes[n++] = static_cast<char>(entry);
        column += width;
        p += length;
    }
    if (n > 0) {
        out.Put(codes, n);
        PrintThread.column = static_cast<SHORT>(column);
    }
    return p;
}

// The text of a document with its own code bytes: runs of ASCII in place,
// as in a document of the printer's own encoding, the other characters one
// at a time through OutWrite, straight from what is read ahead when they
// are whole in it. Returns the characters that printed as the mark.
ULONG ConvertText(BodyState& body, const DocumentCharset& charset, bool formFeeds,
    const std::atomic<USHORT>& keepPrinting)
{
    PrintThreadState& t = PrintThread;
    ChannelOut channel;
    TextDecoder decoder(charset.encoding);
    const bool latin1 = charset.encoding == TextEncoding::Latin1;
    ULONG missing = 0;
    FillGlyphTable(body, charset);
    for (;;) {
        if (!keepPrinting.load(std::memory_order_relaxed))
            return missing;
        const BYTE* text = nullptr;
        const uint32_t count = decoder.Idle() ? DosReadAhead(t.inputFile, &text) : 0;
        uint32_t latinBytes = 0;
        const uint32_t latin = count > 0 ? LatinRun(body, charset, text, text + count, &latinBytes) : 0;
        if (latin > 0) {
            LatinFont(body, channel, text[0]);
            const BYTE* const codesAt = body.latinCodes;
            const BYTE* const stop = ConvertInPlace(body, codesAt, codesAt + latin, formFeeds, keepPrinting);
            if (stop != codesAt) {
                const uint32_t codes = static_cast<uint32_t>(stop - codesAt);
                DosReadSkip(t.inputFile, codes == latin ? latinBytes : LatinRunBytes(charset, text, codes));
                continue;
            }
        } else if (count > 0) {
            const BYTE* p = text;
            const BYTE* const end = text + count;
            while (p < end && *p >= 0x80) {
                char32_t c = *p;
                const unsigned n = latin1 ? 1 : DecodeUtf8(p, end, &c);
                if (n == 0)
                    break;
                ConvertCharacter(body, channel, charset, c, formFeeds, &missing);
                p += n;
                if (body.stringFont != kLatinFontByte)
                    p = PutFallbackRun(body, channel, charset, p, end);
            }
            if (p != text) {
                DosReadSkip(t.inputFile, static_cast<uint32_t>(p - text));
                continue;
            }
        }
        BYTE byte;
        USHORT got;
        if (USHORT rc = DosRead(t.inputFile, &byte, 1, &got)) {
            if (rc != ERROR_INTERRUPT)
                t.readError = rc;
            break;
        }
        if (got == 0)
            break;
        char32_t c;
        if (decoder.Feed(byte, &c) && !ConvertCharacter(body, channel, charset, c, formFeeds, &missing))
            return missing;
        if (decoder.TakePending(&c) && !ConvertCharacter(body, channel, charset, c, formFeeds, &missing))
            return missing;
    }
    char32_t c;
    if (decoder.Finish(&c))
        ConvertCharacter(body, channel, charset, c, formFeeds, &missing);
    return missing;
}

// The bytes of a document of the printer's own encoding, in place as far
// as they go.
void ConvertBytes(BodyState& body, bool formFeeds, const std::atomic<USHORT>& keepPrinting)
{
    PrintThreadState& t = PrintThread;
    const HFILE input = t.inputFile;
    ChannelOut channel;
    // A turn converts what has been read ahead, in place as far as it
    // goes, or else one byte through OutWrite. A stop is seen at the start
    // of every turn and of every region (ConvertInPlace).
    for (;;) {
        if (!keepPrinting.load(std::memory_order_relaxed))
            break;
        const BYTE* text = nullptr;
        const uint32_t count = DosReadAhead(input, &text);
        if (count > 0) {
            const BYTE* const stop = ConvertInPlace(body, text, text + count, formFeeds, keepPrinting);
            if (stop != text) {
                DosReadSkip(input, static_cast<uint32_t>(stop - text));
                continue;
            }
        }
        BYTE byte;
        if (count > 0) {
            byte = text[0];
            DosReadSkip(input, 1);
        } else {
            USHORT got;
            if (USHORT rc = DosRead(input, &byte, 1, &got)) {
                // A read that gave up because of the stop is no fault; the
                // document end below ends the job.
                if (rc != ERROR_INTERRUPT)
                    t.readError = rc;
                break;
            }
            if (got == 0)
                break;
        }
        if (byte == 0x1A)
            break;
        ConvertByte(body, channel, byte, formFeeds);
    }
}

} // namespace

USHORT TabSpaces()
{
    PrintThreadState& t = PrintThread;
    if (t.column > 0)
        return static_cast<USHORT>(t.tabWidth - t.column % t.tabWidth);
    return t.tabWidth;
}

ULONG ConvertBody(const DocumentCharset* charset)
{
    return ConvertBodyTurning(charset, TurnsBeforeWidePageNumber(*PrintThread.job));
}

ULONG ConvertBodyTurning(const DocumentCharset* charset, ULONG turns)
{
    PrintThreadState& t = PrintThread;
    const bool formFeeds = t.job->formFeeds == 1;
    const std::atomic<USHORT>& keepPrinting = t.job->keepPrinting;
    BodyState body;
    body.linesBeforeWideLine = LinesBeforeWideLineOf(turns);
    body.tabs.width = t.tabWidth;
    for (int column = 0; column <= kLineWidth; column++)
        body.tabs.spaces[column] = static_cast<uint8_t>(t.tabWidth - column % t.tabWidth);
    ULONG missing = 0;
    if (charset)
        missing = ConvertText(body, *charset, formFeeds, keepPrinting);
    else
        ConvertBytes(body, formFeeds, keepPrinting);
    ChannelOut channel;
    if (t.column >= 0)
        CloseLine(channel);
    OutWrite("lastpage", 8);
    OutNewline();
    OutWrite(&EndOfJobByte, 1);
    return missing;
}
