#include "engine/printit.h"

#include "engine/body.h"
#include "engine/output.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/thread.h"
#include "prolog/charset.h"
#include "prolog/prolog.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char kSameFile[] = "The output file is the file being printed";

// The prolog goes through the output channel like the body, so a stop
// during the prolog ends the thread in OutWrite too.
constexpr PrologOutput kChannel = { OutWrite, OutNewline };

// The code bytes of the document being written, and its header and
// watermark texts in them. A character takes at most twice as many bytes
// as its UTF-8, a system font's escapes included.
DocumentCharset Charset;
char MappedTitle[2 * kPathSize];
constexpr size_t kMappedLineSize = 4 * kWatermarkLineSize;
char MappedWatermark[kWatermarkLines][kMappedLineSize];
const char* const kMappedLines[kWatermarkLines] = { MappedWatermark[0], MappedWatermark[1], MappedWatermark[2] };
const char* const kJobLines[kWatermarkLines] = { JobWatermarkText[0], JobWatermarkText[1], JobWatermarkText[2] };

// The characters beyond ASCII that the text uses and the Latin rows do
// not hold, each once, in the order they were first seen.
std::bitset<0x110000> OtherSeen;
std::vector<char32_t> Others;

// c is not one of the Latin rows.
void NoteOther(char32_t c)
{
    if (c >= 0x80 && c < OtherSeen.size() && !OtherSeen[c]) {
        OtherSeen[c] = true;
        Others.push_back(c);
    }
}

void ForgetOthers()
{
    for (char32_t c : Others)
        OtherSeen[c] = false;
    Others.clear();
}

constexpr uint32_t kScanPiece = 1 << 16;
BYTE ScanBuffer[kScanPiece];

// Reads a regular file ahead of its reader, a piece at a time, up to its
// first 0x1A, as the body will see it, and gives look each piece, from
// its first byte to its end. False when it cannot be read or the job is
// to stop.
template <typename Look> bool ReadAhead(const PrintJobRecord* job, HFILE input, Look look)
{
    for (uint64_t offset = 0;;) {
        uint32_t got;
        if (!job->keepPrinting.load(std::memory_order_relaxed)
            || DosReadAt(input, offset, ScanBuffer, kScanPiece, &got) != NO_ERROR)
            return false;
        if (got == 0)
            return true;
        offset += got;
        const BYTE* end = static_cast<const BYTE*>(memchr(ScanBuffer, 0x1A, got));
        look(ScanBuffer, end ? end : ScanBuffer + got);
        if (end)
            return true;
    }
}

