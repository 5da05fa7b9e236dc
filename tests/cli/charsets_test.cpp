// Texts in the 8-bit and multi-byte character sets, printed by karvo-print
// and read back from the PDF that ps2pdf makes of the document: a named
// set, Automatic's fallback under a locale, and the saved set of no menu
// item.
#include "engine/spool.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kWindows1252Text[] = "Price \x80 5, \x93quoted\x94 \x85 caf\xe9\n";
const char kWindows1252Read[] = "Price \u20ac 5, \u201cquoted\u201d \u2026 caf\u00e9";
const char kLatin2Text[] = "\xa3\xf3"
                           "d\xbc\n";

// The hexadecimal digits of an entry of OS2.INI.
std::string HexOf(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

class CharsetsTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/ps2pdf", X_OK) != 0 || access("/usr/bin/pdftotext", X_OK) != 0)
            GTEST_SKIP() << "no ps2pdf or pdftotext";
    }

    // The document of file, or of standard input when file is empty.
    std::string Document(std::vector<std::string> args, const std::vector<std::string>& env = {})
    {
        std::vector<std::string> all = { "SOURCE_DATE_EPOCH=700000000", "XDG_CONFIG_HOME=" + dir.path() };
        all.insert(all.end(), env.begin(), env.end());
        ProcessResult r = RunKarvoPrint(args, all);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        lastErr = r.err;
        return r.out;
    }

    // The text pdftotext reads from the PDF of document.
    std::string Read(const std::string& document)
    {
        WriteFile(dir / "doc.ps", document);
        ProcessResult pdf = RunProcess({ "/usr/bin/ps2pdf", dir / "doc.ps", dir / "doc.pdf" });
        EXPECT_EQ(pdf.exitCode, 0) << pdf.err;
        return RunProcess({ "/usr/bin/pdftotext", dir / "doc.pdf", "-" }).out;
    }

    // A Latin-2 locale of the test's own, or an empty list when the
    // system cannot make one.
    std::vector<std::string> PolishLocale()
    {
        mkdir((dir / "locales").c_str(), 0700);
        ProcessResult made
            = RunProcess({ "/usr/bin/localedef", "-i", "pl_PL", "-f", "ISO-8859-2", dir / "locales/pl_PL.ISO-8859-2" });
        if (made.exitCode != 0)
            return {};
        return { "LOCPATH=" + dir / "locales", "LC_ALL=pl_PL.ISO-8859-2" };
    }

    TempDir dir;
    std::string lastErr;
};

TEST_F(CharsetsTest, Windows1252ByNameAndUnderAutomatic)
{
    WriteFile(dir / "prices.txt", kWindows1252Text);
    const std::string named = Document({ "--encoding", "windows-1252", dir / "prices.txt" });
    EXPECT_NE(Read(named).find(kWindows1252Read), std::string::npos) << Read(named);
    // A UTF-8 locale falls back to windows-1252; so does the C locale.
    for (const char* locale : { "LC_ALL=C.UTF-8", "LC_ALL=C" }) {
        const std::string automatic = Document({ dir / "prices.txt" }, { locale });
        EXPECT_NE(Read(automatic).find(kWindows1252Read), std::string::npos) << locale;
    }
}

// A text that Latin-1 and windows-1252 read alike prints as it did.
TEST_F(CharsetsTest, ALatin1TextKeepsItsDocument)
{
    WriteFile(dir / "cafe.txt", "caf\xe9 na\xefve \xbd\n");
    const std::string automatic = Document({ dir / "cafe.txt" }, { "LC_ALL=C.UTF-8" });
    EXPECT_EQ(automatic, Document({ "--encoding", "latin-1", dir / "cafe.txt" }));
    EXPECT_NE(Read(automatic).find("caf\u00e9 na\u00efve \u00bd"), std::string::npos);
}

TEST_F(CharsetsTest, Latin2UnderAPolishLocale)
{
    WriteFile(dir / "city.txt", kLatin2Text);
    const std::vector<std::string> polish = PolishLocale();
    if (polish.empty())
        GTEST_SKIP() << "no pl_PL.ISO-8859-2 locale can be made here";
    EXPECT_NE(Read(Document({ dir / "city.txt" }, polish)).find("\u0141\u00f3d\u017a"), std::string::npos);
    EXPECT_NE(Read(Document({ "--encoding", "iso-8859-2", dir / "city.txt" })).find("\u0141\u00f3d\u017a"),
        std::string::npos);
    // Elsewhere the same bytes are windows-1252's, which reads them as
    // Latin-1 does.
    EXPECT_NE(
        Read(Document({ dir / "city.txt" }, { "LC_ALL=C.UTF-8" })).find("\u00a3\u00f3d\u00bc"), std::string::npos);
}

