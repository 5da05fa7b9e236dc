/*
 * Describes the print options in one table and derives from it their start values, the check of a
 * value, the way from a menu id to its setting, and the codes a job prints with. Settings holds
 * menu ids for choices, 0 or 1 for toggles and a zero-based number for copies; JobCodesOf turns
 * these into codes, and FillPrintJob puts them with the watermark lines into the global print job.
 * The same rows, in the same order, lay out the saved profile entries. Values should pass
 * SettingAccepts before they are converted, as the conversion does not check them.
 */
#include "settings/settings.h"

#include "engine/printjob.h"
#include "platform/paper.h"
#include "resources/karvo.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr SettingSpelling kPorts[] = { { "LPT1", IDM_LPT1 }, { "LPT2", IDM_LPT2 }, { "LPT3", IDM_LPT3 },
    { "COM1", IDM_COM1 }, { "COM2", IDM_COM2 }, { "COM3", IDM_COM3 }, { "FILE", IDM_TOFILE } };
constexpr SettingSpelling kHalftones[] = { { "53", IDM_HALFTONE53 }, { "75", IDM_HALFTONE75 }, { "85", IDM_HALFTONE85 },
    { "100", IDM_HALFTONE100 }, { "133", IDM_HALFTONE133 } };
constexpr SettingSpelling kLayouts[] = { { "1", IDM_ONEUP }, { "2", IDM_TWOUP }, { "4", IDM_FOURUP } };
constexpr SettingSpelling kTabSizes[] = { { "2", IDM_TAB2 }, { "3", IDM_TAB3 }, { "4", IDM_TAB4 }, { "5", IDM_TAB5 },
    { "6", IDM_TAB6 }, { "7", IDM_TAB7 }, { "8", IDM_TAB8 }, { "9", IDM_TAB9 }, { "10", IDM_TAB10 } };
// Several spellings may share an id: ".5" and "0.50" both give IDM_BIND50, whose job code is 882 -
// 880 = 2.
constexpr SettingSpelling kBindings[] = { { "none", IDM_BINDNONE }, { ".25", IDM_BIND25 }, { "0.25", IDM_BIND25 },
    { ".50", IDM_BIND50 }, { ".5", IDM_BIND50 }, { "0.50", IDM_BIND50 }, { "0.5", IDM_BIND50 } };
constexpr SettingSpelling kBorders[]
    = { { "none", IDM_BORDERNONE }, { "thin", IDM_BORDERTHIN }, { "fountain", IDM_BORDERFOUNTAIN } };
constexpr SettingSpelling kWatermarks[] = { { "none", IDM_WMNONE }, { "very-light", IDM_WMVERYLIGHT },
    { "light", IDM_WMLIGHT }, { "medium", IDM_WMMEDIUM }, { "dark", IDM_WMDARK }, { "outline", IDM_WMOUTLINE } };
// The sets of the second block are spelled first as the system's
// converter names them: that spelling is the name a job converts from.
constexpr SettingSpelling kCharsets[] = { { "auto", IDM_CHARSETAUTO }, { "utf-8", IDM_CHARSETUTF8 },
    { "latin-1", IDM_CHARSETLATIN1 }, { "as-is", IDM_CHARSETASIS }, { "windows-1252", IDM_CHARSETCP1252 },
    { "iso-8859-15", IDM_CHARSETLATIN9 }, { "windows-1250", IDM_CHARSETCP1250 }, { "iso-8859-2", IDM_CHARSETLATIN2 },
    { "windows-1251", IDM_CHARSETCP1251 }, { "koi8-r", IDM_CHARSETKOI8R }, { "cp437", IDM_CHARSETCP437 },
    { "cp850", IDM_CHARSETCP850 }, { "shift_jis", IDM_CHARSETSJIS }, { "gb18030", IDM_CHARSETGB18030 },
    { "big5", IDM_CHARSETBIG5 }, { "euc-kr", IDM_CHARSETEUCKR }, { "utf8", IDM_CHARSETUTF8 },
    { "latin1", IDM_CHARSETLATIN1 }, { "iso-8859-1", IDM_CHARSETLATIN1 }, { "cp1252", IDM_CHARSETCP1252 },
    { "latin-9", IDM_CHARSETLATIN9 }, { "latin9", IDM_CHARSETLATIN9 }, { "cp1250", IDM_CHARSETCP1250 },
    { "latin-2", IDM_CHARSETLATIN2 }, { "latin2", IDM_CHARSETLATIN2 }, { "cp1251", IDM_CHARSETCP1251 },
    { "ibm437", IDM_CHARSETCP437 }, { "ibm850", IDM_CHARSETCP850 }, { "shift-jis", IDM_CHARSETSJIS },
    { "sjis", IDM_CHARSETSJIS }, { "euckr", IDM_CHARSETEUCKR } };
