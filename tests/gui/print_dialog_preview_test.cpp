// File > Preview...: the pages of the files to print, made as a PDF on
// the print thread with the current settings and shown by Poppler; its
// page counter and keys, a settings change that makes it again, and its
// Print, which prints what the Print dialog prints.
#include "tests/gui/print_dialog_fixture.h"

#include "engine/printjob.h"
#include "platform/preview.h"
#include "platform/stream.h"
#include "platform/window.h"
#include "resources/karvo.h"
#include "settings/settings.h"
#include "shell/shell.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// 66 lines a page, each saying its page.
std::string Pages(int pages)
{
    std::string text;
    for (int page = 1; page <= pages; page++) {
        for (int line = 0; line < 66; line++)
            text += "page " + std::to_string(page) + "\n";
    }
    return text;
}

QWidget* PreviewWidget()
{
    return static_cast<QWidget*>(WinQueryHostWidget(PreviewWindow()));
}

class PreviewTest : public PrintDialogTest {
protected:
    void SetUp() override
    {
        PrintDialogTest::SetUp();
        WriteFile(text + "/long.txt", Pages(12));
        EnterText();
    }
    void TearDown() override
    {
        ClosePreview();
        PrintDialogTest::TearDown();
    }

    // Preview... with the Print dialog's choice of long.txt, when asked.
    void Preview(bool choose)
    {
        ModalAnswerer answerer;
        if (choose)
            answerer.Add(OnDialog([](HWND dialog) {
                TypeName(dialog, "long.txt");
                Command(dialog, DID_OK);
            }));
        WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_PREVIEW), 0);
        ASSERT_TRUE(PumpUntil([] { return printing == 0 && PreviewWindow() != 0; }));
        ASSERT_TRUE(PumpUntil([] { return WinQueryPreviewPlace(PreviewWindow()).pages > 0; }));
        EXPECT_EQ(answerer.unused(), 0u);
    }
};

TEST_F(PreviewTest, ShowsEverySheetOfEachLayoutAndTurnsItsPages)
{
    const struct {
        USHORT layout;
        int sheets;
    } rows[] = { { IDM_ONEUP, 12 }, { IDM_TWOUP, 6 }, { IDM_FOURUP, 3 } };
    bool first = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.layout);
        Settings.layoutId = row.layout;
        Preview(first);
        first = false;
        ASSERT_EQ(WinQueryPreviewPlace(PreviewWindow()).pages, row.sheets);
        QWidget* window = PreviewWidget();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        QTest::keyClick(window, Qt::Key_Home);
        EXPECT_EQ(WinQueryPreviewCounter(PreviewWindow()), "Page 1 of " + std::to_string(row.sheets));
        QTest::keyClick(window, Qt::Key_PageDown);
        EXPECT_EQ(WinQueryPreviewPlace(PreviewWindow()).page, 2);
        QTest::keyClick(window, Qt::Key_End);
        EXPECT_EQ(WinQueryPreviewPlace(PreviewWindow()).page, row.sheets);
        QTest::keyClick(window, Qt::Key_PageDown);
        EXPECT_EQ(WinQueryPreviewPlace(PreviewWindow()).page, row.sheets) << "the last page stays";
        QTest::keyClick(window, Qt::Key_PageUp);
        EXPECT_EQ(WinQueryPreviewPlace(PreviewWindow()).page, row.sheets - 1);
        EXPECT_NE(window->windowTitle().toLower().toStdString().find("long.txt"), std::string::npos)
            << window->windowTitle().toStdString();
    }
}

// A long file shows its first sheets first, then every page, staying on
// the page shown.
TEST_F(PreviewTest, ALongFileShowsItsFirstSheetsFirst)
{
    WriteFile(text + "/long.txt", Pages(400));
    Settings.layoutId = IDM_ONEUP;
    // The dialog asks for the file first.
    ModalAnswerer answerer({ OnDialog([](HWND dialog) {
        TypeName(dialog, "long.txt");
        Command(dialog, DID_OK);
    }) });
    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_PREVIEW), 0);
    ASSERT_TRUE(PumpUntil([] { return PreviewWindow() != 0 && WinQueryPreviewPlace(PreviewWindow()).pages > 0; }));
    EXPECT_EQ(WinQueryPreviewPlace(PreviewWindow()).pages, 8) << "the first round";
    EXPECT_EQ(printing, 1) << "the rest is being made";
    QTest::keyClick(PreviewWidget(), Qt::Key_End);
    ASSERT_TRUE(PumpUntil([] { return printing == 0; }));
    EXPECT_EQ(WinQueryPreviewPlace(PreviewWindow()).pages, 400);
    EXPECT_EQ(WinQueryPreviewPlace(PreviewWindow()).page, 8) << "the page shown stays";
    EXPECT_EQ(answerer.unused(), 0u);
}

TEST_F(PreviewTest, ASettingsChangeMakesThePagesAgain)
{
    Settings.layoutId = IDM_ONEUP;
    Preview(true);
    ASSERT_EQ(WinQueryPreviewPlace(PreviewWindow()).pages, 12);
    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_FOURUP), 0);
    EXPECT_EQ(Settings.layoutId, IDM_FOURUP);
    ASSERT_TRUE(PumpUntil([] { return printing == 0 && WinQueryPreviewPlace(PreviewWindow()).pages == 3; }));
}

TEST_F(PreviewTest, PrintFromThePreviewPrintsWhatThePrintDialogPrints)
{
    Preview(true);
    {
        ModalAnswerer answerer({ OutputTo(out) });
        WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_PREVIEWPRINT), 0);
        ASSERT_TRUE(PumpUntil([&] { return answerer.unused() == 0 && printing == 0; }));
    }
    const std::string fromPreview = ReadFile(out);
    ASSERT_NE(fromPreview.find(" page 12) show"), std::string::npos) << fromPreview.substr(0, 300);
    ASSERT_EQ(StreamRemove(out.c_str()), 0);
    ModalAnswerer answerer({ OnDialog([](HWND dialog) {
                                TypeName(dialog, "long.txt");
                                Command(dialog, DID_OK);
                            }),
        OutputTo(out) });
    ASSERT_EQ(OpenPrintDialog(), 1u);
    ASSERT_TRUE(WaitForJob());
    EXPECT_TRUE(WithoutDscNamesAndDates(ReadFile(out)) == WithoutDscNamesAndDates(fromPreview));
}

// KARVO_PDFPAGES makes the preview open another module in place of
// pdfpages.so, Poppler's; one that does not exist stands for a module that
// is missing, which the preview names instead of its pages.
TEST(PreviewModuleTest, WithoutItsModuleThePreviewSaysWhy)
{
    ASSERT_EQ(setenv("KARVO_PDFPAGES", "nosuch.so", 1), 0);
    HWND preview = WinCreatePreview(0, { 0 });
    ASSERT_NE(preview, 0u);
    std::string why;
    EXPECT_FALSE(WinPreviewShow(preview, "/dev/null", "empty", &why));
    EXPECT_NE(why.find("the preview's module "), std::string::npos) << why;
    EXPECT_NE(why.find("/karvo/nosuch.so can not be opened"), std::string::npos) << why;
    EXPECT_EQ(WinQueryPreviewPlace(preview).pages, 0);
    WinDestroyWindow(preview);
}

} // namespace
