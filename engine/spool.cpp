#include "engine/spool.h"

#include "platform/codeset.h"
#include "platform/errors.h"
#include "platform/files.h"

#include <cstdio>
#include <vector>

namespace {

const char kWindows1252[] = "WINDOWS-1252";

// The copy could not be made or written: the job ends with the folder and
// what went wrong.
[[noreturn]] void SpoolFailed(USHORT rc)
{
    snprintf(JobReport.faultName, sizeof JobReport.faultName, "%s", QueryScratchFolder());
    snprintf(JobReport.faultCause, sizeof JobReport.faultCause, "%s, making a copy of the input there to read it ahead",
        DosErrorText(rc));
    EndPrintJob(JOB_READ_FAILED, JobReport.faultName, JobReport.faultCause);
}

// Copies t.inputFile from where it stands to its end into a new scratch
// file, through converter when one is given, and puts the copy in its
// place.
HFILE CopyInput(const PrintJobRecord& job, PrintThreadState& t, BYTE* buffer, CodesetConverter* converter)
{
    if (USHORT rc = DosOpenScratchFile(&t.spoolFile)) {
        t.spoolFile = 0;
        SpoolFailed(rc);
    }
    std::string converted;
    auto write = [&t](const void* bytes, size_t count) {
        if (USHORT rc = DosWrite(t.spoolFile, bytes, static_cast<uint32_t>(count)))
            SpoolFailed(rc);
    };
    for (;;) {
        if (!job.keepPrinting.load(std::memory_order_relaxed))
            EndPrintJob(JOB_DONE);
        USHORT got;
        if (USHORT rc = DosRead(t.inputFile, buffer, kSpoolPiece, &got)) {
            if (rc == ERROR_INTERRUPT)
                EndPrintJob(JOB_DONE);
            t.readError = rc;
            break;
        }
        if (got == 0)
            break;
        if (!converter) {
            write(buffer, got);
            continue;
        }
        converted.clear();
        converter->Convert(buffer, got, &converted);
        write(converted.data(), converted.size());
    }
    if (converter) {
        converted.clear();
        converter->Finish(&converted);
        write(converted.data(), converted.size());
    }
    if (USHORT rc = DosRewind(t.spoolFile))
        SpoolFailed(rc);
    DosClose(t.inputFile);
    t.inputFile = t.spoolFile;
    t.spoolFile = 0;
    return t.inputFile;
}

} // namespace

void SpoolInput(const PrintJobRecord& job, PrintThreadState& t, BYTE (&buffer)[kSpoolPiece])
{
    const USHORT mode = job.charset;
    if (mode >= CHARSET_NAMED) {
        ConvertInput(job, t, job.charsetName);
        return;
    }
    const bool readAhead = mode == CHARSET_AUTO || mode == CHARSET_UTF8 || mode == CHARSET_LATIN1;
    // A document that shows its count of pages is converted twice.
    if ((!readAhead && !CountsPages(job)) || DosIsRegularFile(t.inputFile))
        return;
    CopyInput(job, t, buffer, nullptr);
}

HFILE ConvertInput(const PrintJobRecord& job, PrintThreadState& t, const char* codeset)
{
    CodesetConverter converter;
    // The command line and the saved settings take only known names; one
    // the system has lost since is the input's fault.
    if (!converter.Open(codeset)) {
        snprintf(
            JobReport.faultCause, sizeof JobReport.faultCause, "the system cannot read the character set %s", codeset);
        EndPrintJob(JOB_READ_FAILED, InputPath, JobReport.faultCause);
    }
    std::vector<BYTE> buffer(kSpoolPiece);
    return CopyInput(job, t, buffer.data(), &converter);
}

CharsetFallback FallbackFor(const std::string& localeCodeset)
{
    CharsetFallback fallback;
    if (EightBitCharacters(localeCodeset.c_str(), &fallback.characters)) {
        fallback.name = localeCodeset;
    } else if (EightBitCharacters(kWindows1252, &fallback.characters)) {
        fallback.name = kWindows1252;
    } else {
        // A system without windows-1252 still has Latin-1.
        fallback.name = "ISO-8859-1";
        for (char32_t b = 0; b < 256; b++)
            fallback.characters[b] = b;
    }
    return fallback;
}

const CharsetFallback& AutomaticFallback()
{
    static const CharsetFallback fallback = FallbackFor(LocaleCodeset());
    return fallback;
}

bool ReadsAsLatin1(const CharsetFallback& fallback, const bool bytes[256])
{
    for (char32_t b = 0; b < 256; b++) {
        if (bytes[b] && fallback.characters[b] != b)
            return false;
    }
    return true;
}
