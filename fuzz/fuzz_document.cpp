// The prolog of a document with fuzzed settings codes (each in its valid
// range), fuzzed watermark lines and a fuzzed path.
//
// Input: eleven bytes for layout, halftone, pageNumbers, dateStamp,
// fileNameHeader, binding, lineNumbers, border, watermark, formFeeds and
// copies (each taken modulo its number of codes), then up to four texts
// separated by NUL: the three watermark lines (at most 15 bytes each) and
// the path (at most 261 bytes, as the print thread's InputPath holds).
//
// The same settings are also written with plain texts of the same
// lengths ("x" for every byte). Checked: both runs have the same lines,
// and every line that holds no user text is the same byte for byte; a
// line with user text has the plain line's opening and closing pieces
// and a string that reads back as the user's text (a path perhaps
// shortened in the middle to fit beside the date stamp) and holds no raw byte
// below 0x20 nor 0x7F, with every escape one of \\ \( \) \ddd; outside
// the line ends there is no CR or LF at all.
#include "engine/printjob.h"
#include "fuzz/fuzzlib.h"
#include "platform/clock.h"
#include "prolog/prolog.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The codes the leading input bytes set, in input order, each with its
// number of values.
constexpr struct {
    USHORT JobCodes::*code;
    USHORT count;
} kInputCodes[] = {
    { &JobCodes::layout, 3 },
    { &JobCodes::halftone, 5 },
    { &JobCodes::pageNumbers, 2 },
    { &JobCodes::dateStamp, 2 },
    { &JobCodes::fileNameHeader, 2 },
    { &JobCodes::binding, 3 },
    { &JobCodes::lineNumbers, 2 },
    { &JobCodes::border, 3 },
    { &JobCodes::watermark, 6 },
    { &JobCodes::formFeeds, 2 },
    { &JobCodes::copies, 10 },
};
constexpr size_t kTextLimits[4]
    = { kWatermarkLineSize - 1, kWatermarkLineSize - 1, kWatermarkLineSize - 1, kPathSize - 1 };

// The closing pieces of the lines that carry a watermark line or the path.
constexpr std::string_view kUserTextEnds[] = { ") centerjustify          %", ") show" };

std::string gWritten;

USHORT Keep(const void* bytes, USHORT count)
{
    gWritten.append(static_cast<const char*>(bytes), count);
    return count;
}

void KeepNewline()
{
    gWritten += "\r\n";
}

std::string Prolog(const JobCodes& codes, const std::string (&texts)[4])
{
    char lines[kWatermarkLines][kWatermarkLineSize] = {};
    for (int i = 0; i < kWatermarkLines; i++)
        memcpy(lines[i], texts[i].data(), texts[i].size());
    gWritten.clear();
    const char* const pointers[kWatermarkLines] = { lines[0], lines[1], lines[2] };
    OutProlog({ Keep, KeepNewline }, { codes, texts[3].c_str(), pointers, nullptr });
    return gWritten;
}

std::vector<std::string_view> Lines(const std::string& out)
{
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i] == '\r')
            FUZZ_CHECK(i + 1 < out.size() && out[i + 1] == '\n', out.substr(i < 40 ? 0 : i - 40, 80));
        if (out[i] == '\n')
            FUZZ_CHECK(i > 0 && out[i - 1] == '\r', out.substr(i < 40 ? 0 : i - 40, 80));
    }
    FUZZ_CHECK(out.ends_with("\r\n"));
    std::vector<std::string_view> lines;
    std::string_view rest(out);
    while (!rest.empty()) {
        size_t end = rest.find("\r\n");
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    return lines;
}

