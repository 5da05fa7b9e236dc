// The body conversion on arbitrary text. The first byte chooses the
// settings: bits 0-3 the tab index (taken modulo 9), bit 4 line numbers,
// bit 5 form feeds, and bits 6-7 the output buffer: 64 KiB, where windows
// of the text go in place; 4 KiB, which the text fills on the way, so that
// windows give way to runs, runs to single pieces and those to OutWrite
// wherever its end falls; 13 bytes, which takes every byte through
// OutWrite; or 200 bytes, which has room for single pieces only. The rest
// is the text. ConvertBody runs on this thread with the print thread's
// state set as PRINTIT sets it for a file, reading a real input file and
// writing a real output file.
//
// Checked: every line ends in CR LF; every body line is "feed" or
// "(" text ") show crlf " with "(", ")" and "\" escaped and at most 81
// characters (an escape pair counts one); 0x04 occurs once, as the last
// byte, after "lastpage" CR LF, and 0x03, 0x11, 0x13 and 0x14 not at all,
// nor 0x1A; the body is the same as with a 13-byte buffer, and the same
// with Ctrl-Z bytes added at the end of the text. With line numbers, when
// no line wraps, each body line is its number and the line without
// numbers: tab stops count from the first text column.
//
// With the 64 KiB buffer, the text is also printed as if with page
// numbers whose header shows 10000 after 1 to 3 turns (1 plus the tab
// index modulo 3: ConvertBodyTurning). That body must be the one without
// page numbers but for kWidePageNumberLine, which comes once, right ahead
// of the line or feed that makes that turn, when the text gets that far;
// the same again with a 13-byte buffer. Where that turn falls in each
// layout, after thousands of pages, is for the body's tests
// (WideNumberTest).
//
// And the text as a DSC document's body, whose layout is the input's
// size modulo 3 (1-Up, 2-Up, 4-Up), in place as the buffer chosen allows
// (64 KiB for the 13-byte one) and a byte at a time: the same both ways.
// Its marks end a sheet, name the next one with consecutive ordinals and
// the labels of its page numbers, and begin it at its first page; one
// goes ahead of the first line or feed, and another only where the sheet
// before is full, or where a feed may have filled it, which then writes
// no feed line. No sheet holds more lines than its pages, nor a feed
// that leaves it no room. Without its marks and feeds, the body's lines
// are those of the older form's body, its feeds also taken out; the
// trailer counts the sheets, and no end-of-job byte follows it.
#include "engine/body.h"
#include "engine/output.h"
#include "fuzz/fuzzlib.h"
#include "platform/files.h"
#include "prolog/pageturns.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kShowCrlf = ") show crlf ";
constexpr std::string_view kEnd = "lastpage\r\n\x04";

void CheckTextLine(std::string_view line)
{
    const std::string text(line);
    FUZZ_CHECK(line.size() >= 1 + kShowCrlf.size() && line.front() == '(' && line.ends_with(kShowCrlf), text);
    std::string_view inside = line.substr(1, line.size() - 1 - kShowCrlf.size());
    size_t characters = 0;
    for (size_t i = 0; i < inside.size(); i++, characters++) {
        char c = inside[i];
        FUZZ_CHECK(c != '(' && c != ')', text);
        if (c == '\\') {
            FUZZ_CHECK(i + 1 < inside.size(), text);
            char escaped = inside[++i];
            FUZZ_CHECK(escaped == '\\' || escaped == '(' || escaped == ')', text);
        }
    }
    FUZZ_CHECK(characters <= static_cast<size_t>(kLineWidth), text);
}

void CheckBody(const std::string& out)
{
    FUZZ_CHECK(out.ends_with(kEnd), out.substr(out.size() < 40 ? 0 : out.size() - 40));
    FUZZ_CHECK(out.find(static_cast<char>(EndOfJobByte)) == out.size() - 1);
    FUZZ_CHECK(out.find_first_of("\x03\x11\x13\x14\x1A") == std::string::npos);
    // CR and LF only as a pair, at the end of a line.
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i] == '\r')
            FUZZ_CHECK(i + 1 < out.size() && out[i + 1] == '\n');
        if (out[i] == '\n')
            FUZZ_CHECK(i > 0 && out[i - 1] == '\r');
    }
    std::string_view rest(out.data(), out.size() - kEnd.size());
    while (!rest.empty()) {
        size_t end = rest.find("\r\n");
        FUZZ_CHECK(end != std::string_view::npos);
        std::string_view line = rest.substr(0, end);
        if (line != "feed" && line != kWidePageNumberLine)
            CheckTextLine(line);
        rest.remove_prefix(end + 2);
    }
}

