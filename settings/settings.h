// The options of a print job: the record the Settings menu keeps, and one
// description of every option that the menu, the saved profile, the
// command line and the job launch all read. No window is needed here.
#pragma once

#include "platform/types.h"
#include "prolog/jobcodes.h"

#include <span>

// Seventeen words in this order, shared with the saved records and with
// the job's codes: for the option groups the id of the checked menu item,
// for the toggles 0 or 1, the copies code, then the character set, the
// paper, DSC page marks and the lines' direction; last the name of a
// character set of no menu item.
struct SettingsRecord {
    USHORT portId;
    USHORT halftoneId;
    USHORT layoutId;
    USHORT tabId;
    USHORT pageNumbers;
    USHORT dateStamp;
    USHORT fileNameHeader;
    USHORT bindingId;
    USHORT lineNumbers;
    USHORT borderId;
    USHORT watermarkId;
    USHORT formFeeds;
    USHORT copies;
    USHORT charsetId;
    USHORT paperId;
    USHORT dsc;
    USHORT directionId;
    // For charsetId IDM_CHARSETNAMED, the name the system's converter
    // knows it by; empty otherwise.
    char charsetName[kCharsetNameSize];
};

enum class SettingKind : BYTE {
    Choice, // a group of menu items, one checked; the word is its id
    Toggle, // one menu item, checked when on; the word is 1 or 0
    Count,  // no menu; the word counts from 0 (copies minus one)
};

// Where a setting is kept in the profile: a word of the PROFILE record, a
// word of the OPTIONS2 record, or nowhere.
enum class SavedIn : BYTE {
    Nowhere,
    Profile,
    Options,
};

// One way to write a value on the command line. Of the spellings of a
// value the first is the one --help shows; the others are accepted too.
struct SettingSpelling {
    const char* text;
    USHORT value; // the word it stands for
};

struct SettingDescription {
    SettingKind kind;
    USHORT SettingsRecord::*word;
    USHORT JobCodes::*code; // the job code: the word minus first for a
                            // choice, the word itself otherwise
    USHORT first;           // a choice's first menu id, a toggle's id
    USHORT last;            // a choice's last id; a count's highest word
    USHORT start;           // the value at program start
    SavedIn saved;
    const char* option; // karvo-print's long option, without "--"
    std::span<const SettingSpelling> spellings;
    bool numeric;     // spelled as a number, so "08" is 8
    const char* help; // what --help says of it, before the default
    // A choice whose ids outgrew their block has a second one; its codes
    // follow those of the first.
    USHORT moreFirst = 0;
    USHORT moreLast = 0;
};

// In the order of SettingsRecord. The rows of the PROFILE record come
// first, and its word i is the word of row i; word i of the OPTIONS2
// record is the word of the i-th row saved there.
extern const std::span<const SettingDescription> kSettingTable;
constexpr int kSavedWordCount = 12;
constexpr int kOptionsWordCount = 4;

// The row whose menu items include id, or NULL.
const SettingDescription* SettingOfMenuId(USHORT id);
// The row of a word of SettingsRecord.
const SettingDescription& SettingOfWord(USHORT SettingsRecord::*word);

// Whether value is one the word can hold: a choice's ids, 0 or 1 for a
// toggle, 0 to last for a count.
bool SettingAccepts(const SettingDescription& setting, USHORT value);

// The character set settings stand for when it is one the system's
// converter reads (charsetId of the second block): its name; NULL for the
// others.
const char* CharsetNameOf(const SettingsRecord& settings);

// LPT1, 75 LPI, 2-Up, tab 8, every toggle on, no binding margin,
// fountain border, very light watermark, one copy, automatic character
// set, Letter paper, DSC page marks.
extern const SettingsRecord kStartSettings;

// The start values that come from the system rather than the program:
// the paper, as libpaper names it (Letter when it names none).
void TakeSystemStartValues(SettingsRecord* settings);
extern const char* const kDefaultWatermarkText[kWatermarkLines];

// The main thread's options and watermark lines, and whether a job runs.
extern SettingsRecord Settings;
extern char WatermarkText[kWatermarkLines][kWatermarkLineSize];
extern USHORT printing;

// The job's codes for settings: where the menu ids become codes.
JobCodes JobCodesOf(const SettingsRecord& settings);

// Fills PrintJob's codes and JobWatermarkText, each line cut to 15
// characters; owner and keepPrinting are left alone.
void FillPrintJob(const SettingsRecord& settings, const char watermark[kWatermarkLines][kWatermarkLineSize]);

// The default lines, each in its field with NULs behind it.
void SetDefaultWatermarkText(char watermark[kWatermarkLines][kWatermarkLineSize]);