// Multi-byte sets, and the 8-bit ones, print exactly as the same text in
// UTF-8 does.
TEST_F(CharsetsTest, MultiByteSetsPrintAsTheirUtf8)
{
    const struct {
        const char* set;
        std::string text;
        std::string utf8;
    } rows[] = {
        { "shift_jis", "\x93\xfa\x96\x7b\x8c\xea: \x83\x65\x83\x4c\x83\x58\x83\x67\n",
            "\u65e5\u672c\u8a9e: \u30c6\u30ad\u30b9\u30c8\n" },
        { "gb18030", "\xd6\xd0\xce\xc4 text\n", "\u4e2d\u6587 text\n" },
        { "big5", "\xa4\xa4\xa4\xe5\n", "\u4e2d\u6587\n" },
        { "euc-kr", "\xc7\xd1\xb1\xdb\n", "\ud55c\uae00\n" },
        { "koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4\n", "\u041f\u0440\u0438\u0432\u0435\u0442\n" },
    };
    for (const auto& row : rows) {
        WriteFile(dir / "in.txt", row.text);
        WriteFile(dir / "utf8.txt", row.utf8);
        const std::string fromFile = Document({ "--encoding", row.set, "--factory-settings", dir / "in.txt" });
        std::string asUtf8 = Document({ "--encoding", "utf-8", "--factory-settings", dir / "utf8.txt" });
        // The header shows the file's own name.
        const std::string name = dir / "utf8.txt";
        for (size_t at; (at = asUtf8.find(name)) != std::string::npos;)
            asUtf8.replace(at, name.size(), dir / "in.txt");
        EXPECT_EQ(fromFile, asUtf8) << row.set;
        std::string want = row.utf8;
        want.pop_back();
        EXPECT_NE(Read(fromFile).find(want), std::string::npos) << row.set;
    }
}

// Each byte that is no character of the set prints as one mark, and the
// text goes on after it; a sequence cut by the end of the file is one.
TEST_F(CharsetsTest, InvalidBytesPrintOneMarkEach)
{
    WriteFile(dir / "broken.txt", "a\x81 b \x93\xfa c\xff\xff d \x93");
    const std::string text = Read(Document({ "--encoding", "shift_jis", dir / "broken.txt" }));
    EXPECT_NE(text.find("a? b \u65e5 c?? d ?"), std::string::npos) << text;
    EXPECT_NE(lastErr.find(": 4 "), std::string::npos) << "four marks counted: " << lastErr;
}

TEST_F(CharsetsTest, AsIsKeepsTheBytes)
{
    WriteFile(dir / "prices.txt", kWindows1252Text);
    const std::string asIs = Document({ "--encoding", "as-is", "--no-line-numbers", dir / "prices.txt" });
    EXPECT_NE(asIs.find(std::string("(Price \x80 5, \x93quoted\x94 \x85 caf\xe9) show crlf")), std::string::npos);
}

TEST_F(CharsetsTest, AnUnknownSetIsAMistake)
{
    ProcessResult r = RunKarvoPrint({ "--encoding", "klingon", dir / "x.txt" });
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.err, "karvo-print: --encoding: 'klingon' is not a character set the system knows (see --help)\n");
}

// A set of no menu item is saved in an entry of its own; one the system
// no longer knows leaves Automatic.
TEST_F(CharsetsTest, ASetOfNoMenuItemIsSavedByName)
{
    WriteFile(dir / "prices.txt", kWindows1252Text);
    ProcessResult saved
        = RunKarvoPrint({ "--encoding", "MS-ANSI", "--save-settings" }, { "XDG_CONFIG_HOME=" + dir.path() });
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const std::string profile = ReadFile(dir / "karvo/OS2.INI");
    EXPECT_NE(profile.find("\nCHARSET=" + HexOf("MS-ANSI") + "\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("\nOPTIONS2=ac03"), std::string::npos) << profile;
    EXPECT_NE(Read(Document({ dir / "prices.txt" })).find(kWindows1252Read), std::string::npos);

    ProcessResult listed
        = RunKarvoPrint({ "--encoding", "koi8-r", "--save-settings" }, { "XDG_CONFIG_HOME=" + dir.path() });
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(ReadFile(dir / "karvo/OS2.INI").find("\nCHARSET=\n"), std::string::npos);

    WriteFile(
        dir / "karvo/OS2.INI", "[KARVO BY QUENDAL STUDIOS]\nOPTIONS2=ac03a203\nCHARSET=" + HexOf("klingon") + "\n");
    WriteFile(dir / "cafe.txt", "caf\xe9\n");
    EXPECT_EQ(Document({ dir / "cafe.txt" }), Document({ "--factory-settings", dir / "cafe.txt" }));
}

TEST(CharsetFallbackTest, TheLocalesEightBitSetElseWindows1252)
{
    const struct {
        const char* locale;
        const char* fallback;
    } rows[] = {
        { "ISO-8859-2", "ISO-8859-2" },
        { "ISO-8859-1", "ISO-8859-1" },
        { "KOI8-R", "KOI8-R" },
        { "UTF-8", "WINDOWS-1252" },
        { "ANSI_X3.4-1968", "WINDOWS-1252" },
        { "EUC-JP", "WINDOWS-1252" },
        { "SHIFT_JIS", "WINDOWS-1252" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(FallbackFor(row.locale).name, row.fallback) << row.locale;

    // Which texts still print as Latin-1: a byte each.
    const struct {
        const char* locale;
        BYTE byte;
        bool asLatin1;
    } bytes[] = {
        { "UTF-8", 0xE9, true },
        { "UTF-8", 0xA0, true },
        { "UTF-8", 0x80, false },
        { "UTF-8", 0x9F, false },
        { "ISO-8859-1", 0x85, true },
        { "ISO-8859-15", 0xE9, true },
        { "ISO-8859-15", 0xA4, false },
        { "ISO-8859-2", 0xA3, false },
    };
    for (const auto& row : bytes) {
        bool used[256] = {};
        used['a'] = used[row.byte] = true;
        EXPECT_EQ(ReadsAsLatin1(FallbackFor(row.locale), used), row.asLatin1) << row.locale << " " << int { row.byte };
    }
}

} // namespace