int Octal(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// The bytes a PostScript string's inside stands for, under the escapes
// the prolog uses.
std::string ReadString(std::string_view inside, const std::string& line)
{
    std::string text;
    for (size_t i = 0; i < inside.size(); i++) {
        unsigned char c = static_cast<unsigned char>(inside[i]);
        FUZZ_CHECK(c >= 0x20 && c != 0x7F, line);
        FUZZ_CHECK(c != '(' && c != ')', line);
        if (c != '\\') {
            text += static_cast<char>(c);
            continue;
        }
        FUZZ_CHECK(i + 1 < inside.size(), line);
        char e = inside[++i];
        if (e == '\\' || e == '(' || e == ')') {
            text += e;
            continue;
        }
        FUZZ_CHECK(
            i + 2 < inside.size() && Octal(e) >= 0 && Octal(inside[i + 1]) >= 0 && Octal(inside[i + 2]) >= 0, line);
        text += static_cast<char>(Octal(e) << 6 | Octal(inside[i + 1]) << 3 | Octal(inside[i + 2]));
        i += 2;
    }
    return text;
}

// A path too wide for the header: a start of it, "...", and its last
// component whole; or, that component being too wide by itself, a start
// and an end of the file's own name around "...".
bool ShortenedFrom(const std::string& shown, const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) {
        const std::string last = "..." + path.substr(slash);
        if (shown.size() >= last.size() && shown.compare(shown.size() - last.size(), last.size(), last) == 0) {
            const size_t start = shown.size() - last.size();
            if (start <= slash && path.compare(0, start, shown, 0, start) == 0)
                return true;
        }
    }
    const std::string own = slash == std::string::npos ? path : path.substr(slash + 1);
    for (size_t dots = shown.find("..."); dots != std::string::npos; dots = shown.find("...", dots + 1)) {
        const size_t end = shown.size() - dots - 3;
        if (dots + end <= own.size() && own.compare(0, dots, shown, 0, dots) == 0
            && own.compare(own.size() - end, end, shown, dots + 3, end) == 0)
            return true;
    }
    return false;
}

struct Setup {
    Setup() { SetFixedClock(700000000); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    constexpr size_t kCodeBytes = std::size(kInputCodes);
    if (size < kCodeBytes)
        return 0;
    JobCodes codes {};
    for (size_t i = 0; i < kCodeBytes; i++)
        codes.*kInputCodes[i].code = static_cast<USHORT>(data[i] % kInputCodes[i].count);

    std::string texts[4], plain[4];
    std::string_view rest(reinterpret_cast<const char*>(data) + kCodeBytes, size - kCodeBytes);
    for (int i = 0; i < 4 && !rest.empty(); i++) {
        size_t end = rest.find('\0');
        texts[i] = rest.substr(0, std::min(end, kTextLimits[i]));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    for (int i = 0; i < 4; i++)
        plain[i].assign(texts[i].size(), 'x');
    // Which text a user-text line carries: the watermark lines in order,
    // each at its one or two places, then the path.
    std::vector<const std::string*> carried;
    if (codes.watermark != WATERMARK_NONE) {
        for (int i = 0; i < 3; i++) {
            carried.push_back(&texts[i]);
            if (codes.layout != LAYOUT_1UP)
                carried.push_back(&texts[i]);
        }
    }
    if (codes.fileNameHeader == 1)
        carried.push_back(&texts[3]);

    const std::string expected = Prolog(codes, plain);
    const std::string out = Prolog(codes, texts);
    std::vector<std::string_view> plainLines = Lines(expected);
    std::vector<std::string_view> lines = Lines(out);
    FUZZ_CHECK(lines.size() == plainLines.size());

    size_t next = 0;
    for (size_t k = 0; k < lines.size(); k++) {
        std::string_view p = plainLines[k], line = lines[k];
        const std::string shown(line);
        std::string_view end;
        for (std::string_view e : kUserTextEnds) {
            if (p.starts_with('(') && p.ends_with(e))
                end = e;
        }
        if (end.empty()) {
            FUZZ_CHECK(line == p, shown);
            for (unsigned char c : line)
                FUZZ_CHECK(c >= 0x20 && c < 0x7F, shown);
            continue;
        }
        FUZZ_CHECK(next < carried.size(), shown);
        FUZZ_CHECK(line.size() >= 1 + end.size() && line.front() == '(' && line.ends_with(end), shown);
        const std::string read = ReadString(line.substr(1, line.size() - 1 - end.size()), shown);
        const std::string& text = *carried[next++];
        FUZZ_CHECK(read == text || (&text == &texts[3] && ShortenedFrom(read, text)), shown);
    }
    FUZZ_CHECK(next == carried.size());
    return 0;
}
