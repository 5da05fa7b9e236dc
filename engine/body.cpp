// The body of a document: ConvertBody, and the bytes of a document of the
// printer's own encoding, in place (region.cpp) as far as they go and
// else a byte at a time through the channel; a decoded text goes to
// decoded.cpp. The line rules are in lines.h.
#include "engine/body.h"

#include "engine/bodystate.h"
#include "engine/decoded.h"
#include "engine/lines.h"
#include "engine/output.h"
#include "engine/region.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "prolog/charset.h"
#include "prolog/pageturns.h"

namespace {

// For the turns before the one that needs the wide line: the lines of the
// pages before that turn, but the last one.
uint64_t LinesBeforeWideLineOf(ULONG turns)
{
    return turns == kNoWidePageNumber ? kNoWideLine : uint64_t { turns } * kLinesPerPage - 1;
}

// The bytes of a document of the printer's own encoding, in place as far
// as they go; with watch, up to the first byte beyond ASCII.
void ConvertBytes(BodyState& body, bool formFeeds, const std::atomic<USHORT>& keepPrinting, AsciiWatch* watch)
{
    PrintThreadState& t = PrintThread;
    const HFILE input = t.inputFile;
    ChannelOut channel;
    // A turn converts what has been read ahead, in place as far as it
    // goes, or else one byte through OutWrite. A stop is seen at the start
    // of every turn and of every region (ConvertInPlace). A run of Ctrl-Z
    // is held back until a byte after it is read, in this turn or, when
    // the run ends what was read ahead, in a later one: at the end of the
    // file it ends the text unprinted.
    //
    // A watch looks at each read-ahead once, when it is new: after the
    // read that fills it; consumed counts the bytes taken before it.
    uint64_t consumed = 0;
    bool fresh = true;
    for (;;) {
        if (!keepPrinting.load(std::memory_order_relaxed))
            break;
        const BYTE* text = nullptr;
        const uint32_t count = DosReadAhead(input, &text);
        if (watch && fresh && count > 0) {
            fresh = false;
            if (const BYTE* beyond = SkipAscii(text, text + count); beyond != text + count) {
                watch->stopped = true;
                watch->asciiBytes = consumed + static_cast<uint64_t>(beyond - text);
                break;
            }
        }
        if (count > 0 && text[0] == kEndOfTextByte) {
            uint32_t run = 1;
            while (run < count && text[run] == kEndOfTextByte)
                run++;
            body.heldCtrlZ += run;
            DosReadSkip(input, run);
            consumed += run;
            continue;
        }
        if (count > 0) {
            PutHeldCtrlZ(body, channel);
            const BYTE* const stop = ConvertInPlace(body, text, text + count, formFeeds, keepPrinting);
            if (stop != text) {
                DosReadSkip(input, static_cast<uint32_t>(stop - text));
                consumed += static_cast<uint64_t>(stop - text);
                continue;
            }
        }
        BYTE byte;
        if (count > 0) {
            byte = text[0];
            DosReadSkip(input, 1);
            consumed++;
        } else {
            if (!ReadInputByte(t, &byte))
                break;
            fresh = true;
            if (watch && byte >= 0x80) {
                watch->stopped = true;
                watch->asciiBytes = consumed;
                break;
            }
            consumed++;
            if (byte == kEndOfTextByte) {
                body.heldCtrlZ++;
                continue;
            }
            PutHeldCtrlZ(body, channel);
        }
        ConvertByte(body, channel, byte, formFeeds);
    }
}

} // namespace

TextMarks ConvertBody(const DocumentCharset* charset)
{
    return ConvertBodyTurning(charset, TurnsBeforeWidePageNumber(*PrintThread.job));
}

TextMarks ConvertAsciiBody(AsciiWatch* watch)
{
    return ConvertBodyTurning(nullptr, TurnsBeforeWidePageNumber(*PrintThread.job), watch);
}

TextMarks ConvertBodyTurning(const DocumentCharset* charset, ULONG turns, AsciiWatch* watch)
{
    PrintThreadState& t = PrintThread;
    const bool formFeeds = t.job->formFeeds == 1;
    const std::atomic<USHORT>& keepPrinting = t.job->keepPrinting;
    BodyState body;
    const JobCodes& codes = *t.job;
    body.sheetMarks = codes.dsc == 1;
    body.pagesPerSheet = PagesPerSheet(codes);
    body.linesBeforeMark = body.sheetMarks ? 0 : LinesBeforeWideLineOf(turns);
    if (body.sheetMarks && JobPages.count > 0)
        body.pages = &JobPages;
    body.tabs.width = t.tabWidth;
    for (int column = 0; column <= kLineWidth; column++)
        body.tabs.spaces[column] = static_cast<uint8_t>(TabSpacesAfter(column, t.tabWidth));
    TextMarks marks;
    if (charset)
        marks = ConvertText(body, *charset, formFeeds, keepPrinting);
    else
        ConvertBytes(body, formFeeds, keepPrinting, watch);
    ChannelOut channel;
    if (t.column >= 0)
        CloseLine(channel);
    if (body.sheetMarks) {
        // The last sheet's pages up to the last whose lines are taken.
        const uint64_t lines = uint64_t { kLinesPerPage } * body.pagesPerSheet;
        if (body.sheets > 0)
            marks.pages = (body.sheets - 1) * body.pagesPerSheet
                + (lines - body.linesBeforeMark + kLinesPerPage - 1) / kLinesPerPage;
        if (body.sheets > 0)
            OutWrite(kSheetEnd.data(), static_cast<USHORT>(kSheetEnd.size()));
        if (!body.printing)
            StreamKeepFrom(t.outputStream, StreamTell(t.outputStream), true);
        OutDscTrailer({ OutWrite, OutNewline }, body.printedSheets);
    } else {
        OutWrite("lastpage", 8);
        OutNewline();
    }
    if (t.endOfJob)
        OutWrite(&EndOfJobByte, 1);
    return marks;
}