constexpr SettingSpelling kPapers[] = { { "letter", IDM_PAPERLETTER }, { "a4", IDM_PAPERA4 } };
constexpr SettingSpelling kDirections[] = { { "auto", IDM_DIRAUTO }, { "ltr", IDM_DIRLTR }, { "rtl", IDM_DIRRTL } };
// The value is the number of copies less one, so "3" is kept as 2 and a zeroed word means one
// copy.
constexpr SettingSpelling kCopies[] = { { "1", 0 }, { "2", 1 }, { "3", 2 }, { "4", 3 }, { "5", 4 }, { "6", 5 },
    { "7", 6 }, { "8", 7 }, { "9", 8 }, { "10", 9 } };

using K = SettingKind;
constexpr SavedIn P = SavedIn::Profile;
using S = SettingsRecord;
using J = JobCodes;

// The order of the rows is the saved format: the Profile rows are words 0 to 11 of one entry, the
// Options rows the words of another. Moving a row changes what existing profiles mean; a new
// Options row goes last, so that shorter entries still read correctly. The three ids or numbers in
// a row are first, last and start. For a toggle, first and last are its menu id, while its value
// is 0 or 1.
constexpr SettingDescription kRows[] = {
    { K::Choice, &S::portId, &J::port, IDM_LPT1, IDM_TOFILE, IDM_LPT1, P, "port", kPorts, false, nullptr },
    { K::Choice, &S::halftoneId, &J::halftone, IDM_HALFTONE53, IDM_HALFTONE133, IDM_HALFTONE75, P, "halftone",
        kHalftones, false, "screen in lines per inch" },
    { K::Choice, &S::layoutId, &J::layout, IDM_ONEUP, IDM_FOURUP, IDM_TWOUP, P, "layout", kLayouts, false,
        "pages per sheet" },
    { K::Choice, &S::tabId, &J::tabIndex, IDM_TAB2, IDM_TAB10, IDM_TAB8, P, "tab-size", kTabSizes, true, "" },
    { K::Toggle, &S::pageNumbers, &J::pageNumbers, IDM_PAGENUMBERS, IDM_PAGENUMBERS, 1, P, "page-numbers", {}, false,
        "" },
    { K::Toggle, &S::dateStamp, &J::dateStamp, IDM_DATESTAMP, IDM_DATESTAMP, 1, P, "date-stamp", {}, false,
        "date and time in the page header" },
    { K::Toggle, &S::fileNameHeader, &J::fileNameHeader, IDM_FILENAME, IDM_FILENAME, 1, P, "file-name", {}, false,
        "file name in the page header" },
    { K::Choice, &S::bindingId, &J::binding, IDM_BINDNONE, IDM_BIND50, IDM_BINDNONE, P, "binding", kBindings, false,
        "binding margin in inches" },
    { K::Toggle, &S::lineNumbers, &J::lineNumbers, IDM_LINENUMBERS, IDM_LINENUMBERS, 1, P, "line-numbers", {}, false,
        "" },
    { K::Choice, &S::borderId, &J::border, IDM_BORDERNONE, IDM_BORDERFOUNTAIN, IDM_BORDERFOUNTAIN, P, "border",
        kBorders, false, "page border" },
    { K::Choice, &S::watermarkId, &J::watermark, IDM_WMNONE, IDM_WMOUTLINE, IDM_WMVERYLIGHT, P, "watermark",
        kWatermarks, false, "" },
    { K::Toggle, &S::formFeeds, &J::formFeeds, IDM_FORMFEEDS, IDM_FORMFEEDS, 1, P, "form-feeds", {}, false,
        "a form feed starts a new page" },
    { K::Count, &S::copies, &J::copies, 0, 9, 0, SavedIn::Nowhere, "copies", kCopies, true, "copies of each page" },
    { K::Choice, &S::charsetId, &J::charset, IDM_CHARSETAUTO, IDM_CHARSETASIS, IDM_CHARSETAUTO, SavedIn::Options,
        "encoding", kCharsets, false, "character set of the text", IDM_CHARSETNAMED, IDM_CHARSETEUCKR },
    { K::Choice, &S::paperId, &J::paper, IDM_PAPERLETTER, IDM_PAPERA4, IDM_PAPERLETTER, SavedIn::Options, "paper",
        kPapers, false, "paper size" },
    { K::Toggle, &S::dsc, &J::dsc, IDM_DSC, IDM_DSC, 1, SavedIn::Options, "dsc", {}, false,
        "DSC pages a print server can count and pick" },
    { K::Choice, &S::directionId, &J::direction, IDM_DIRAUTO, IDM_DIRRTL, IDM_DIRAUTO, SavedIn::Options, "direction",
        kDirections, false, "direction of lines: from their first letter, or always one way" },
};

