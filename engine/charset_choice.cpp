#include "engine/charset_choice.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/fonts.h"

#include <algorithm>

namespace {

// c is not one of the Latin rows.
void NoteOther(CharsetChoice& choice, char32_t c)
{
    if (c >= 0x80 && c < choice.otherSeen.size() && !choice.otherSeen[c]) {
        choice.otherSeen[c] = true;
        choice.others.push_back(c);
    }
}

void ForgetOthers(CharsetChoice& choice)
{
    for (char32_t c : choice.others)
        choice.otherSeen[c] = false;
    choice.others.clear();
}

// Reads a regular file ahead of its reader, a piece at a time into buffer,
// to its end, and gives look each piece, from its first byte to its end.
// The body prints all of it: a Ctrl-Z ends the text only in a run at the
// end of the file, and is ASCII, which tells no character set from
// another. False when it cannot be read or the job is to stop.
template <typename Look> bool ReadAhead(const PrintJobRecord& job, HFILE input, BYTE (&buffer)[kScanPiece], Look look)
{
    for (uint64_t offset = 0;;) {
        uint32_t got;
        if (!job.keepPrinting.load(std::memory_order_relaxed)
            || DosReadAt(input, offset, buffer, kScanPiece, &got) != NO_ERROR)
            return false;
        if (got == 0)
            return true;
        offset += got;
        look(buffer, buffer + got);
    }
}

// Reads the text of a regular file ahead: notes the characters it uses as
// UTF-8 in choice.charset and choice.others. False when it holds ASCII
// alone or cannot be read, or the job is to stop.
bool ScanInput(const PrintJobRecord& job, HFILE input, CharsetChoice& choice, TextScan* scan)
{
    TextDecoder decoder(TextEncoding::Utf8);
    DocumentCharset& asUtf8 = choice.charset;
    auto note = [&](char32_t c) {
        if (c == kInvalidCharacter) {
            scan->validUtf8 = false;
            return;
        }
        // Most characters of a text come again and again; one noted as
        // none of the Latin rows is seen at once.
        if (c < choice.otherSeen.size() && choice.otherSeen[c])
            return;
        if (int row = LatinGlyphIndex(c); row >= 0)
            asUtf8.used[row] = true;
        else
            NoteOther(choice, c);
    };
    const bool read = ReadAhead(job, input, choice.scanBuffer, [&](const BYTE* p, const BYTE* const end) {
        if (!scan->nonAscii && SkipAscii(p, end) == end)
            return;
        scan->nonAscii = true;
        for (; p < end; p++) {
            // Runs of ASCII, sixteen bytes at a time.
            if (*p < 0x80 && decoder.Idle()) {
                p = SkipAscii(p, end);
                if (p == end)
                    break;
            }
            char32_t c;
            if (decoder.Idle()) {
                if (const unsigned n = DecodeUtf8(p, end, &c)) {
                    note(c);
                    p += n - 1;
                    continue;
                }
            }
            if (decoder.Feed(*p, &c))
                note(c);
            if (decoder.TakePending(&c))
                note(c);
        }
    });
    if (!read)
        return false;
    char32_t c;
    if (decoder.Finish(&c))
        scan->validUtf8 = false;
    return scan->nonAscii;
}

// The bytes a regular file holds, for a text taken as Latin-1.
void ScanLatin1Bytes(const PrintJobRecord& job, HFILE input, BYTE (&buffer)[kScanPiece], bool bytes[256])
{
    ReadAhead(job, input, buffer, [&](const BYTE* p, const BYTE* end) {
        for (; p < end; p++)
            bytes[*p] = true;
    });
}

// The characters of the text, header and watermark that have no Latin
// code, from the system's fonts; the Latin rows beyond the 128 codes
// among them.
void AddSystemFonts(CharsetChoice& choice)
{
    DocumentCharset& charset = choice.charset;
    std::vector<char32_t> wanted = choice.others;
    for (size_t row = 0; row < kLatinGlyphs.size(); row++) {
        if (charset.used[row] && charset.codeOf[row] == 0)
            wanted.push_back(kLatinGlyphs[row].character);
    }
    if (wanted.empty())
        return;
    std::sort(wanted.begin(), wanted.end());
    std::vector<FontSubset> subsets;
    std::string fault;
    // A subset of one part's codes at most: parts of one font program
    // would make PDF converters take them for one font, whose codes then
    // clash.
    if (FontSubsetsFor(wanted, kPartCodes, &subsets, &fault) == NO_ERROR)
        AddFallbackFonts(&charset, std::move(subsets));
    else
        choice.fontFault = std::move(fault);
}

} // namespace

const DocumentCharset* ChooseCharset(const PrintJobRecord& job, HFILE input, const char* title, CharsetChoice& choice)
{
    choice.fontFault.clear();
    const USHORT mode = job.charset;
    if (mode != CHARSET_AUTO && mode != CHARSET_UTF8 && mode != CHARSET_LATIN1)
        return nullptr;
    const bool regular = DosIsRegularFile(input);
    ForgetOthers(choice);
    if (mode == CHARSET_AUTO && !regular)
        return nullptr;
    DocumentCharset& charset = choice.charset;
    ResetCharset(&charset, mode == CHARSET_LATIN1 ? TextEncoding::Latin1 : TextEncoding::Utf8);
    if (regular) {
        TextScan scan;
        const bool nonAscii = ScanInput(job, input, choice, &scan);
        if (mode == CHARSET_AUTO) {
            if (!nonAscii)
                return nullptr;
            charset.encoding = scan.validUtf8 ? TextEncoding::Utf8 : TextEncoding::Latin1;
        }
        if (charset.encoding == TextEncoding::Latin1) {
            // Every character of a Latin-1 text is a Latin row, or one of
            // the controls 0x80 to 0x9F, which no font draws.
            bool bytes[256] = {};
            ScanLatin1Bytes(job, input, choice.scanBuffer, bytes);
            ForgetOthers(choice);
            ResetCharset(&charset, TextEncoding::Latin1);
            for (int b = 0xA0; b <= 0xFF; b++)
                charset.used[LatinGlyphIndex(static_cast<char32_t>(b))] = bytes[b];
        }
    } else {
        NoteCommonCharacters(&charset);
    }
    const auto other = [&choice](char32_t c) { NoteOther(choice, c); };
    NoteCharacters(&charset, title, EncodingOfString(title), other);
    for (int i = 0; i < kWatermarkLines; i++)
        NoteCharacters(&charset, JobWatermarkText[i], EncodingOfString(JobWatermarkText[i]), other);
    AssignCodes(&charset);
    AddSystemFonts(choice);
    MapText(charset, title, choice.mappedTitle, sizeof choice.mappedTitle);
    for (int i = 0; i < kWatermarkLines; i++)
        MapText(charset, JobWatermarkText[i], choice.mappedWatermark[i], kMappedLineSize);
    return &charset;
}
