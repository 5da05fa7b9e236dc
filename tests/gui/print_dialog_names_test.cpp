// Names in the Print dialog as they are on disk: names that differ in
// case only, a directory beside a file of its name, UTF-8 and Latin-1
// names, names the old system could not hold, and a directory that went
// away.
#include "tests/gui/print_dialog_fixture.h"

#include "platform/drives.h"
#include "resources/karvo.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QString>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// ---- Names as they are on disk --------------------------------------------

// D:\Mixed holds Notes.txt and notes.txt, the file docs beside the
// directory Docs, and café.txt in UTF-8; each file's text is its own.
class NamesOnDiskTest : public PrintDialogTest {
protected:
    void SetUp() override
    {
        PrintDialogTest::SetUp();
        mixed = root + "/Mixed";
        MakeDir(mixed);
        MakeDir(mixed + "/Docs");
        WriteFile(mixed + "/Notes.txt", "Capital notes\n");
        WriteFile(mixed + "/notes.txt", "small notes\n");
        WriteFile(mixed + "/docs", "the file docs\n");
        WriteFile(mixed + "/Docs/inside.txt", "inside Docs\n");
        WriteFile(mixed + "/caf\xC3\xA9.txt", "coffee\n");
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Mixed", 0), 0);
    }

    // Each document of an output, from its first line to the next one's.
    static Strings Documents(const std::string& output)
    {
        Strings documents;
        for (size_t at = output.find("%!PS-Adobe"); at != std::string::npos;) {
            size_t next = output.find("%!PS-Adobe", at + 1);
            documents.push_back(output.substr(at, next == std::string::npos ? next : next - at));
            at = next;
        }
        return documents;
    }

    std::string mixed;
};

// A name as its document's header holds it: a UTF-8 name decoded on its
// own, whatever the text's character set, so é is its code in the
// re-encoded fonts, 0xE9.
std::string Printed(const std::string& path)
{
    return Replaced(Replaced(path, "\xC3\xA9", "\xE9"), "\xC3\x89", "\xC9");
}

Strings Printed(const Strings& paths)
{
    Strings printed;
    for (const std::string& path : paths)
        printed.push_back(Printed(path));
    return printed;
}

