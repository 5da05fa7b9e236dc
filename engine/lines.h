// Shared inside the body conversion only: the rules that make output
// lines of the text, each in two forms side by side.
//
// The first form is a template over where the bytes go: ChannelOut,
// through OutWrite, which looks at the stop flag and drains the stream
// when a write fills it; or InPlaceOut, into room of the stream's buffer
// that the caller reserved. It keeps the column in PrintThread.column.
//
// The second, named ...At, is for the loops of a region (region.cpp),
// which write into reserved room and keep the column in a variable of
// their own, so that it stays in a register; it stores whole blocks where
// that is quicker, and what lies past the bytes it counts is overwritten
// by the next piece or lies past what is committed.
//
// The invariant of each pair: from the same column (-1 when no line is
// open) and the same line state, both write the same bytes and leave the
// same column, the same line number and its text in PrintThread, and the
// same count of lines before the mark, sheets, start of the text on the
// line and Ctrl-Z bytes held back. The At forms write a DSC document's
// sheet marks as the first forms do; in other documents they are used
// only where the wide line is not due within a page (linesBeforeMark of
// at least kLinesPerPage): they count the lines down but never write it.
#pragma once

#include "engine/bodystate.h"
#include "engine/output.h"
#include "engine/textbytes.h"
#include "prolog/pageturns.h"

#include <bit>
#include <cstring>
#include <string_view>

constexpr char kShowCrlf[] = ") show crlf "; // 12 bytes, blank before and after "show"
constexpr USHORT kShowCrlfLength = sizeof kShowCrlf - 1;

// Where the body's bytes go. The first forms below are written once for
// both: ChannelOut is OutWrite and OutNewline, so every piece looks at
// the stop flag and the stream drains its buffer when a write fills it.
struct ChannelOut {
    void Put(const char* bytes, USHORT count) { OutWrite(bytes, count); }
    void Newline() { OutNewline(); }
    // Where the next byte goes in the stream's count.
    uint64_t Offset() const { return StreamTell(PrintThread.outputStream); }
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
    uint64_t Offset() const { return StreamOffsetOf(PrintThread.outputStream, to_); }

    // Where the next byte goes.
    char8_t*& To() { return to_; }

private:
    char8_t* to_;
};

// The region path reads and stores 16 bytes at a time, as a vector of the
// compiler's.
constexpr size_t kBlockSize = 16;
typedef uint8_t Block __attribute__((vector_size(kBlockSize)));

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
// Nines after zeros: the block at kNinesFrom + kBlockSize - i has its
// first 9 at i.
constexpr uint8_t kNinesFrom[2 * kBlockSize]
    = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9 };

// A bit for each byte of a block of comparisons, bit i for byte i: set
// where the byte is all ones.
inline unsigned BitsOf(Block compared)
{
#if defined(__SSE2__)
    // Each byte is 0xFF or 0: their top bits.
    typedef char Bytes __attribute__((vector_size(kBlockSize)));
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(std::bit_cast<Bytes>(compared)));
#else
    unsigned bits = 0;
    for (unsigned i = 0; i < kBlockSize; i++)
        bits |= static_cast<unsigned>(compared[i] & 1) << i;
    return bits;
#endif
}

// The block of the kBlockSize bytes at `at`.
inline Block BlockAt(const uint8_t* at)
{
    Block block;
    memcpy(&block, at, kBlockSize);
    return block;
}

