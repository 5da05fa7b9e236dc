/*
 * Support shared by the fuzz targets: a scratch folder, whole-file reads and writes, a body
 * conversion whose output comes back as bytes, and the report that ends a failed run. ConvertFile
 * builds the global PrintThread from PrintJob, so a caller fills PrintJob first. CaptureOutput
 * then points the thread's output stream at one fixed file in the scratch folder and reads it
 * back. Because that state and that file are shared, conversions must run one after another.
 */
#include "fuzz/fuzzlib.h"

#include "engine/body.h"
#include "engine/output.h"
#include "platform/files.h"
#include "platform/stream.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace {

std::string gScratch;

void RemoveScratch()
{
    // Depth first, so a folder is empty when its turn comes; symbolic links are removed, not
    // followed.
    nftw(
        gScratch.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace

const std::string& ScratchFolder()
{
    if (gScratch.empty()) {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/karvo-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern then holds the real name.
        if (!mkdtemp(pattern.data())) {
            perror(pattern.c_str());
            abort();
        }
        gScratch = pattern;
        // Runs on a normal exit only: abort, as in Violation, leaves the folder on disk.
        atexit(RemoveScratch);
    }
    return gScratch;
}

void WriteBytes(const std::string& path, const void* data, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
        perror(path.c_str());
        abort();
    }
    close(fd);
}

std::string ReadBytes(const std::string& path)
{
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened reads as an empty one.
    if (fd < 0)
        return bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

std::string CaptureOutput(const std::function<void()>& write)
{
    const std::string out = ScratchFolder() + "/out";
    PrintJob.keepPrinting = 1;
    PrintThread.job = &PrintJob;
    FUZZ_CHECK(StreamOpen(out.c_str(), "wb", &PrintThread.outputStream) == 0, out);
    write();
    FUZZ_CHECK(StreamClose(PrintThread.outputStream) == 0, out);
    PrintThread.outputStream = nullptr;
    return ReadBytes(out);
}

void Violation(const char* what, const std::string& detail)
{
    fprintf(stderr, "\nkarvo fuzz: violated: %s\n", what);
    if (!detail.empty()) {
        // Control bytes as escapes, so the line shows what was there.
        std::string shown;
        // Unsigned, so that byte 0xC3 prints as \xC3 rather than sign-extended.
        for (unsigned char c : detail) {
            char hex[8];
            if (c < 0x20 || c >= 0x7F) {
                snprintf(hex, sizeof hex, "\\x%02X", c);
                shown += hex;
            } else {
                shown += static_cast<char>(c);
            }
        }
        fprintf(stderr, "karvo fuzz: at: %s\n", shown.c_str());
    }
    abort();
}

std::string ConvertFile(
    const std::string& input, size_t buffer, const DocumentCharset* charset, std::optional<ULONG> turns)
{
    SetStreamBufferSize(buffer);
    PrintThreadState& t = PrintThread;
    // A fresh state, so nothing carries over from the previous conversion.
    t = PrintThreadState {};
    t.job = &PrintJob;
    t.endOfJob = PrintJob.dsc != 1;
    // Tab indexes 0 to 8 give widths 2 to 10.
    t.tabWidth = static_cast<USHORT>(PrintJob.tabIndex + 2);
    t.numberLines = PrintJob.lineNumbers;
    t.lineNumber = 0;
    t.column = -1;
    USHORT action;
    FUZZ_CHECK(DosOpen2(input.c_str(), &t.inputFile, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREADWRITE, nullptr, 0)
        == 0);
    std::string out = CaptureOutput([charset, turns] {
        if (turns)
            ConvertBodyTurning(charset, *turns);
        else
            ConvertBody(charset);
    });
    FUZZ_CHECK(t.readError == 0);
    DosClose(t.inputFile);
    t.inputFile = 0;
    return out;
}
