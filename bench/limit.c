/* The least a program that turns a text into a document can do: read the
 * text once through user space and write as many bytes as the document
 * has, with karvo-print's buffer sizes and no work on the bytes.
 * bench/limit.sh builds it and times karvo-print against it.
 *
 *   limit [--reads N] INPUT OUTPUT_BYTES [OUTPUT]
 *
 * INPUT is read N times (1 when not given; 2 stands for a scan ahead of
 * the conversion) in pieces of 64 KiB, as karvo-print's input handle
 * reads.  Each piece of the last reading is copied into a buffer of
 * 256 KiB, the size of karvo-print's output buffers, and the buffer is
 * written whole each time it fills, so that the output grows with the
 * input: after a share s of the input, a share s of OUTPUT_BYTES has
 * been written.  When the document is bigger than its text (an empty line
 * becomes a line of PostScript) the buffer is written again as it is.
 * OUTPUT is a file made anew, or standard output when not given or "-".
 * One thread does it all, with no writer beside it.
 *
 * Exits 0 when every byte was read and written, 1 otherwise, 2 on a
 * wrong call.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kReadPiece = 64 * 1024, kWriteBuffer = 256 * 1024 };

static unsigned char gPiece[kReadPiece];
static unsigned char gBuffer[kWriteBuffer];
volatile unsigned gSum; /* what the scans saw, kept */

static int WriteAll(int fd, const unsigned char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

static ssize_t ReadSome(int fd, unsigned char* p, size_t n)
{
    for (;;) {
        ssize_t r = read(fd, p, n);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

static int Usage(void)
{
    fprintf(stderr, "usage: limit [--reads N] INPUT OUTPUT_BYTES [OUTPUT]\n");
    return 2;
}

int main(int argc, char** argv)
{
    int reads = 1;
    int a = 1;
    if (a + 1 < argc && strcmp(argv[a], "--reads") == 0) {
        reads = atoi(argv[a + 1]);
        a += 2;
    }
    if (reads < 1 || argc - a < 2 || argc - a > 3)
        return Usage();
    const char* inputName = argv[a];
    char* end;
    errno = 0;
    unsigned long long outputBytes = strtoull(argv[a + 1], &end, 10);
    if (errno || *end || end == argv[a + 1])
        return Usage();
    const char* outputName = argc - a == 3 ? argv[a + 2] : "-";

    int in = open(inputName, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        perror(inputName);
        return 1;
    }
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "limit: %s: not a regular file\n", inputName);
        return 1;
    }
    int out = strcmp(outputName, "-") == 0 ? STDOUT_FILENO
                                           : open(outputName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        perror(outputName);
        return 1;
    }

    /* The readings before the last one only look at the bytes, as a scan
     * does: their sum, stored, keeps the compiler from leaving them out. */
    unsigned sum = 0;
    for (int r = 1; r < reads; r++) {
        if (lseek(in, 0, SEEK_SET) != 0) {
            perror(inputName);
            return 1;
        }
        ssize_t got;
        while ((got = ReadSome(in, gPiece, sizeof gPiece)) > 0)
            sum += gPiece[got - 1];
        if (got < 0) {
            perror(inputName);
            return 1;
        }
    }
    if (reads > 1 && lseek(in, 0, SEEK_SET) != 0) {
        perror(inputName);
        return 1;
    }

    const uint64_t inputBytes = (uint64_t)st.st_size;
    uint64_t taken = 0;   /* input bytes of the last reading so far */
    uint64_t written = 0; /* output bytes so far */
    size_t used = 0;      /* of gBuffer */
    for (;;) {
        ssize_t got = ReadSome(in, gPiece, sizeof gPiece);
        if (got < 0) {
            perror(inputName);
            return 1;
        }
        if (got == 0)
            break;
        taken += (uint64_t)got;
        /* The output due after this much of the input. */
        uint64_t due = inputBytes ? (uint64_t)((long double)outputBytes * (long double)taken / inputBytes) : 0;
        if (due > outputBytes || taken >= inputBytes)
            due = outputBytes;
        /* The piece is copied once, as far as the output is due; output
         * due beyond it is the buffer written again as it is. */
        size_t from = 0;
        while (written + used < due) {
            size_t n = kWriteBuffer - used;
            if (n > due - written - used)
                n = (size_t)(due - written - used);
            if (from < (size_t)got) {
                if (n > (size_t)got - from)
                    n = (size_t)got - from;
                memcpy(gBuffer + used, gPiece + from, n);
                from += n;
            }
            used += n;
            if (used == kWriteBuffer) {
                if (WriteAll(out, gBuffer, used) != 0) {
                    perror(outputName);
                    return 1;
                }
                written += used;
                used = 0;
            }
        }
    }
    if (used > 0 && WriteAll(out, gBuffer, used) != 0) {
        perror(outputName);
        return 1;
    }
    written += used;
    if (written != outputBytes && inputBytes > 0) {
        fprintf(stderr, "limit: wrote %llu bytes of %llu\n", (unsigned long long)written, outputBytes);
        return 1;
    }
    if (out != STDOUT_FILENO && close(out) != 0) {
        perror(outputName);
        return 1;
    }
    gSum = sum;
    return 0;
}