// lineNumber as "%2d ": at least two digits' width, then one blank.
inline USHORT FormatLineNumber(ULONG number, char* text)
{
    char digits[10]; // 4294967295 at most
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
inline void SetNumberText(PrintThreadState& t)
{
    char* const text = t.numberText;
    if (t.lineNumber < 2 || t.numberTextOf != t.lineNumber - 1) {
        t.numberLength = FormatLineNumber(t.lineNumber, text);
        t.numberTextOf = t.lineNumber;
        return;
    }
    int i = t.numberLength - 2; // the last digit, before the blank
    while (i >= 0 && text[i] == '9')
        text[i--] = '0';
    if (i < 0) {
        // All nines: one digit more.
        memmove(text + 1, text, t.numberLength);
        text[0] = '1';
        t.numberLength++;
    } else if (text[i] == ' ') {
        text[i] = '1'; // " 9 " to "10 "
    } else {
        text[i]++;
    }
    t.numberTextOf = t.lineNumber;
}

// The text of the next line number, as SetNumberText makes it, and its
// first block. The steps of the count are taken here, in the block: most
// often the last digit, below 9, goes up by one; else the last digit that
// is not 9 does and the 9s after it become 0s. SetNumberText takes the
// rest (a first number, one after a jump, and one with a digit more). The
// text is read and written as one block: a block read over bytes just
// written one by one would wait for them to reach the cache. The most
// common step is kept short, as each line's number waits for the one
// before.
inline Block NextLineNumber(PrintThreadState& t)
{
    const ULONG number = ++t.lineNumber;
    if (t.numberTextOf == number - 1 && number >= 2) {
        const int last = t.numberLength - 2;
        Block text = BlockAt(reinterpret_cast<const uint8_t*>(t.numberText));
        int digit = last;
        if (t.numberText[last] == '9') {
            // The bytes up to the last digit that are not 9: the number's
            // digits, and the blank before one digit alone.
            const unsigned up = BitsOf(text != '9') & ((2u << last) - 1);
            digit = up != 0 ? 31 - std::countl_zero(up) : -1;
            if (digit >= 0 && text[digit] != ' ')
                text -= BlockAt(kNinesFrom + kBlockSize - (digit + 1)) - BlockAt(kNinesFrom + kBlockSize - (last + 1));
            else
                digit = -1;
        }
        if (digit >= 0) {
            text += BlockAt(kOneAt + kBlockSize - digit);
            memcpy(t.numberText, &text, kBlockSize);
            t.numberTextOf = number;
            return text;
        }
    }
    SetNumberText(t);
    return BlockAt(reinterpret_cast<const uint8_t*>(t.numberText));
}

template <typename Out> void PutWideLine(BodyState& body, Out& out)
{
    out.Put(kWidePageNumberLine.data(), kWidePageNumberLine.size());
    out.Newline();
    body.linesBeforeMark = kNoWideLine;
}

// The turn to the next sheet of a DSC document, whose mark goes to `to`,
// the stream's byte at offset; it leaves the sheet room for a sheet's
// lines. A sheet of no page asked for is left out of the stream, from the
// end of the mark's first line (the end of the sheet before) to the same
// place in the next mark.
inline size_t FormatNextSheet(BodyState& body, char* to, uint64_t offset)
{
    body.linesBeforeMark = uint64_t { kLinesPerPage } * body.pagesPerSheet;
    const uint64_t sheet = ++body.sheets;
    if (body.pages) {
        const uint64_t first = (sheet - 1) * body.pagesPerSheet + 1;
        const bool print = PagesWanted(*body.pages, first, first + body.pagesPerSheet - 1);
        if (print != body.printing) {
            StreamKeepFrom(PrintThread.outputStream, offset + (sheet > 1 ? kSheetEnd.size() : 0), print);
            body.printing = print;
        }
    }
    body.printedSheets += body.printing;
    return FormatSheetMark(to, sheet, body.printedSheets, body.pagesPerSheet);
}

template <typename Out> void PutSheetMark(BodyState& body, Out& out)
{
    char mark[kSheetMarkRoom];
    out.Put(mark, static_cast<USHORT>(FormatNextSheet(body, mark, out.Offset())));
}

template <typename Out> void PutMark(BodyState& body, Out& out)
{
    if (body.sheetMarks)
        PutSheetMark(body, out);
    else
        PutWideLine(body, out);
}

// The sheet mark where a line is opened in place; the wide line is never
// due there (see above).
[[gnu::noinline]] inline void PutSheetMarkAt(BodyState& body, char8_t*& out)
{
    out += FormatNextSheet(body, reinterpret_cast<char*>(out), StreamOffsetOf(PrintThread.outputStream, out));
}

// Counts one more line opened in place.
inline void CountLineAt(BodyState& body, char8_t*& out)
{
    if (body.linesBeforeMark == 0) [[unlikely]]
        PutSheetMarkAt(body, out);
    body.linesBeforeMark--;
}

// "(" and the count of one more line on the page.
template <typename Out> void PutLineStart(BodyState& body, Out& out)
{
    if (body.linesBeforeMark == 0)
        PutMark(body, out);
    body.linesBeforeMark--;
    out.Put("(", 1);
}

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
        body.textStart = t.numberLength;
    }
}

// As OpenLine.
inline void OpenLineAt(BodyState& body, char8_t*& out, int& column)
{
    PrintThreadState& t = PrintThread;
    CountLineAt(body, out);
    *out = u8'(';
    column = 1;
    if (t.numberLines) {
        const Block text = NextLineNumber(t);
        memcpy(out + 1, &text, kBlockSize);
        out += t.numberLength;
        column += t.numberLength;
        body.textStart = t.numberLength;
    }
    out++;
}

template <typename Out> void CloseLine(Out& out)
{
    out.Put(kShowCrlf, kShowCrlfLength);
    out.Newline();
    PrintThread.column = -1;
}

// As CloseLine.
inline void CloseLineAt(char8_t*& out, int& column)
{
    memcpy(out, kLineEnd, kBlockSize);
    out += kShowCrlfLength + 2;
    column = -1;
}

