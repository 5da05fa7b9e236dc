#include "engine/body.h"

#include "engine/output.h"
#include "platform/errors.h"
#include "platform/files.h"

#include <array>

namespace {

constexpr char kShowCrlf[] = ") show crlf ";     // 12 bytes, blank before and after "show"
constexpr USHORT kShowCrlfLength = sizeof kShowCrlf - 1;

// lineNumber as "%2d ": at least two digits' width, then one blank.
USHORT FormatLineNumber(LONG number, char* text)
{
    char digits[12];
    int n = 0;
    unsigned long v = static_cast<unsigned long>(number);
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

// Opens an output line: "(" and, with line numbers, the next number.
void OpenLine()
{
    PrintThreadState& t = PrintThread;
    OutWrite("(", 1);
    t.column = 1;
    if (t.numberLines) {
        t.lineNumber++;
        USHORT length = FormatLineNumber(t.lineNumber, t.numberText);
        OutWrite(t.numberText, length);
        t.column = static_cast<SHORT>(t.column + length);
    }
}

void CloseLine()
{
    OutWrite(kShowCrlf, kShowCrlfLength);
    OutNewline();
    PrintThread.column = -1;
}

void EndOfLine()
{
    if (PrintThread.column < 0)
        OpenLine();
    CloseLine();
}

void FormFeed()
{
    if (PrintThread.column >= 0)
        CloseLine();
    OutWrite("feed", 4);
    OutNewline();
}

void StartContinuation()
{
    CloseLine();
    OutWrite("(", 1);
    PrintThread.column = 1;
}

inline void Advance()
{
    SHORT column = PrintThread.column;
    if (column > 0 && column < kLineWidth)
        PrintThread.column = static_cast<SHORT>(column + 1);
    else if (column < 0)
        OpenLine();
    else
        StartContinuation();
}

inline void OutChar(const char* bytes, USHORT count)
{
    Advance();
    OutWrite(bytes, count);
}

// A TAB's spaces go out in one piece when they fit on the open line;
// otherwise one by one, so that the line wraps where it must.
void OutTab()
{
    static const char spaces[] = "          ";     // the widest tab, 10
    USHORT n = TabSpaces();
    SHORT column = PrintThread.column;
    if (column > 0 && column + n <= kLineWidth) {
        PrintThread.column = static_cast<SHORT>(column + n);
        OutWrite(spaces, n);
        return;
    }
    for (; n > 0; n--)
        OutChar(" ", 1);
}

// One byte of the text, 0x1A aside, as a character or what it stands for.
void ConvertByte(BYTE byte, bool formFeeds)
{
    switch (byte) {
    case '\\':
        OutChar("\\\\", 2);
        break;
    case '(':
        OutChar("\\(", 2);
        break;
    case ')':
        OutChar("\\)", 2);
        break;
    case EndOfJobByte:
        OutChar("^", 1);
        OutChar("D", 1);
        break;
    case '\t':
        OutTab();
        break;
    case '\r':
        break;
    case '\n':
        EndOfLine();
        break;
    case '\f':
        if (formFeeds) {
            FormFeed();
            break;
        }
        [[fallthrough]];
    default:
        OutChar(reinterpret_cast<const char*>(&byte), 1);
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
    for (BYTE c : { EndOfJobByte, BYTE('\t'), BYTE('\r'), BYTE('\n'), BYTE('\f'), BYTE(0x1A) })
        kinds[c] = ByteKind::Other;
    return kinds;
}
constexpr std::array<ByteKind, 256> kByteKinds = MakeByteKinds();

// Puts out the characters from text up to end that go on the open line
// (1 to kLineWidth - 1 characters so far) before it is full and that need
// at most a backslash, straight into the stream's buffer, and counts them
// in column. Returns where it stopped: at end, at a byte of the other
// kind, where the line is full, or at text when the buffer has no room
// for the longest such run (the next byte then goes through OutWrite).
const BYTE* OutRun(const BYTE* text, const BYTE* end)
{
    PrintThreadState& t = PrintThread;
    const size_t room = static_cast<size_t>(kLineWidth - t.column);
    char8_t* const out = StreamReserve(t.outputStream, 2 * room);
    if (!out)
        return text;
    if (static_cast<size_t>(end - text) > room)
        end = text + room;
    char8_t* to = out;
    const BYTE* from = text;
    for (; from != end; from++) {
        const BYTE byte = *from;
        const ByteKind kind = kByteKinds[byte];
        if (kind == ByteKind::Other)
            break;
        if (kind == ByteKind::Escaped)
            *to++ = u8'\\';
        *to++ = static_cast<char8_t>(byte);
    }
    t.column = static_cast<SHORT>(t.column + (from - text));
    StreamCommit(t.outputStream, static_cast<size_t>(to - out));
    return from;
}

} // namespace

void OutAdvance()
{
    Advance();
}

USHORT TabSpaces()
{
    PrintThreadState& t = PrintThread;
    if (t.column > 0)
        return static_cast<USHORT>(t.tabWidth - t.column % t.tabWidth);
    return t.tabWidth;
}

void ConvertBody()
{
    PrintThreadState& t = PrintThread;
    const bool formFeeds = t.job->formFeeds == 1;
    const std::atomic<USHORT>& keepPrinting = t.job->keepPrinting;
    const HFILE input = t.inputFile;
    // A turn takes one piece of the text: a run of characters on the open
    // line, taken from the read-ahead buffer where it is, or else one byte.
    // A stop is seen at the start of every turn.
    for (;;) {
        if (!keepPrinting.load(std::memory_order_relaxed))
            break;
        const BYTE* text = nullptr;
        const uint32_t count = DosReadAhead(input, &text);
        if (count > 0 && t.column > 0 && t.column < kLineWidth && kByteKinds[text[0]] != ByteKind::Other) {
            const BYTE* stop = OutRun(text, text + count);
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
        ConvertByte(byte, formFeeds);
    }
    if (t.column >= 0)
        CloseLine();
    OutWrite("lastpage", 8);
    OutNewline();
    OutWrite(&EndOfJobByte, 1);
}