// Runs at compile time only, so a row out of place stops the build instead of misreading a
// profile.
constexpr bool InRecordOrder()
{
    constexpr USHORT S::*kOrder[] = { &S::portId, &S::halftoneId, &S::layoutId, &S::tabId, &S::pageNumbers,
        &S::dateStamp, &S::fileNameHeader, &S::bindingId, &S::lineNumbers, &S::borderId, &S::watermarkId, &S::formFeeds,
        &S::copies, &S::charsetId, &S::paperId, &S::dsc, &S::directionId };
    // Equal lengths are settled first, since the loop indexes both arrays with one counter.
    static_assert(std::size(kOrder) == std::size(kRows));
    int options = 0;
    for (size_t i = 0; i < std::size(kRows); i++) {
        // The second test holds in both directions: no Profile row after the saved words, and no
        // other row among them.
        if (kRows[i].word != kOrder[i] || (kRows[i].saved == SavedIn::Profile) != (i < kSavedWordCount))
            return false;
        // Adds 1 for each Options row; the total sizes the OPTIONS2 record, which would otherwise
        // be too short or too long for its words.
        options += kRows[i].saved == SavedIn::Options;
    }
    return options == kOptionsWordCount;
}
static_assert(InRecordOrder(), "the rows follow SettingsRecord, the saved ones first");
// With the present ids, 940 - 920 = 20 lies beyond 923 - 920 = 3, so the blocks do not overlap,
// and CHARSET_NAMED must be 4, the code ChoiceCode gives to 940.
static_assert(IDM_CHARSETNAMED - IDM_CHARSETAUTO > IDM_CHARSETASIS - IDM_CHARSETAUTO
        && CHARSET_NAMED == IDM_CHARSETASIS - IDM_CHARSETAUTO + 1,
    "the sets the converter reads have the codes from CHARSET_NAMED up");

bool InFirstBlock(const SettingDescription& row, USHORT id)
{
    return id >= row.first && id <= row.last;
}

bool InSecondBlock(const SettingDescription& row, USHORT id)
{
    // A moreFirst of 0 means the row has no second block; without this test a block from 0 to 0
    // would claim the id 0.
    return row.moreFirst != 0 && id >= row.moreFirst && id <= row.moreLast;
}

// A choice's code: its place in the first block, then in the second.
USHORT ChoiceCode(const SettingDescription& row, USHORT id)
{
    // Closes the gap between the blocks: 952 gives 923 - 920 + 1 + 952 - 940 = 16, and 940 gives
    // 4, one past the last code of the first block.
    if (InSecondBlock(row, id))
        return static_cast<USHORT>(row.last - row.first + 1 + id - row.moreFirst);
    return static_cast<USHORT>(id - row.first);
}

constexpr SettingsRecord StartValues()
{
    // The braces give members without a row, such as charsetName, a defined value, which a
    // constant expression needs.
    SettingsRecord s {};
    for (const SettingDescription& row : kRows)
        s.*row.word = row.start;
    return s;
}

} // namespace

const std::span<const SettingDescription> kSettingTable = kRows;
constinit const SettingsRecord kStartSettings = StartValues();
// SetDefaultWatermarkText copies these without a length check, so each must fit kWatermarkLineSize
// with its NUL. The longest has 11 bytes, so the 16-byte saved fields hold them whole too.
const char* const kDefaultWatermarkText[kWatermarkLines] = { "Karvo", "Postscript ", "Watermark!" };