template <typename Out> void StartContinuation(BodyState& body, Out& out)
{
    CloseLine(out);
    PutLineStart(body, out);
    PrintThread.column = 1;
    body.textStart = 0;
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

// As StartContinuation.
inline void StartContinuationAt(BodyState& body, char8_t*& out, int& column)
{
    CloseLineAt(out, column);
    CountLineAt(body, out);
    *out++ = u8'(';
    column = 1;
    body.textStart = 0;
}

// As Advance.
inline void AdvanceAt(BodyState& body, char8_t*& out, int& column)
{
    if (column > 0 && column < kLineWidth)
        column++;
    else if (column < 0)
        OpenLineAt(body, out, column);
    else
        StartContinuationAt(body, out, column);
}

template <typename Out> void EndOfLine(BodyState& body, Out& out)
{
    if (PrintThread.column < 0)
        OpenLine(body, out);
    CloseLine(out);
}

// As EndOfLine.
inline void EndOfLineAt(BodyState& body, char8_t*& out, int& column)
{
    if (column < 0)
        OpenLineAt(body, out, column);
    CloseLineAt(out, column);
}

template <typename Out> void OutChar(BodyState& body, Out& out, const char* bytes, USHORT count)
{
    Advance(body, out);
    out.Put(bytes, count);
}

// The spaces a TAB expands to after characters of text on a line, 1 to
// tabWidth: to the next multiple of tabWidth.
constexpr USHORT TabSpacesAfter(int characters, USHORT tabWidth)
{
    return static_cast<USHORT>(tabWidth - characters % tabWidth);
}

// The spaces a TAB expands to at column (-1 when no line is open): tab
// stops count from the start of the line's text, so that a numbered line
// lines up as it does without its number, and a continuation line from
// its own start.
inline USHORT TabSpacesAt(const BodyState& body, int column, USHORT tabWidth)
{
    return column > 0 ? TabSpacesAfter(column - body.textStart, tabWidth) : tabWidth;
}

// A TAB's spaces go out in one piece when they fit on the open line;
// otherwise one by one, so that the line wraps where it must. When no line
// is open, the first of them opens one, and the rest always fit.
template <typename Out> void OutTab(BodyState& body, Out& out)
{
    static const char spaces[] = "          "; // the widest tab, 10
    USHORT n = TabSpacesAt(body, PrintThread.column, PrintThread.tabWidth);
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

// As OutTab when the blanks fit on the line, which they always do on a
// line that the tab opens; false for a tab that ConvertByte is to take.
// body.tabs holds TabSpacesAfter of each count of text characters.
inline bool TabAt(BodyState& body, char8_t*& out, int& column)
{
    int blanks;
    if (column < 0) {
        OpenLineAt(body, out, column);
        *out++ = u8' ';
        blanks = body.tabs.width - 1;
    } else if (column > 0 && column + body.tabs.spaces[column - body.textStart] <= kLineWidth) {
        blanks = body.tabs.spaces[column - body.textStart];
    } else {
        return false;
    }
    memcpy(out, kBlanks, kBlockSize);
    out += blanks;
    column += blanks;
    return true;
}

template <typename Out> void FormFeed(BodyState& body, Out& out)
{
    if (PrintThread.column >= 0)
        CloseLine(out);
    if (body.sheetMarks) {
        if (body.linesBeforeMark == 0)
            PutSheetMark(body, out);
        const uint64_t rest = body.linesBeforeMark % kLinesPerPage;
        body.linesBeforeMark -= rest ? rest : kLinesPerPage;
        // The feed that fills the sheet leaves its end to the next mark.
        if (body.linesBeforeMark == 0)
            return;
        out.Put("feed", 4);
        out.Newline();
        return;
    }
    if (body.linesBeforeMark < kLinesPerPage)
        PutWideLine(body, out);
    else
        body.linesBeforeMark -= body.linesBeforeMark % kLinesPerPage + 1;
    out.Put("feed", 4);
    out.Newline();
}

// The bytes below this one are the control bytes.
constexpr BYTE kFirstNonControlByte = 0x20;

// A control byte's letter after the caret: ^C for 0x03.
constexpr BYTE kCaretLetterOffset = '@';

// Room for what ConvertByte puts out for any one byte. The most is 26
// bytes: a line end with no line open and an 11-byte number, "(", the
// number, ") show crlf " and CR LF; a tab with a continuation among its
// blanks takes 25. Each may open a sheet of a DSC document first, and a
// byte opens one sheet at most: a sheet holds more lines than any byte
// opens.
constexpr size_t kPieceRoom = 48 + kSheetMarkRoom;

// One byte of the text as a character or what it stands for. The bytes
// that a serial channel takes as commands, and a Ctrl-Z that its caller
// found something after, print as a caret and their letter, two
// characters.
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
    case kStatusByte:
    case kEndOfTextByte: {
        const char letter = static_cast<char>(byte + kCaretLetterOffset);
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

// The Ctrl-Z bytes held back (body.heldCtrlZ), once a byte after them
// shows that they do not end the text.
template <typename Out> void PutHeldCtrlZ(BodyState& body, Out& out)
{
    for (; body.heldCtrlZ > 0; body.heldCtrlZ--)
        ConvertByte(body, out, kEndOfTextByte, false);
}