TEST_F(NamesOnDiskTest, AnEntryPickedFromTheListIsTheOneOnDisk)
{
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
        Strings paths;
        Strings texts; // a piece of each document's text
    };
    auto row = [](HWND d, const std::string& name) {
        Strings items = Items(d, IDC_FILELIST);
        return static_cast<int>(std::find(items.begin(), items.end(), name) - items.begin());
    };
    const Case cases[] = {
        { "a double click on notes.txt",
            [&](HWND d) { DoubleClick(Control<QListWidget>(d, IDC_FILELIST), row(d, "notes.txt")); },
            { "D:\\Mixed\\notes.txt" }, { "small notes" } },
        { "a double click on Notes.txt",
            [&](HWND d) { DoubleClick(Control<QListWidget>(d, IDC_FILELIST), row(d, "Notes.txt")); },
            { "D:\\Mixed\\NOTES.TXT" }, { "Capital notes" } },
        { "notes.txt selected, OK",
            [](HWND d) {
                Select(d, IDC_FILELIST, "notes.txt");
                Command(d, DID_OK);
            },
            { "D:\\Mixed\\notes.txt" }, { "small notes" } },
        { "all selected, OK",
            [](HWND d) {
                SelectAll(d, IDC_FILELIST);
                Command(d, DID_OK);
            },
            { "D:\\Mixed\\CAF\xC3\x89.TXT", "D:\\Mixed\\DOCS", "D:\\Mixed\\NOTES.TXT", "D:\\Mixed\\notes.txt" },
            { "coffee", "the file docs", "Capital notes", "small notes" } },
        { "Enter on the file docs beside the directory Docs",
            [](HWND d) {
                Select(d, IDC_FILELIST, "docs");
                Notify(d, IDC_FILELIST, LN_ENTER);
            },
            { "D:\\Mixed\\DOCS" }, { "the file docs" } },
        // Typed names: an entry of exactly that name wins.
        { "notes.txt typed",
            [](HWND d) {
                TypeName(d, "notes.txt");
                Command(d, DID_OK);
            },
            { "D:\\Mixed\\notes.txt" }, { "small notes" } },
        { "NOTES.TXT typed",
            [](HWND d) {
                TypeName(d, "NOTES.TXT");
                Command(d, DID_OK);
            },
            { "D:\\Mixed\\NOTES.TXT" }, { "Capital notes" } },
        { "docs typed",
            [](HWND d) {
                TypeName(d, "docs");
                Command(d, DID_OK);
            },
            { "D:\\Mixed\\DOCS" }, { "the file docs" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Mixed", 0), 0);
        remove(out.c_str());
        ModalAnswerer answerer({ OnDialog(c.act), OutputTo(out) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        EXPECT_EQ(FileListPaths(), c.paths);
        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(answerer.records().size(), 2u) << "a box after the job";
        std::string output = ReadFile(out);
        EXPECT_EQ(HeaderNames(output), PsStrings(Printed(c.paths)));
        Strings documents = Documents(output);
        ASSERT_EQ(documents.size(), c.texts.size());
        for (size_t i = 0; i < documents.size(); i++)
            EXPECT_NE(documents[i].find("( 1 " + c.texts[i] + ") show crlf"), std::string::npos) << c.texts[i];
        // Printing a file never changes the directory.
        EXPECT_EQ(CurrentDir(), "Mixed");
    }
}

TEST_F(NamesOnDiskTest, ADirectoryBesideAFileOfTheSameNameIsEntered)
{
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
    };
    const Case cases[] = {
        { "a double click on Docs", [](HWND d) { EnterEntry(d, "Docs"); } },
        { "DOCS typed",
            [](HWND d) {
                TypeName(d, "DOCS");
                Command(d, DID_OK);
            } },
        { "Docs/ typed",
            [](HWND d) {
                TypeName(d, "Docs/");
                Command(d, DID_OK);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Mixed", 0), 0);
        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
            EXPECT_EQ(Items(dialog, IDC_DIRLIST), (Strings { " C:", " D:", "..", "Docs" }));
            c.act(dialog);
            EXPECT_TRUE(IsUp(dialog));
            EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\Mixed\\Docs");
            EXPECT_EQ(Items(dialog, IDC_FILELIST), (Strings { "inside.txt" }));
            EXPECT_EQ(Text(dialog, IDC_FILENAME), "");
            Command(dialog, DID_CANCEL);
        }) });
        EXPECT_EQ(OpenPrintDialog(), 0u);
        EXPECT_EQ(answerer.records().size(), 1u);
    }
}

// Names are shown as UTF-8, a byte that is none as its Latin-1
// character; the bytes on disk are what is opened, and the header shows
// the same characters (Printed).
TEST_F(NamesOnDiskTest, NamesAreShownAsUtf8AndPrintedAsTheirBytes)
{
    const std::string latin1 = "r\xE9sum\xE9.txt";
    const std::string utf8Dir = "\xC3\x9C"
                                "ber";
    WriteFile(mixed + "/" + latin1, "latin one\n");
    MakeDir(mixed + "/" + utf8Dir);
    struct Case {
        std::string name;
        QString shown;
        std::string path;
        const char* text;
    };
    const Case cases[] = {
        { "caf\xC3\xA9.txt", QString::fromUtf8("caf\xC3\xA9.txt"), "D:\\Mixed\\CAF\xC3\x89.TXT", "coffee" },
        { latin1, QString::fromUtf8("r\xC3\xA9sum\xC3\xA9.txt"), "D:\\Mixed\\R\xE9SUM\xE9.TXT", "latin one" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Mixed", 0), 0);
        remove(out.c_str());
        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                    auto* files = Control<QListWidget>(dialog, IDC_FILELIST);
                                    ASSERT_NE(files, nullptr);
                                    EXPECT_EQ(files->findItems(c.shown, Qt::MatchExactly).size(), 1);
                                    auto* dirs = Control<QListWidget>(dialog, IDC_DIRLIST);
                                    QString utf8Shown = QString::fromUtf8(utf8Dir.c_str());
                                    EXPECT_EQ(dirs->findItems(utf8Shown, Qt::MatchExactly).size(), 1);
                                    Select(dialog, IDC_FILELIST, c.name);
                                    EXPECT_EQ(Control<QLineEdit>(dialog, IDC_FILENAME)->text(), c.shown);
                                    EXPECT_EQ(Text(dialog, IDC_FILENAME), c.name);
                                    Command(dialog, DID_OK);
                                }),
            OutputTo(out) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(FileListPaths(), (Strings { c.path }));
        ASSERT_TRUE(WaitForJob());
        std::string output = ReadFile(out);
        EXPECT_EQ(HeaderNames(output), (Strings { PsString(Printed(c.path)) }));
        EXPECT_NE(output.find(c.text), std::string::npos);
    }
    // The directory line too.
    ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
        EnterEntry(dialog, utf8Dir);
        EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\Mixed\\" + utf8Dir);
        EXPECT_EQ(Control<QLabel>(dialog, IDC_DIRECTORY)->text(),
            QString::fromUtf8("D:\\Mixed\\\xC3\x9C"
                              "ber"));
        Command(dialog, DID_CANCEL);
    }) });
    DosSelectDisk(4);
    ASSERT_EQ(DosChDir("\\Mixed", 0), 0);
    EXPECT_EQ(OpenPrintDialog(), 0u);
}

