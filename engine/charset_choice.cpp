#include "engine/charset_choice.h"

#include "engine/clusters.h"
#include "engine/output.h"
#include "engine/printjob.h"
#include "engine/shapedruns.h"
#include "engine/spool.h"
#include "engine/textbytes.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/fonts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

// Every ASCII byte, as a text's bytes are noted.
constexpr auto kAsciiBytes = [] {
    std::array<bool, 256> bytes {};
    for (int b = 0; b < 0x80; b++)
        bytes[b] = true;
    return bytes;
}();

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
    for (char32_t c : choice.complex)
        choice.complexSeen[c] = false;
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
            choice.complexSeen[c] = true;
        }
        return;
    }
    if (IsComplexCharacter(c)) {
        choice.complex.push_back(c);
        choice.complexSeen[c] = true;
    }
}

// Reads a regular file ahead of its reader, a piece at a time into buffer,
// from offset from (a whole number of pieces) to its end, and gives look
// each piece: its offset in the file, its first byte and its end.
// The body prints all of it: a Ctrl-Z ends the text only in a run at the
// end of the file, and is ASCII, which tells no character set from
// another. False when it cannot be read or the job is to stop.
template <typename Look>
bool ReadAhead(const PrintJobRecord& job, HFILE input, BYTE (&buffer)[kScanPiece], Look look, uint64_t from = 0)
{
    for (uint64_t offset = from;;) {
        uint32_t got;
        if (!job.keepPrinting.load(std::memory_order_relaxed)
            || DosReadAt(input, offset, buffer, kScanPiece, &got) != NO_ERROR)
            return false;
        if (got == 0)
            return true;
        look(offset, buffer, buffer + got);
        offset += got;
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
// invalid bytes in *tally; notes in high each byte beyond ASCII it holds,
// for the text taken as Latin-1; and when runs is given, finds there the
// runs of its lines to shape as UTF-8. It reads from offset from, a whole
// number of pieces, before which the text is ASCII. False when it holds
// ASCII alone or cannot be read, or the job is to stop.
bool ScanInput(const PrintJobRecord& job, HFILE input, CharsetChoice& choice, Utf8Tally* counted, bool (&high)[256],
    ShapedRunFinder* runs, uint64_t from = 0)
{
    // Counted here, where the loops keep it at hand, and handed on at the end.
    Utf8Tally tallied;
    Utf8Tally* const tally = &tallied;
    TextDecoder decoder(TextEncoding::Utf8);
    DocumentCharset& asUtf8 = choice.charset;
    bool nonAscii = false;
    // c given at byte at, with its bytes from at on when they are of a
    // valid sequence of the piece (length), not yet noted.
    auto noteCharacter = [&](char32_t c, const BYTE* at, unsigned length) {
        // Most characters of a text come again and again; one noted as
        // none of the Latin rows is seen at once, its bytes with it.
        if (c < choice.otherSeen.size() && choice.otherSeen[c]) {
            if (runs && !choice.complex.empty() && choice.complexSeen[c])
                runs->Complex(at);
            return;
        }
        for (unsigned k = 0; k < length; k++)
            high[at[k]] = true;
        if (int row = LatinGlyphIndex(c); row >= 0) {
            asUtf8.used[row] = true;
        } else if (!IsZeroWidthCharacter(c)) {
            if (c >= 0x80 && c < choice.otherSeen.size() && !choice.otherSeen[c])
                NoteComplex(choice, c);
            NoteOther(choice, c);
        } else {
            NoteComplex(choice, c);
        }
        if (runs && c < choice.complexSeen.size() && choice.complexSeen[c])
            runs->Complex(at);
    };
    // A character of the byte-at-a-time decoder, given at byte at.
    auto note = [&](char32_t c, const BYTE* at) {
        if (c == kInvalidCharacter) {
            CountInvalid(tally, decoder.InvalidBytes());
            if (runs)
                runs->Invalid(at);
            return;
        }
        if (c < 0x80) {
            tally->invalidRun = 0;
            return;
        }
        CountValid(tally, Utf8LengthOf(c));
        noteCharacter(c, at, 0);
    };
    const auto scan = [&](const BYTE* p, const BYTE* const end) {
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
                    noteCharacter(c, p, n);
                    p += n - 1;
                    continue;
                }
            }
            if (*p >= 0x80)
                high[*p] = true;
            if (decoder.Feed(*p, &c))
                note(c, p);
            if (decoder.TakePending(&c))
                note(c, p);
        }
    };
    const bool read = ReadAhead(
        job, input, choice.scanBuffer,
        [&](uint64_t offset, const BYTE* p, const BYTE* end) {
            if (!runs) {
                scan(p, end);
                return;
            }
            runs->BeginPiece(offset, p, end);
            scan(p, end);
            runs->EndPiece();
        },
        from);
    if (!read)
        return false;
    char32_t c;
    const bool last = decoder.Finish(&c);
    // An unfinished sequence at the end ends the last line as it is.
    ShapedRunFinder* const finder = runs;
    runs = nullptr;
    if (last)
        note(c, nullptr);
    if (finder)
        finder->Finish(last, c);
    *counted = tallied;
    return nonAscii;
}