// The next line of a body, taken off its front.
std::string_view TakeLine(std::string_view& body)
{
    const size_t end = std::min(body.find("\r\n"), body.size());
    const std::string_view line = body.substr(0, end);
    body.remove_prefix(std::min(body.size(), end + 2));
    return line;
}

// numbered against plain, the same text printed with page numbers and
// without, where turns pages turn before the one that needs wide numbers.
void CheckWideNumberLine(std::string_view numbered, std::string_view plain, ULONG turns)
{
    ULONG turned = 0;
    ULONG onPage = 0;
    bool written = false;
    while (!numbered.starts_with(kEnd)) {
        const std::string_view line = TakeLine(numbered);
        if (line == kWidePageNumberLine) {
            FUZZ_CHECK(!written);
            const bool feed = numbered.starts_with("feed\r\n");
            FUZZ_CHECK(turned + 1 == turns && (feed || (numbered.starts_with('(') && onPage + 1 == kLinesPerPage)),
                std::string(numbered.substr(0, 40)));
            written = true;
            continue;
        }
        FUZZ_CHECK(line == TakeLine(plain), std::string(line));
        if (line == "feed" || ++onPage == kLinesPerPage) {
            onPage = 0;
            turned++;
        }
    }
    FUZZ_CHECK(numbered == plain);
    FUZZ_CHECK(written == (turned >= turns));
}

std::string Convert(const std::string& input, size_t buffer, std::optional<ULONG> turns = std::nullopt)
{
    return ConvertFile(input, buffer, nullptr, turns);
}

// numbered against plain, the same text with line numbers and without:
// when no plain line is long enough to wrap after a number, each
// numbered line is "(", its number as "%2u ", and the plain line's text.
void CheckNumberedLinesLineUp(std::string_view numbered, std::string_view plain)
{
    constexpr size_t kWidestShort = 1 + 70 + kShowCrlf.size(); // "(", at most 70 characters
    unsigned number = 0;
    while (!plain.starts_with(kEnd)) {
        const std::string_view line = TakeLine(plain);
        if (line.size() > kWidestShort)
            return;
        const std::string_view got = TakeLine(numbered);
        if (line == "feed") {
            FUZZ_CHECK(got == line);
            continue;
        }
        char want[16];
        snprintf(want, sizeof want, "(%2u ", ++number);
        FUZZ_CHECK(got == std::string(want) + std::string(line.substr(1)), std::string(got));
    }
}

// The lines of body up to end, which starts a line of it.
std::vector<std::string_view> BodyLines(std::string_view body, std::string_view end)
{
    std::vector<std::string_view> lines;
    while (!body.empty() && !body.starts_with(end))
        lines.push_back(TakeLine(body));
    FUZZ_CHECK(body == end, std::string(body.substr(0, 80)));
    return lines;
}

// The label of sheet's %%Page: line, the first sheet being 1: its page
// numbers, as the header shows them.
std::string SheetLabel(uint64_t sheet, uint64_t pagesPerSheet)
{
    const uint64_t first = (sheet - 1) * pagesPerSheet + 1;
    std::string label = std::to_string(first);
    if (pagesPerSheet > 1)
        label += "-" + std::to_string(first + pagesPerSheet - 1);
    return label;
}

