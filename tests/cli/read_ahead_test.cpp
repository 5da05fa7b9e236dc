// How often karvo-print reads a regular file for its document: the body
// once, and ahead of it once at most for what the prolog must know (the
// character set, the system fonts, the count of pages of a text that
// prints as its bytes), none when nothing needs it. The bytes read from the
// file are counted under strace.
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace {

// About 320 KB of text, five pieces of the read-ahead and more, of lines of
// line.
std::string Lines(const std::string& line)
{
    std::string text;
    for (int i = 0; text.size() < 320000; i++)
        text += line + " " + std::to_string(i) + "\n";
    return text;
}

struct ReadCase {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    // The times the file is read whole; the count that stops at a byte
    // beyond ASCII reads up to one buffer of the platform more.
    int reads;
};

std::vector<ReadCase> Cases()
{
    const std::string ascii = Lines("int value = compute(x) + 1; /* source-like */");
    const std::string cyrillic = Lines("\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451");
    const std::string latin1 = Lines("Gr\xfc\xdf"
                                     "e aus K\xf6ln");
    const std::string arabic = Lines("\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 text");
    const std::string total = "left|$% of $=|right";
    return {
        { "ascii", ascii, {}, 2 },
        { "ascii-as-is", ascii, { "--encoding", "as-is" }, 1 },
        { "ascii-page-total", ascii, { "--header", total }, 2 },
        { "ascii-as-is-page-total", ascii, { "--encoding", "as-is", "--header", total }, 2 },
        { "ascii-footer-total", ascii, { "--footer", "$% of $=", "--layout", "4" }, 2 },
        { "cyrillic", cyrillic, {}, 2 },
        { "latin1", latin1, {}, 2 },
        { "latin1-named", latin1, { "--encoding", "latin-1" }, 2 },
        { "arabic", arabic, {}, 2 },
        { "arabic-utf8", arabic, { "--encoding", "utf-8", "--layout", "2" }, 2 },
        // The character set and the count of the decoded text.
        { "cyrillic-page-total", cyrillic, { "--header", total }, 3 },
        { "ascii-then-arabic", ascii + arabic, { "--header", total }, 3 },
    };
}

// The bytes the lines of an strace -y trace say were read from path.
unsigned long long BytesReadFrom(const std::string& trace, const std::string& path)
{
    std::istringstream lines(trace);
    unsigned long long bytes = 0;
    const std::string descriptor = "<" + path + ">";
    for (std::string line; std::getline(lines, line);) {
        if (line.find(descriptor) == std::string::npos
            || (line.find("read(") == std::string::npos && line.find("pread64(") == std::string::npos))
            continue;
        const size_t equals = line.rfind("= ");
        if (equals != std::string::npos)
            bytes += std::strtoull(line.c_str() + equals + 2, nullptr, 10);
    }
    return bytes;
}

TEST(ReadAheadTest, AFileIsReadAheadOnceAtMost)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's run time does not run under strace";
#endif
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "needs strace";
    TempDir dir;
    // The platform's read-ahead buffer, at most, read past the first byte
    // beyond ASCII.
    constexpr unsigned long long kOneBuffer = 1 << 18;
    for (const ReadCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string input = dir / (std::string(c.name) + ".txt");
        WriteFile(input, c.text);
        const std::string trace = dir / "trace";
        std::vector<std::string> argv
            = { "/usr/bin/strace", "-f", "-y", "-e", "trace=read,pread64", "-o", trace, KARVO_PRINT };
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), { "-o", dir / "out.ps", input });
        const ProcessResult r = RunProcess(
            argv, { "SOURCE_DATE_EPOCH=700000000", "XDG_CONFIG_HOME=" + dir.path(), "XDG_CACHE_HOME=" + dir.path() });
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const unsigned long long read = BytesReadFrom(ReadFile(trace), input);
        const unsigned long long whole = c.reads * static_cast<unsigned long long>(c.text.size());
        EXPECT_GE(read, whole);
        EXPECT_LE(read, whole + kOneBuffer);
    }
}

} // namespace
