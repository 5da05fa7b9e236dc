// The prolog of a document with fuzzed settings codes (each in its valid
// range), fuzzed watermark lines and a fuzzed InputPath.
//
// Input: eleven bytes for layout, halftone, pageNumbers, dateStamp,
// fileNameHeader, binding, lineNumbers, border, watermark, formFeeds and
// copies (each taken modulo its number of codes), then up to four texts
// separated by NUL: the three watermark lines (at most 15 bytes each) and
// the path (at most 261 bytes).
//
// The same settings are also written with plain texts of the same
// lengths ("x" for every byte). Checked: both runs have the same lines,
// and every line that holds no user text is the same byte for byte; a
// line with user text has the plain line's opening and closing pieces
// and a string that reads back as the user's text and holds no raw byte
// below 0x20 nor 0x7F, with every escape one of \\ \( \) \ddd; outside
// the line ends there is no CR or LF at all.
#include "engine/output.h"
#include "fuzz/fuzzlib.h"
#include "platform/clock.h"
#include "prolog/prolog.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

struct Codes {
    USHORT layout, halftone, pageNumbers, dateStamp, fileNameHeader, binding, lineNumbers, border, watermark,
        formFeeds, copies;
};
constexpr USHORT kCodeCounts[11] = { 3, 5, 2, 2, 2, 3, 2, 3, 6, 2, 10 };
constexpr size_t kTextLimits[4] = { kWatermarkLineSize - 1, kWatermarkLineSize - 1, kWatermarkLineSize - 1,
    kPathSize - 1 };

// The closing pieces of the lines that carry a watermark line or the path.
constexpr std::string_view kUserTextEnds[] = { ") centerjustify          %", ") show" };

std::string Prolog(const Codes& c, const std::string (&texts)[4])
{
    for (int i = 0; i < 3; i++) {
        memset(JobWatermarkText[i], 0, kWatermarkLineSize);
        memcpy(JobWatermarkText[i], texts[i].data(), texts[i].size());
    }
    memset(InputPath, 0, kPathSize);
    memcpy(InputPath, texts[3].data(), texts[3].size());
    auto writer = c.layout == 0 ? OutProlog1Up : c.layout == 1 ? OutProlog2Up : OutProlog4Up;
    return CaptureOutput([&] {
        writer(c.halftone, c.layout, c.pageNumbers, c.dateStamp, c.fileNameHeader, c.binding, c.lineNumbers, c.border,
            c.watermark, c.formFeeds, c.copies);
    });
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
        FUZZ_CHECK(i + 2 < inside.size() && Octal(e) >= 0 && Octal(inside[i + 1]) >= 0 && Octal(inside[i + 2]) >= 0,
            line);
        text += static_cast<char>(Octal(e) << 6 | Octal(inside[i + 1]) << 3 | Octal(inside[i + 2]));
        i += 2;
    }
    return text;
}

struct Setup {
    Setup() { SetFixedClock(700000000); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 11)
        return 0;
    USHORT values[11];
    for (int i = 0; i < 11; i++)
        values[i] = static_cast<USHORT>(data[i] % kCodeCounts[i]);
    Codes codes;
    memcpy(&codes, values, sizeof codes);
    static_assert(sizeof codes == sizeof values);

    std::string texts[4], plain[4];
    std::string_view rest(reinterpret_cast<const char*>(data) + 11, size - 11);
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
    if (codes.watermark != 0) {
        for (int i = 0; i < 3; i++) {
            carried.push_back(&texts[i]);
            if (codes.layout != 0)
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
        FUZZ_CHECK(ReadString(line.substr(1, line.size() - 1 - end.size()), shown) == *carried[next++], shown);
    }
    FUZZ_CHECK(next == carried.size());
    return 0;
}