// Typed names beyond ASCII: every letter becomes its capital and is found
// in any case, and the file printed is the one on disk.
TEST_F(NamesOnDiskTest, TypedNamesFindTheirFileWhateverTheCaseOfAnyLetter)
{
    WriteFile(mixed + "/Привет.txt", "privet\n");
    MakeDir(mixed + "/Äpfel");
    WriteFile(mixed + "/Äpfel/Öl.txt", "oil\n");
    struct Case {
        std::string typed;
        std::string path;
        const char* text;
    };
    const Case cases[] = {
        { "привет.txt", "D:\\Mixed\\ПРИВЕТ.TXT", "privet" },
        { "ПРИВЕТ.TXT", "D:\\Mixed\\ПРИВЕТ.TXT", "privet" },
        { "пРиВеТ.tXt", "D:\\Mixed\\ПРИВЕТ.TXT", "privet" },
        { "äpfel/öl.txt", "D:\\Mixed\\Äpfel\\ÖL.TXT", "oil" },
        { "\\MIXED\\ÄPFEL\\öl.txt", "D:\\Mixed\\Äpfel\\ÖL.TXT", "oil" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Mixed", 0), 0);
        remove(out.c_str());
        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                    TypeName(dialog, c.typed);
                                    Command(dialog, DID_OK);
                                }),
            OutputTo(out) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        EXPECT_EQ(FileListPaths(), (Strings { c.path }));
        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(answerer.records().size(), 2u) << "no box after the job";
        EXPECT_NE(ReadFile(out).find(c.text), std::string::npos);
    }
}

// The window program's document of notes.txt beside Notes.txt, and of a
// UTF-8 name, is karvo-print's, but for the name in the header (and the
// glyphs that name needs).
TEST_F(NamesOnDiskTest, PrintsWhatKarvoPrintPrintsForNamesThatDifferInCase)
{
    const Strings names = { "caf\xC3\xA9.txt", "notes.txt" };
    const Strings dosPaths = { "D:\\Mixed\\CAF\xC3\x89.TXT", "D:\\Mixed\\notes.txt" };
    ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                for (const std::string& n : names)
                                    Select(dialog, IDC_FILELIST, n);
                                Command(dialog, DID_OK);
                            }),
        OutputTo(out) });
    EXPECT_EQ(OpenPrintDialog(), 1u);
    ASSERT_TRUE(WaitForJob());
    std::string window = ReadFile(out);
    EXPECT_NE(window.find("( 1 small notes) show crlf"), std::string::npos);
    EXPECT_EQ(window.find("Capital notes"), std::string::npos);

    std::string cliOut = tmp / "out/cli.ps";
    Strings args = { "--factory-settings", "--no-date-stamp", "-o", cliOut };
    for (const std::string& n : names)
        args.push_back(mixed + "/" + n);
    ProcessResult r = RunKarvoPrint(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected = ReadFile(cliOut);
    for (size_t i = 0; i < names.size(); i++)
        expected = Replaced(expected, "(" + PsString(Printed(mixed + "/" + names[i])) + ") show",
            "(" + PsString(Printed(dosPaths[i])) + ") show");
    // The header's CAFÉ needs the capital's glyph where karvo-print's café
    // needs the small letter's.
    expected = Replaced(expected, "233 /eacute ", "201 /Eacute ");
    EXPECT_TRUE(WithoutDscNamesAndDates(window) == WithoutDscNamesAndDates(expected))
        << "the documents differ from karvo-print's";
    EXPECT_EQ(HeaderNames(window), PsStrings(Printed(dosPaths)));
}

