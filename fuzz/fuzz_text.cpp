// The body conversion of decoded text, on arbitrary bytes. The first byte
// chooses the settings: bit 0 Latin-1 rather than UTF-8, bits 1-4 the tab
// index (taken modulo 9), bit 5 line numbers, bit 6 form feeds, bit 7 an
// output buffer of 200 bytes rather than 64 KiB; the rest is the text.
// The document's characters get their codes as the engine gives them:
// the Latin ones in the re-encoded font, every other character of the
// text from a system font (a made-up face whose every glyph is there), so
// that the escapes to its parts and back meet every other kind of byte.
//
// Checked: every body line is "feed" or "(" text ") show crlf " whose
// "(", ")" and "\" are escaped, that ends in no escape half, and whose
// characters take at most 81 columns (an escape pair none, a character of
// a wide part two; 0xFF is an escape only in a document with parts); the
// body holds no Ctrl-Z byte; it is the same as with a 13-byte buffer,
// where every character goes through OutWrite one at a time, and the same
// with Ctrl-Z bytes added at the end of the text.
#include "engine/body.h"
#include "engine/output.h"
#include "fuzz/fuzzlib.h"
#include "platform/files.h"
#include "prolog/charset.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

namespace {

constexpr std::string_view kShowCrlf = ") show crlf ";
constexpr std::string_view kEnd = "lastpage\r\n\x04";

void Put16(std::vector<BYTE>& b, size_t at, unsigned v)
{
    b[at] = static_cast<BYTE>(v >> 8);
    b[at + 1] = static_cast<BYTE>(v);
}

void Put32(std::vector<BYTE>& b, size_t at, unsigned v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<BYTE>(v >> (24 - 8 * i));
}

// A face of the characters given, glyph i + 1 for the i-th: only the
// tables the codes and advances are read from (maxp, hhea, hmtx).
FontSubset MadeUpFace(const std::vector<char32_t>& characters)
{
    const unsigned glyphs = static_cast<unsigned>(characters.size() + 1);
    std::vector<BYTE> maxp(6), hhea(36), hmtx(4 * glyphs);
    Put16(maxp, 4, glyphs);
    Put16(hhea, 34, glyphs);
    for (unsigned g = 0; g < glyphs; g++)
        Put16(hmtx, 4 * g, 1000 + 50 * (g % 5));
    const std::pair<const char*, std::vector<BYTE>*> tables[]
        = { { "hhea", &hhea }, { "hmtx", &hmtx }, { "maxp", &maxp } };
    std::vector<BYTE> sfnt(12 + 16 * 3);
    Put16(sfnt, 4, 3);
    for (size_t i = 0; i < 3; i++) {
        const size_t entry = 12 + 16 * i;
        const char* tag = tables[i].first;
        Put32(sfnt, entry,
            unsigned(BYTE(tag[0])) << 24 | unsigned(BYTE(tag[1])) << 16 | unsigned(BYTE(tag[2])) << 8 | BYTE(tag[3]));
        Put32(sfnt, entry + 8, static_cast<unsigned>(sfnt.size()));
        Put32(sfnt, entry + 12, static_cast<unsigned>(tables[i].second->size()));
        sfnt.insert(sfnt.end(), tables[i].second->begin(), tables[i].second->end());
    }
    FontSubset face;
    face.name = "MadeUp";
    face.sfnt = sfnt;
    face.unitsPerEm = 1000;
    for (size_t i = 0; i < characters.size(); i++)
        face.glyphs.emplace_back(characters[i], static_cast<USHORT>(i + 1));
    return face;
}

void CheckTextLine(std::string_view line, const DocumentCharset& charset)
{
    const std::string text(line);
    FUZZ_CHECK(line.size() >= 1 + kShowCrlf.size() && line.front() == '(' && line.ends_with(kShowCrlf), text);
    std::string_view inside = line.substr(1, line.size() - 1 - kShowCrlf.size());
    size_t columns = 0;
    BYTE font = kLatinFontByte;
    bool level = false;
    const FallbackPart* part = nullptr;
    for (size_t i = 0; i < inside.size(); i++) {
        const BYTE c = static_cast<BYTE>(inside[i]);
        if (c == kFontEscape && !charset.fallback.parts.empty()) {
            FUZZ_CHECK(i + 1 < inside.size(), text);
            font = static_cast<BYTE>(inside[++i]);
            level = IsFontLevel(charset.fallback, font);
            part = level ? nullptr : FallbackPartOf(charset.fallback, font);
            FUZZ_CHECK(part || level || font == kLatinFontByte, text);
            continue;
        }
        if (level) {
            // A part's byte, then its code.
            FUZZ_CHECK(i + 1 < inside.size(), text);
            part = FallbackPartOf(charset.fallback, font, c);
            FUZZ_CHECK(part, text);
            i++;
        }
        FUZZ_CHECK(c != '(' && c != ')', text);
        if (c == '\\') {
            FUZZ_CHECK(i + 1 < inside.size(), text);
            const char escaped = inside[++i];
            FUZZ_CHECK(escaped == '\\' || escaped == '(' || escaped == ')', text);
        }
        columns += part && part->wide ? 2 : 1;
    }
    FUZZ_CHECK(columns <= static_cast<size_t>(kLineWidth), text);
}

void CheckBody(const std::string& out, const DocumentCharset& charset)
{
    FUZZ_CHECK(out.ends_with(kEnd));
    FUZZ_CHECK(out.find('\x1A') == std::string::npos);
    std::string_view rest(out.data(), out.size() - kEnd.size());
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        FUZZ_CHECK(end != std::string_view::npos);
        const std::string_view line = rest.substr(0, end);
        if (line != "feed")
            CheckTextLine(line, charset);
        rest.remove_prefix(end + 2);
    }
}