// Where the line ends that ends before offset, a whole number of pieces
// from the start: the offset after the last newline of the piece before
// it, into *start. False when that piece has none or cannot be read.
bool LineStartBefore(HFILE input, uint64_t offset, BYTE (&buffer)[kScanPiece], uint64_t* start)
{
    uint32_t got;
    if (DosReadAt(input, offset - kScanPiece, buffer, kScanPiece, &got) != NO_ERROR || got != kScanPiece)
        return false;
    const auto* last = static_cast<const BYTE*>(memrchr(buffer, '\n', kScanPiece));
    if (!last)
        return false;
    *start = offset - kScanPiece + static_cast<uint64_t>(last - buffer) + 1;
    return true;
}

// The bytes a regular file holds, for a text taken as Latin-1.
void ScanLatin1Bytes(const PrintJobRecord& job, HFILE input, BYTE (&buffer)[kScanPiece], bool bytes[256])
{
    ReadAhead(job, input, buffer, [&](uint64_t, const BYTE* p, const BYTE* end) {
        for (; p < end; p++)
            bytes[*p] = true;
    });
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

bool AsciiTextPrintsAsBytes(const PrintJobRecord& job)
{
    return job.charset == CHARSET_AUTO && static_cast<LineDirection>(job.direction) != LineDirection::RightToLeft;
}

ChosenCharsets ChooseCharset(const PrintJobRecord& job, HFILE input, const char* title, CharsetChoice& choice,
    std::span<const std::string> printed, uint64_t asciiBefore)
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
        // The bytes beyond ASCII of the text, for the text read as Latin-1.
        bool bytes[256] = {};
        // Runs to shape only for a text that may be read as UTF-8.
        std::optional<ShapedRunFinder> runs;
        if (mode != CHARSET_LATIN1)
            runs.emplace(input);
        bool nonAscii = false;
        if (asciiBefore != kWholeText) {
            // From the piece of the first byte beyond ASCII, and the line
            // it is in, as far as the piece before shows its start.
            uint64_t from = asciiBefore / kScanPiece * kScanPiece;
            uint64_t lineStart = 0;
            if (from > 0 && !LineStartBefore(input, from, choice.scanBuffer, &lineStart))
                from = 0;
            if (runs)
                runs->StartAt(lineStart, from);
            nonAscii = ScanInput(job, input, choice, &tally, bytes, runs ? &*runs : nullptr, from);
        }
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
            // the controls 0x80 to 0x9F, which no font draws. Its ASCII
            // bytes, which the scan does not note, matter only to a
            // fallback that reads one of them otherwise.
            ForgetOthers(choice);
            if (mode == CHARSET_AUTO && !ReadsAsLatin1(AutomaticFallback(), kAsciiBytes.data()))
                ScanLatin1Bytes(job, input, choice.scanBuffer, bytes);
            if (mode == CHARSET_AUTO && !ReadsAsLatin1(AutomaticFallback(), bytes)) {
                // Automatic's fallback reads the text otherwise: it is
                // printed from a copy in UTF-8, as a UTF-8 text.
                input = ConvertInput(job, PrintThread, AutomaticFallback().name.c_str());
                ResetCharset(&charset, TextEncoding::Utf8);
                Utf8Tally converted;
                bool convertedBytes[256] = {};
                runs.emplace(input);
                ScanInput(job, input, choice, &converted, convertedBytes, &*runs);
            } else {
                ResetCharset(&charset, TextEncoding::Latin1);
                for (int b = 0xA0; b <= 0xFF; b++)
                    charset.used[LatinGlyphIndex(static_cast<char32_t>(b))] = bytes[b];
            }
        }
        if (bodyDecoded && charset.encoding == TextEncoding::Utf8 && !choice.complex.empty()) {
            std::sort(choice.complex.begin(), choice.complex.end());
            choice.shapedRuns = runs->Runs();
        }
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
