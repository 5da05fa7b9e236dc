#include "engine/body.h"

#include "engine/output.h"
#include "platform/errors.h"
#include "platform/files.h"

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
    for (;;) {
        if (!keepPrinting.load(std::memory_order_relaxed))
            break;
        BYTE byte;
        USHORT got;
        if (USHORT rc = DosRead(input, &byte, 1, &got)) {
            // A read that gave up because of the stop is no fault; the
            // document end below ends the job.
            if (rc != ERROR_INTERRUPT)
                t.readError = rc;
            break;
        }
        if (got == 0 || byte == 0x1A)
            break;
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
    if (t.column >= 0)
        CloseLine();
    OutWrite("lastpage", 8);
    OutNewline();
    OutWrite(&EndOfJobByte, 1);
}