std::string Convert(const std::string& input, size_t buffer, const DocumentCharset& charset)
{
    return ConvertFile(input, buffer, &charset);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const BYTE choice = data[0];
    const TextEncoding encoding = choice & 1 ? TextEncoding::Latin1 : TextEncoding::Utf8;
    PrintJob.tabIndex = static_cast<USHORT>(((choice >> 1) & 0x0F) % 9);
    PrintJob.lineNumbers = (choice >> 5) & 1;
    PrintJob.formFeeds = (choice >> 6) & 1;
    PrintJob.pageNumbers = 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    static DocumentCharset charset;
    ResetCharset(&charset, encoding);
    NoteCharacters(&charset, text, encoding);
    AssignCodes(&charset);
    std::set<char32_t> others;
    TextDecoder decoder(encoding);
    auto note = [&](char32_t c) {
        if (c >= 0x80 && c != kInvalidCharacter && !HasLatinCode(charset, c))
            others.insert(c);
    };
    for (char ch : text) {
        char32_t c;
        if (decoder.Feed(static_cast<BYTE>(ch), &c))
            note(c);
        if (decoder.TakePending(&c))
            note(c);
    }
    // One face, as a system font of them all gives; past one part's codes,
    // faces of a few characters, which take a part for each kind of
    // advance, so that texts of some hundred characters fill the levels.
    std::vector<FontSubset> faces;
    const std::vector<char32_t> all(others.begin(), others.end());
    const size_t perFace = all.size() <= kPartCodes ? kPartCodes : 7;
    for (size_t from = 0; from < all.size(); from += perFace) {
        const size_t to = std::min(all.size(), from + perFace);
        faces.push_back(MadeUpFace(
            { all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to) }));
    }
    AddFallbackFonts(&charset, std::move(faces));

    const std::string input = ScratchFolder() + "/text.txt";
    WriteBytes(input, text.data(), text.size());
    const std::string out = Convert(input, choice & 0x80 ? 200 : 65536, charset);
    CheckBody(out, charset);
    FUZZ_CHECK(Convert(input, 13, charset) == out, out.substr(0, 200));
    const std::string endsInCtrlZ = ScratchFolder() + "/text-ctrl-z.txt";
    const std::string withCtrlZ = std::string(text) + "\x1A\x1A";
    WriteBytes(endsInCtrlZ, withCtrlZ.data(), withCtrlZ.size());
    FUZZ_CHECK(Convert(endsInCtrlZ, choice & 0x80 ? 200 : 65536, charset) == out, out.substr(0, 200));
    return 0;
}
