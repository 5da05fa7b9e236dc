#include "engine/charset_choice.h"

#include "engine/clusters.h"
#include "engine/output.h"
#include "engine/printjob.h"
#include "engine/spool.h"
#include "engine/textbytes.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/fonts.h"

#include <algorithm>
#include <unordered_set>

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
    choice.complex.clear();
    choice.joinerSeen = false;
    choice.shapedRuns.clear();
}

// A character of the text beyond ASCII seen for the first time, or a
// zero-width one: whether it sends its line down the cluster path.
void NoteComplex(CharsetChoice& choice, char32_t c)
{
    if (IsZeroWidthCharacter(c)) {
        // The joiner joins; the other zero-width characters print
        // nothing, and a non-joiner matters only in a line that shapes.
        if (c == 0x200D && !choice.joinerSeen) {
            choice.joinerSeen = true;
            choice.complex.push_back(c);
        }
        return;
    }
    if (IsComplexCharacter(c))
        choice.complex.push_back(c);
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

// The bytes of the UTF-8 sequence of c, a character beyond ASCII.
unsigned Utf8LengthOf(char32_t c)
{
    return c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void CountValid(Utf8Tally* tally, unsigned bytes)
{
    tally->validBytes += bytes;
    tally->invalidRun = 0;
}

void CountInvalid(Utf8Tally* tally, unsigned bytes)
{
    tally->invalidBytes += bytes;
    tally->invalidRun += bytes;
    tally->longestInvalidRun = std::max(tally->longestInvalidRun, tally->invalidRun);
}

// Reads the text of a regular file ahead: notes the characters it uses as
// UTF-8 in choice.charset and choice.others, and counts its valid and
// invalid bytes in *tally. False when it holds ASCII alone or cannot be
// read, or the job is to stop.
bool ScanInput(const PrintJobRecord& job, HFILE input, CharsetChoice& choice, Utf8Tally* counted)
{
    // Counted here, where the loops keep it at hand, and handed on at the end.
    Utf8Tally tallied;
    Utf8Tally* const tally = &tallied;
    TextDecoder decoder(TextEncoding::Utf8);
    DocumentCharset& asUtf8 = choice.charset;
    bool nonAscii = false;
    auto noteCharacter = [&](char32_t c) {
        // Most characters of a text come again and again; one noted as
        // none of the Latin rows is seen at once.
        if (c < choice.otherSeen.size() && choice.otherSeen[c])
            return;
        if (int row = LatinGlyphIndex(c); row >= 0) {
            asUtf8.used[row] = true;
        } else if (!IsZeroWidthCharacter(c)) {
            if (c >= 0x80 && c < choice.otherSeen.size() && !choice.otherSeen[c])
                NoteComplex(choice, c);
            NoteOther(choice, c);
        } else {
            NoteComplex(choice, c);
        }
    };
    // A character of the byte-at-a-time decoder.
    auto note = [&](char32_t c) {
        if (c == kInvalidCharacter) {
            CountInvalid(tally, decoder.InvalidBytes());
            return;
        }
        if (c < 0x80) {
            tally->invalidRun = 0;
            return;
        }
        CountValid(tally, Utf8LengthOf(c));
        noteCharacter(c);
    };
    const bool read = ReadAhead(job, input, choice.scanBuffer, [&](const BYTE* p, const BYTE* const end) {
        if (!nonAscii && SkipAscii(p, end) == end)
            return;
        nonAscii = true;
        for (; p < end; p++) {
            // Runs of ASCII, sixteen bytes at a time.
            if (*p < 0x80 && decoder.Idle()) {
                tally->invalidRun = 0;
                p = SkipAscii(p, end);
                if (p == end)
                    break;
            }
            char32_t c;
            if (decoder.Idle()) {
                if (const unsigned n = DecodeUtf8(p, end, &c)) {
                    CountValid(tally, n);
                    noteCharacter(c);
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
        note(c);
    *counted = tallied;
    return nonAscii;
}

// The bytes a regular file holds, for a text taken as Latin-1.
void ScanLatin1Bytes(const PrintJobRecord& job, HFILE input, BYTE (&buffer)[kScanPiece], bool bytes[256])
{
    ReadAhead(job, input, buffer, [&](const BYTE* p, const BYTE* end) {
        for (; p < end; p++)
            bytes[*p] = true;
    });
}

// Reads the text of a regular file ahead again, a line at a time, and
// keeps in choice.shapedRuns each run of its lines with complex
// characters that is to be shaped, once.
void FindShapedRuns(const PrintJobRecord& job, HFILE input, CharsetChoice& choice)
{
    std::sort(choice.complex.begin(), choice.complex.end());
    // The complex characters of the Basic Multilingual Plane by bit.
    std::vector<bool> bits(0x10000);
    for (char32_t c : choice.complex) {
        if (c < 0x10000)
            bits[c] = true;
    }
    const auto isComplex = [&](char32_t c) {
        return c < 0x10000 ? bits[c] : std::binary_search(choice.complex.begin(), choice.complex.end(), c);
    };
    std::unordered_set<std::u32string> runs;
    // The words seen, up to a bound on their memory.
    constexpr size_t kMostWordsSeen = 1 << 18;
    std::unordered_set<std::u32string, FallbackFonts::RunHash, std::equal_to<>> words;
    std::u32string line;
    std::vector<SegmentUnit> units;
    bool complexLine = false;
    // A line with invalid bytes goes a character at a time (decoded.cpp).
    bool invalidLine = false;
    const auto endLine = [&] {
        if (complexLine && !invalidLine) {
            size_t start = 0;
            for (size_t i = 0; i <= line.size(); i++) {
                if (i < line.size() && (line[i] >= 0x20 || line[i] == '\t') && line[i] != 0x7F)
                    continue;
                // A word at a time (cut at the blanks the body cuts at),
                // each the first time it comes.
                const std::u32string_view segment = std::u32string_view(line).substr(start, i - start);
                for (size_t at = 0; at < segment.size();) {
                    size_t stop = at;
                    while (stop < segment.size() && segment[stop] != ' ' && segment[stop] != '\t')
                        stop++;
                    const std::u32string_view word = segment.substr(at, stop - at);
                    at = stop + 1;
                    if (word.empty() || words.find(word) != words.end())
                        continue;
                    if (words.size() < kMostWordsSeen)
                        words.emplace(word);
                    SplitSegment(word, &units);
                    for (const SegmentUnit& unit : units) {
                        if (unit.shaped)
                            runs.emplace(word.substr(unit.first, unit.count));
                    }
                }
                start = i + 1;
            }
        }
        line.clear();
        complexLine = false;
        invalidLine = false;
    };
    TextDecoder decoder(TextEncoding::Utf8);
    ReadAhead(job, input, choice.scanBuffer, [&](const BYTE* p, const BYTE* const end) {
        for (; p < end; p++) {
            char32_t c;
            if (*p == '\n' && decoder.Idle()) {
                endLine();
                continue;
            }
            if (decoder.Idle()) {
                if (const unsigned n = *p < 0x80 ? 1 : DecodeUtf8(p, end, &c)) {
                    c = *p < 0x80 ? *p : c;
                    line.push_back(c);
                    complexLine = complexLine || (c >= 0x300 && isComplex(c));
                    p += n - 1;
                    continue;
                }
            }
            const auto add = [&](char32_t k) {
                invalidLine = invalidLine || k == kInvalidCharacter;
                line.push_back(k == kInvalidCharacter ? 0xFFFD : k);
                complexLine = complexLine || (k != kInvalidCharacter && isComplex(k));
            };
            if (decoder.Feed(*p, &c))
                add(c);
            if (decoder.TakePending(&c))
                add(c);
        }
    });
    char32_t c;
    if (decoder.Finish(&c))
        line.push_back(c);
    endLine();
    choice.shapedRuns.assign(runs.begin(), runs.end());
    std::sort(choice.shapedRuns.begin(), choice.shapedRuns.end());
}

// The runs of choice.shapedRuns shaped in the system's fonts: their faces
// added to subsets, their clusters and pieces to the text's fonts.
USHORT ShapeTextRuns(CharsetChoice& choice, std::vector<FontSubset>* subsets, std::string* fault)
{
    FallbackFonts& fonts = choice.charset.fallback;
    fonts.complex = choice.complex;
    if (choice.shapedRuns.empty())
        return NO_ERROR;
    std::vector<std::vector<ShapedPiece>> pieces;
    std::vector<std::u32string> texts;
    std::vector<FontSubset> shaped;
    if (USHORT rc
        = ShapeRuns(choice.shapedRuns, kFirstClusterId, kPartCodes, ClusterColumns, &pieces, &texts, &shaped, fault))
        return rc;
    fonts.clusters.clear();
    for (std::u32string& text : texts) {
        const auto columns = static_cast<BYTE>(std::min(ClusterColumns(text), 255));
        const bool joined = IsJoinedCluster(text);
        fonts.clusters.push_back({ std::move(text), columns, joined });
    }
    for (size_t k = 0; k < pieces.size(); k++)
        fonts.runs.emplace(choice.shapedRuns[k], std::move(pieces[k]));
    for (FontSubset& subset : shaped)
        subsets->push_back(std::move(subset));
    return NO_ERROR;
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
    USHORT rc = FontSubsetsFor(wanted, kPartCodes, &subsets, &fault);
    if (rc == NO_ERROR)
        rc = ShapeTextRuns(choice, &subsets, &fault);
    // Without memory or descriptors the document cannot be made as it
    // should: the job fails, naming the cause, rather than printing marks.
    if (rc == ERROR_NOT_ENOUGH_MEMORY || rc == ERROR_TOO_MANY_OPEN_FILES)
        EndPrintJobFor(JOB_WRITE_FAILED, InputPath, rc, fault);
    if (rc != NO_ERROR) {
        choice.fontFault = std::move(fault);
        return;
    }
    AddFallbackFonts(&charset, std::move(subsets));
    if (const size_t n = charset.fallback.leftOut) {
        choice.fontFault = std::to_string(n) + (n == 1 ? " character" : " characters") + " beyond the "
            + std::to_string(kMostParts * kPartCodes) + " a document can carry from the system fonts printed as \"?\"";
    }
}

// Whether the texts the prolog prints, the header name and the watermark
// lines when they are printed, are ASCII alone.
bool PrintedTextsAreAscii(const PrintJobRecord& job, const char* title, std::span<const std::string> printed)
{
    if (job.fileNameHeader == 1 && ScanText(title).nonAscii)
        return false;
    for (const std::string& text : printed) {
        if (ScanText(text).nonAscii)
            return false;
    }
    if (job.watermark < WATERMARK_VERYLIGHT || job.watermark > WATERMARK_OUTLINE)
        return true;
    for (int i = 0; i < kWatermarkLines; i++) {
        if (ScanText(JobWatermarkText[i]).nonAscii)
            return false;
    }
    return true;
}

// The characters of the header name and the watermark lines, each string
// read on its own, and choice's mapped texts of them in the codes given.
void NoteTexts(CharsetChoice& choice, const char* title, std::span<const std::string> printed)
{
    const auto other = [&choice](char32_t c) { NoteOther(choice, c); };
    NoteCharacters(&choice.charset, title, EncodingOfString(title), other);
    for (const std::string& text : printed)
        NoteCharacters(&choice.charset, text, EncodingOfString(text), other);
    for (int i = 0; i < kWatermarkLines; i++)
        NoteCharacters(&choice.charset, JobWatermarkText[i], EncodingOfString(JobWatermarkText[i]), other);
}

void MapTexts(CharsetChoice& choice, const char* title)
{
    MapText(choice.charset, title, EncodingOfString(title), choice.mappedTitle, sizeof choice.mappedTitle);
    for (int i = 0; i < kWatermarkLines; i++) {
        MapText(choice.charset, JobWatermarkText[i], EncodingOfString(JobWatermarkText[i]), choice.mappedWatermark[i],
            kMappedLineSize);
    }
}

} // namespace

TextEncoding FallbackEncoding()
{
    return TextEncoding::Latin1;
}

TextEncoding EncodingOfString(std::string_view text)
{
    return ScanText(text).validUtf8 ? TextEncoding::Utf8 : FallbackEncoding();
}

bool IsUtf8Text(const Utf8Tally& tally)
{
    if (tally.invalidBytes == 0)
        return true;
    const uint64_t nonAscii = tally.validBytes + tally.invalidBytes;
    const uint64_t allowed = std::max(kStrayBytesAnyway, nonAscii / kStrayBytesPer);
    return tally.invalidBytes <= allowed && tally.longestInvalidRun <= kStrayBytesInARow
        && tally.validBytes >= kValidBytesPerStray * tally.invalidBytes;
}

std::string MapPrintedText(const DocumentCharset& charset, const std::string& text)
{
    std::string mapped(4 * text.size() + 1, '\0');
    MapText(charset, text.c_str(), EncodingOfString(text), mapped.data(), mapped.size());
    return mapped.c_str();
}

ChosenCharsets ChooseCharset(const PrintJobRecord& job, HFILE input, const char* title, CharsetChoice& choice,
    std::span<const std::string> printed)
{
    choice.fontFault.clear();
    // A set the system's converter reads is UTF-8 by now (SpoolInput).
    const USHORT mode = job.charset >= CHARSET_NAMED ? USHORT { CHARSET_UTF8 } : job.charset;
    if (mode != CHARSET_AUTO && mode != CHARSET_UTF8 && mode != CHARSET_LATIN1)
        return { nullptr, nullptr };
    const bool regular = DosIsRegularFile(input);
    ForgetOthers(choice);
    if (mode == CHARSET_AUTO && !regular)
        return { nullptr, nullptr };
    DocumentCharset& charset = choice.charset;
    ResetCharset(&charset, mode == CHARSET_LATIN1 ? TextEncoding::Latin1 : TextEncoding::Utf8);
    bool bodyDecoded = true;
    const auto direction = static_cast<LineDirection>(job.direction);
    if (regular) {
        Utf8Tally tally;
        const bool nonAscii = ScanInput(job, input, choice, &tally);
        if (mode == CHARSET_AUTO) {
            // Lines set right to left are decoded text, even of ASCII.
            if (!nonAscii && direction != LineDirection::RightToLeft) {
                // The body's bytes as they are; the prolog's codes only
                // for a name or watermark beyond ASCII.
                if (PrintedTextsAreAscii(job, title, printed))
                    return { nullptr, nullptr };
                bodyDecoded = false;
                ForgetOthers(choice);
                ResetCharset(&charset, TextEncoding::Utf8);
            } else {
                charset.encoding = IsUtf8Text(tally) ? TextEncoding::Utf8 : FallbackEncoding();
            }
        }
        if (bodyDecoded && charset.encoding == TextEncoding::Latin1) {
            // Every character of a Latin-1 text is a Latin row, or one of
            // the controls 0x80 to 0x9F, which no font draws.
            bool bytes[256] = {};
            ScanLatin1Bytes(job, input, choice.scanBuffer, bytes);
            ForgetOthers(choice);
            if (mode == CHARSET_AUTO && !ReadsAsLatin1(AutomaticFallback(), bytes)) {
                // Automatic's fallback reads the text otherwise: it is
                // printed from a copy in UTF-8, as a UTF-8 text.
                input = ConvertInput(job, PrintThread, AutomaticFallback().name.c_str());
                ResetCharset(&charset, TextEncoding::Utf8);
                Utf8Tally converted;
                ScanInput(job, input, choice, &converted);
            } else {
                ResetCharset(&charset, TextEncoding::Latin1);
                for (int b = 0xA0; b <= 0xFF; b++)
                    charset.used[LatinGlyphIndex(static_cast<char32_t>(b))] = bytes[b];
            }
        }
        if (bodyDecoded && charset.encoding == TextEncoding::Utf8 && !choice.complex.empty())
            FindShapedRuns(job, input, choice);
    } else {
        NoteCommonCharacters(&charset);
    }
    NoteTexts(choice, title, printed);
    AssignCodes(&charset);
    AddSystemFonts(choice);
    charset.fallback.direction = direction;
    MapTexts(choice, title);
    return { &charset, bodyDecoded ? &charset : nullptr };
}