// Names no path of the old system can hold: with a backslash they are
// left out of the lists; a leading blank and a name longer than the file
// name field are listed and reached like any other.
TEST_F(NamesOnDiskTest, NamesTheOldSystemCouldNotHold)
{
    const std::string odd = root + "/Odd";
    const std::string longName = std::string(248, 'L') + ".txt"; // 252 characters
    MakeDir(odd);
    MakeDir(odd + "/back\\slash");
    MakeDir(odd + "/ Blank");
    WriteFile(odd + "/ Blank/in blank.txt", "in the blank one\n");
    MakeDir(odd + "/c:x");
    WriteFile(odd + "/c:x/colon.txt", "behind a colon\n");
    WriteFile(odd + "/two\\parts.txt", "cannot be named\n");
    WriteFile(odd + "/ lead.txt", "leading blank\n");
    WriteFile(odd + "/" + longName, "a long name\n");
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
        Strings paths;
        const char* text;
    };
    const Case cases[] = {
        { "a leading blank, double-clicked",
            [](HWND d) {
                Strings items = Items(d, IDC_FILELIST);
                int at = static_cast<int>(std::find(items.begin(), items.end(), " lead.txt") - items.begin());
                DoubleClick(Control<QListWidget>(d, IDC_FILELIST), at);
            },
            { "D:\\Odd\\ LEAD.TXT" }, "leading blank" },
        { "a name longer than the field, selected, OK",
            [&](HWND d) {
                Select(d, IDC_FILELIST, longName);
                EXPECT_EQ(Text(d, IDC_FILENAME), longName.substr(0, 250));
                Command(d, DID_OK);
            },
            { "D:\\Odd\\" + std::string(248, 'L') + ".TXT" }, "a long name" },
        { "a directory with a leading blank, entered, a file in it",
            [](HWND d) {
                EnterEntry(d, " Blank");
                EXPECT_EQ(Text(d, IDC_DIRECTORY), "D:\\Odd\\ Blank");
                Select(d, IDC_FILELIST, "in blank.txt");
                Command(d, DID_OK);
            },
            { "D:\\Odd\\ Blank\\IN BLANK.TXT" }, "in the blank one" },
        { "a directory whose name starts like a drive, entered, a file in it",
            [](HWND d) {
                EnterEntry(d, "c:x");
                EXPECT_EQ(Text(d, IDC_DIRECTORY), "D:\\Odd\\c:x");
                Select(d, IDC_FILELIST, "colon.txt");
                Command(d, DID_OK);
            },
            { "D:\\Odd\\c:x\\COLON.TXT" }, "behind a colon" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Odd", 0), 0);
        remove(out.c_str());
        ModalAnswerer answerer(
            { OnDialog([&](HWND dialog) {
                 // The drives come first; no entry holds a backslash.
                 EXPECT_EQ(Items(dialog, IDC_DIRLIST), (Strings { " C:", " D:", " Blank", "..", "c:x" }));
                 EXPECT_EQ(Items(dialog, IDC_FILELIST), (Strings { " lead.txt", longName }));
                 c.act(dialog);
             }),
                OutputTo(out) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(FileListPaths(), c.paths);
        ASSERT_TRUE(WaitForJob());
        EXPECT_NE(ReadFile(out).find(c.text), std::string::npos);
    }
}

// A directory that went away after the list was filled: a box says so,
// and the lists show what is there now.
TEST_F(PrintDialogTest, ADirectoryThatIsGoneIsNotEnteredAndTheBoxSaysSo)
{
    EnterText();
    ModalAnswerer answerer(
        { OnDialog([&](HWND dialog) {
             ASSERT_EQ(rmdir((text + "/archive").c_str()), 0);
             EnterEntry(dialog, "archive");
             EXPECT_TRUE(IsUp(dialog));
             EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\Text");
             EXPECT_EQ(Items(dialog, IDC_DIRLIST), (Strings { " C:", " D:", "..", ".config", "Sub" }));
             Command(dialog, DID_CANCEL);
         }),
            PressButton(QMessageBox::Ok) });
    EXPECT_EQ(OpenPrintDialog(), 0u);
    ASSERT_EQ(answerer.records().size(), 2u);
    ExpectWarningBox(answerer.records()[1], "Directory D:\\Text\\archive can not be entered: it is no longer there.");
    EXPECT_EQ(CurrentDir(), "Text");
}

} // namespace