// dsc, a DSC document's body of pagesPerSheet pages a sheet, against
// plain, the older form's body of the same text.
void CheckDscBody(std::string_view dsc, std::string_view plain, uint64_t pagesPerSheet, bool formFeeds)
{
    const uint64_t room = uint64_t { kLinesPerPage } * pagesPerSheet;
    // The trailer is the last lines, after the last sheet's end when one
    // was begun.
    const size_t trailerAt = dsc.rfind("%%Trailer\r\n");
    FUZZ_CHECK(trailerAt != std::string_view::npos, std::string(dsc.substr(dsc.size() < 80 ? 0 : dsc.size() - 80)));
    const std::string_view trailer = dsc.substr(trailerAt);
    std::string_view sheets = dsc.substr(0, trailerAt);
    std::vector<std::string_view> lines;
    uint64_t sheet = 0;
    uint64_t used = 0; // lines of the sheet, a feed's rest of its page counted
    while (!sheets.empty()) {
        const std::string_view line = TakeLine(sheets);
        if (line == "KarvoPageEnd") {
            // The last sheet's end is followed by the trailer; any other
            // by the next sheet's name, when the sheet is full, or where
            // a feed may have filled it.
            FUZZ_CHECK(sheet > 0);
            if (sheets.empty())
                break;
            FUZZ_CHECK(used == room || (formFeeds && used + kLinesPerPage >= room), std::to_string(used));
        }
        if (line == "KarvoPageEnd" || line.starts_with("%%Page: ")) {
            const std::string_view name = line == "KarvoPageEnd" ? TakeLine(sheets) : line;
            FUZZ_CHECK(line != name || sheet == 0, std::string(line));
            sheet++;
            const std::string first = std::to_string((sheet - 1) * pagesPerSheet + 1);
            FUZZ_CHECK(
                name == "%%Page: " + SheetLabel(sheet, pagesPerSheet) + " " + std::to_string(sheet), std::string(name));
            FUZZ_CHECK(TakeLine(sheets) == first + " KarvoPage", first);
            // A sheet is begun for a line or a feed, never for nothing; a
            // feed on a 1-Up sheet just begun fills it, and so writes none.
            FUZZ_CHECK(sheets.starts_with('(') || sheets.starts_with("feed\r\n") || (formFeeds && pagesPerSheet == 1),
                std::string(sheets.substr(0, 40)));
            used = 0;
            continue;
        }
        FUZZ_CHECK(sheet > 0, std::string(line));
        if (line == "feed") {
            FUZZ_CHECK(formFeeds);
            used += used % kLinesPerPage ? kLinesPerPage - used % kLinesPerPage : kLinesPerPage;
            FUZZ_CHECK(used < room, "a feed line where the sheet's end is the next mark's");
            continue;
        }
        FUZZ_CHECK(++used <= room, "more lines than the sheet holds");
        lines.push_back(line);
    }
    FUZZ_CHECK(trailer == "%%Trailer\r\nKarvoSave restore\r\n%%Pages: " + std::to_string(sheet) + "\r\n%%EOF\r\n",
        std::string(trailer));
    FUZZ_CHECK(sheet == 0 || dsc.substr(0, trailerAt).ends_with("KarvoPageEnd\r\n"));

    std::vector<std::string_view> want;
    for (const std::string_view line : BodyLines(plain, kEnd)) {
        if (line != "feed")
            want.push_back(line);
    }
    FUZZ_CHECK(
        lines == want, std::to_string(lines.size()) + " lines, " + std::to_string(want.size()) + " without marks");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const BYTE choice = data[0];
    PrintJob.tabIndex = static_cast<USHORT>((choice & 0x0F) % 9);
    PrintJob.lineNumbers = (choice >> 4) & 1;
    PrintJob.formFeeds = (choice >> 5) & 1;
    PrintJob.pageNumbers = 0;
    PrintJob.layout = LAYOUT_1UP;
    PrintJob.dsc = 0;
    static const size_t kBufferSizes[4] = { 65536, 4096, 13, 200 };

    const std::string input = ScratchFolder() + "/in.txt";
    WriteBytes(input, data + 1, size - 1);

    const std::string out = Convert(input, kBufferSizes[choice >> 6]);
    CheckBody(out);
    // A 13-byte buffer never has room for a piece written in place, so
    // every byte goes through OutWrite: the same body either way.
    if (kBufferSizes[choice >> 6] != 13)
        FUZZ_CHECK(Convert(input, 13) == out, out.substr(0, 200));

    const std::string endsInCtrlZ = ScratchFolder() + "/in-ctrl-z.txt";
    std::string withCtrlZ(reinterpret_cast<const char*>(data + 1), size - 1);
    withCtrlZ += "\x1A\x1A";
    WriteBytes(endsInCtrlZ, withCtrlZ.data(), withCtrlZ.size());
    FUZZ_CHECK(Convert(endsInCtrlZ, kBufferSizes[choice >> 6]) == out, out.substr(0, 200));

    if (PrintJob.lineNumbers) {
        PrintJob.lineNumbers = 0;
        const std::string plain = Convert(input, kBufferSizes[choice >> 6]);
        PrintJob.lineNumbers = 1;
        CheckNumberedLinesLineUp(out, plain);
    }

    if (kBufferSizes[choice >> 6] == 65536) {
        const ULONG turns = 1u + PrintJob.tabIndex % 3u;
        const std::string numbered = Convert(input, 65536, turns);
        CheckBody(numbered);
        FUZZ_CHECK(Convert(input, 13, turns) == numbered);
        CheckWideNumberLine(numbered, out, turns);
    }

    PrintJob.dsc = 1;
    PrintJob.layout = static_cast<USHORT>(size % 3);
    const size_t inPlace = kBufferSizes[choice >> 6] == 13 ? 65536 : kBufferSizes[choice >> 6];
    const std::string dsc = Convert(input, inPlace);
    FUZZ_CHECK(Convert(input, 13) == dsc, dsc.substr(0, 200));
    CheckDscBody(dsc, out, PagesPerSheet(PrintJob), PrintJob.formFeeds == 1);
    PrintJob.dsc = 0;
    PrintJob.layout = LAYOUT_1UP;
    return 0;
}