// Reads the text of a regular file ahead: notes the characters it uses as
// UTF-8. False when it holds ASCII alone or cannot be read, or the job is
// to stop.
bool ScanInput(const PrintJobRecord* job, HFILE input, TextScan* scan, DocumentCharset* asUtf8)
{
    TextDecoder decoder(TextEncoding::Utf8);
    auto note = [&](char32_t c) {
        if (c == kInvalidCharacter) {
            scan->validUtf8 = false;
            return;
        }
        // Most characters of a text come again and again; one noted as
        // none of the Latin rows is seen at once.
        if (c < OtherSeen.size() && OtherSeen[c])
            return;
        if (int row = LatinGlyphIndex(c); row >= 0)
            asUtf8->used[row] = true;
        else
            NoteOther(c);
    };
    const bool read = ReadAhead(job, input, [&](const BYTE* p, const BYTE* const end) {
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
void ScanLatin1Bytes(const PrintJobRecord* job, HFILE input, bool bytes[256])
{
    ReadAhead(job, input, [&](const BYTE* p, const BYTE* end) {
        for (; p < end; p++)
            bytes[*p] = true;
    });
}

// The characters of the text, header and watermark that have no Latin
// code, from the system's fonts; the Latin rows beyond the 128 codes
// among them.
void AddSystemFonts(DocumentCharset* charset)
{
    std::vector<char32_t> wanted = Others;
    for (size_t row = 0; row < kLatinGlyphs.size(); row++) {
        if (charset->used[row] && charset->codeOf[row] == 0)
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
        AddFallbackFonts(charset, std::move(subsets));
    else
        JobFontFault = fault;
}

// The character set of the file just opened: NULL when its bytes go to
// the printer as they are (as-is; automatic for a text of ASCII alone, or
// one that cannot be read ahead, which SpoolInput has copied first).
const DocumentCharset* ChooseCharset(const PrintJobRecord* job, const char* title)
{
    const USHORT mode = job->charset;
    if (mode != CHARSET_AUTO && mode != CHARSET_UTF8 && mode != CHARSET_LATIN1)
        return nullptr;
    const HFILE input = PrintThread.inputFile;
    const bool regular = DosIsRegularFile(input);
    ForgetOthers();
    if (mode == CHARSET_AUTO && !regular)
        return nullptr;
    DocumentCharset& charset = Charset;
    ResetCharset(&charset, mode == CHARSET_LATIN1 ? TextEncoding::Latin1 : TextEncoding::Utf8);
    if (regular) {
        TextScan scan;
        const bool nonAscii = ScanInput(job, input, &scan, &charset);
        if (mode == CHARSET_AUTO) {
            if (!nonAscii)
                return nullptr;
            charset.encoding = scan.validUtf8 ? TextEncoding::Utf8 : TextEncoding::Latin1;
        }
        if (charset.encoding == TextEncoding::Latin1) {
            // Every character of a Latin-1 text is a Latin row, or one of
            // the controls 0x80 to 0x9F, which no font draws.
            bool bytes[256] = {};
            ScanLatin1Bytes(job, input, bytes);
            ForgetOthers();
            ResetCharset(&charset, TextEncoding::Latin1);
            for (int b = 0xA0; b <= 0xFF; b++)
                charset.used[LatinGlyphIndex(static_cast<char32_t>(b))] = bytes[b];
        }
    } else {
        NoteCommonCharacters(&charset);
    }
    NoteCharacters(&charset, title, EncodingOfString(title), NoteOther);
    for (int i = 0; i < kWatermarkLines; i++)
        NoteCharacters(&charset, JobWatermarkText[i], EncodingOfString(JobWatermarkText[i]), NoteOther);
    AssignCodes(&charset);
    AddSystemFonts(&charset);
    MapText(charset, title, MappedTitle, sizeof MappedTitle);
    for (int i = 0; i < kWatermarkLines; i++)
        MapText(charset, JobWatermarkText[i], MappedWatermark[i], kMappedLineSize);
    return &charset;
}

// A piece of the copy SpoolInput makes; the platform reads ahead twice
// as much, so each of its reads goes on in two whole pieces.
constexpr USHORT kSpoolPiece = 1 << 15;
BYTE SpoolBuffer[kSpoolPiece];
char SpoolFolder[4096];
char SpoolFault[256];

// The copy could not be made or written: the job ends with the folder and
// what went wrong.
[[noreturn]] void SpoolFailed(USHORT rc)
{
    snprintf(SpoolFolder, sizeof SpoolFolder, "%s", QueryScratchFolder());
    snprintf(SpoolFault, sizeof SpoolFault, "%s, making a copy of the input there to read it ahead",
        DosErrorText(rc));
    EndPrintJob(JOB_READ_FAILED, SpoolFolder, SpoolFault);
}

// Under a character set that is read ahead of the text, an input that can
// be read only once (standard input, a pipe, a FIFO, a device) is first
// copied to its end into a scratch file, in pieces, and the copy is
// printed in its place as a regular file would be, under the input's own
// name. The copy has no name and goes with its handle, at the end of the
// document or of the job, whatever ends it. A stop while the copy is made
// ends the job before anything of the document is written; a failed read
// ends the copy, and the document is what was read before it, as for any
// input whose read fails.
void SpoolInput(const PrintJobRecord* job)
{
    const USHORT mode = job->charset;
    if (mode != CHARSET_AUTO && mode != CHARSET_UTF8 && mode != CHARSET_LATIN1)
        return;
    PrintThreadState& t = PrintThread;
    if (DosIsRegularFile(t.inputFile))
        return;
    if (USHORT rc = DosOpenScratchFile(&t.spoolFile)) {
        t.spoolFile = 0;
        SpoolFailed(rc);
    }
    for (;;) {
        if (!job->keepPrinting.load(std::memory_order_relaxed))
            EndPrintJob(JOB_DONE);
        USHORT got;
        if (USHORT rc = DosRead(t.inputFile, SpoolBuffer, kSpoolPiece, &got)) {
            if (rc == ERROR_INTERRUPT)
                EndPrintJob(JOB_DONE);
            t.readError = rc;
            break;
        }
        if (got == 0)
            break;
        if (USHORT rc = DosWrite(t.spoolFile, SpoolBuffer, got))
            SpoolFailed(rc);
    }
    if (USHORT rc = DosRewind(t.spoolFile))
        SpoolFailed(rc);
    DosClose(t.inputFile);
    t.inputFile = t.spoolFile;
    t.spoolFile = 0;
}

void WriteProlog(const PrintJobRecord* j, const DocumentCharset* charset)
{
    if (charset)
        OutProlog(kChannel, { *j, MappedTitle, kMappedLines, charset });
    else
        OutProlog(kChannel, { *j, DocumentTitle(InputPath), kJobLines, nullptr });
}

void RunPrintJob(PrintJobRecord* job)
{
    PrintThreadState& t = PrintThread;
    t = PrintThreadState {};
    // Waits for a FIFO, a slow device or a serial line give up on a stop.
    SetThreadStopFlag(&job->keepPrinting);
    t.job = job;
    t.tabWidth = static_cast<USHORT>(job->tabIndex + 2);
    t.numberLines = job->lineNumbers;
    JobFault = JobFaultRecord {};
    JobProgress.filesDone = 0;
    JobProgress.bytesWritten = 0;
    std::fill(std::begin(JobMissingGlyphs), std::end(JobMissingGlyphs), ULONG { 0 });
    JobFontFault.clear();

    for (int k = 0; k < kFileListEntries && FileList.entry[k][0] != '\0'; k++) {
        t.lineNumber = 0;
        t.column = -1;
        t.readError = NO_ERROR;
        strncpy(InputPath, FileList.entry[k], kPathSize - 1);
        InputPath[kPathSize - 1] = '\0';

        USHORT action;
        if (USHORT rc = DosOpen2(InputPath, &t.inputFile, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREADWRITE, nullptr, 0)) {
            t.inputFile = 0;
            EndPrintJobFor(JOB_INPUT_FAILED, InputPath, rc);
        }

        const char* outputName = OutputName();
        const bool replacing = job->port == PORT_FILE && OutputReplacement[0];
        std::string cause;
        USHORT rc = StreamOpen(replacing ? OutputReplacement : outputName, job->port == PORT_FILE ? "ab" : "wb",
            &t.outputStream, DocumentTitle(InputPath), &cause);
        if (rc != NO_ERROR)
            EndPrintJobFor(JOB_OUTPUT_FAILED, outputName, rc, cause);
        // Appending a file to itself would never end.
        if (StreamIsFile(t.outputStream, t.inputFile))
            EndPrintJob(JOB_OUTPUT_FAILED, outputName, kSameFile);

        SpoolInput(job);
        const DocumentCharset* charset = ChooseCharset(job, DocumentTitle(InputPath));
        WriteProlog(job, charset);
        JobMissingGlyphs[k] = ConvertBody(charset);

        DosClose(t.inputFile);
        t.inputFile = 0;
        t.bytesBefore += StreamTell(t.outputStream);
        // A failure to hand on the rest still finds the document open, so
        // that it is abandoned like any other cut-off one.
        if ((rc = StreamFlush(t.outputStream, &cause)) != NO_ERROR)
            EndPrintJobFor(JOB_WRITE_FAILED, outputName, rc, cause);
        rc = StreamClose(t.outputStream, &cause);
        t.outputStream = nullptr;
        if (rc != NO_ERROR)
            EndPrintJobFor(JOB_WRITE_FAILED, outputName, rc, cause);
        if (t.readError != NO_ERROR)
            EndPrintJobFor(JOB_READ_FAILED, InputPath, t.readError);
        JobProgress.filesDone.store(static_cast<ULONG>(k + 1));
    }
    EndPrintJob(JOB_DONE);
}

} // namespace

void PRINTIT(void* job)
{
    RunPrintJob(static_cast<PrintJobRecord*>(job));
}