constinit SettingsRecord Settings = StartValues();
// Three empty lines at the start; the default text appears only once SetDefaultWatermarkText or
// ReadSavedSettings has filled them.
char WatermarkText[kWatermarkLines][kWatermarkLineSize];
USHORT printing;

// Null for an id that belongs to no setting, such as IDM_PRINT. The copies row is passed over
// because its 0 to 9 are values, not menu ids.
const SettingDescription* SettingOfMenuId(USHORT id)
{
    for (const SettingDescription& row : kRows) {
        if (row.kind != SettingKind::Count && (InFirstBlock(row, id) || InSecondBlock(row, id)))
            return &row;
    }
    return nullptr;
}

const SettingDescription& SettingOfWord(USHORT SettingsRecord::*word)
{
    for (const SettingDescription& row : kRows) {
        if (row.word == word)
            return row;
    }
    // A reference must refer to something, so a word without a row gets the port row; callers
    // should pass only words that have one.
    return kRows[0];
}

// Replaces paperId whatever it holds, so it belongs before ReadSavedSettings, which then puts a
// saved paper over it. An answer other than A4 gives Letter.
void TakeSystemStartValues(SettingsRecord* settings)
{
    settings->paperId = QuerySystemPaper() == SystemPaper::A4 ? IDM_PAPERA4 : IDM_PAPERLETTER;
}

bool SettingAccepts(const SettingDescription& setting, USHORT value)
{
    switch (setting.kind) {
    case SettingKind::Choice:
        return InFirstBlock(setting, value) || InSecondBlock(setting, value);
    case SettingKind::Toggle:
        return value <= 1;
    case SettingKind::Count:
        // No lower bound is needed: the value is unsigned and the copies start at 0.
        return value <= setting.last;
    }
    return false;
}

JobCodes JobCodesOf(const SettingsRecord& settings)
{
    JobCodes codes {};
    for (const SettingDescription& row : kRows) {
        const USHORT word = settings.*row.word;
        // Only choices are converted: layoutId 822 becomes 1 and tabId 867 becomes 6, while a
        // toggle or the copies number passes unchanged.
        codes.*row.code = row.kind == SettingKind::Choice ? ChoiceCode(row, word) : word;
    }
    // Without a name, charsetName keeps the value from the braces above; a name too long for the
    // field is cut and still NUL-ended.
    if (const char* name = CharsetNameOf(settings))
        snprintf(codes.charsetName, sizeof codes.charsetName, "%s", name);
    return codes;
}

// The result may point into settings, so it must not outlive that record. Null means a set of the
// first block, which has no converter name.
const char* CharsetNameOf(const SettingsRecord& settings)
{
    const USHORT id = settings.charsetId;
    if (id == IDM_CHARSETNAMED)
        return settings.charsetName;
    if (!InSecondBlock(SettingOfWord(&S::charsetId), id))
        return nullptr;
    // The first spelling of an id wins, so 941 gives "windows-1252" and not the later "cp1252"; an
    // alias put ahead of it would change the name passed on.
    for (const SettingSpelling& s : kCharsets) {
        if (s.value == id)
            return s.text;
    }
    return nullptr;
}

void FillPrintJob(const SettingsRecord& settings, const char watermark[kWatermarkLines][kWatermarkLineSize])
{
    // The cast limits the assignment to the JobCodes part of the job and leaves its other members
    // alone.
    static_cast<JobCodes&>(PrintJob) = JobCodesOf(settings);
    for (int i = 0; i < kWatermarkLines; i++) {
        memcpy(JobWatermarkText[i], watermark[i], kWatermarkLineSize);
        // Ends the line even if the caller's has no NUL within its size.
        JobWatermarkText[i][kWatermarkLineSize - 1] = '\0';
    }
}

void SetDefaultWatermarkText(char watermark[kWatermarkLines][kWatermarkLineSize])
{
    for (int i = 0; i < kWatermarkLines; i++) {
        // Clears the whole line first, so nothing of a longer earlier text stays behind the new
        // NUL.
        memset(watermark[i], 0, kWatermarkLineSize);
        strcpy(watermark[i], kDefaultWatermarkText[i]);
    }
}
