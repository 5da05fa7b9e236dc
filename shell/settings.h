// The options behind the Settings menu, the watermark lines, and their
// saved form in the profile. No window is needed here: karvo-print uses
// the same record and the same saved entries.
#pragma once

#include "platform/types.h"

#include <cstddef>

// Thirteen words in this order, shared with the saved record and with the
// first thirteen fields of the print job: for the option groups the id of
// the checked menu item, for the toggles 0 or 1, then the copies code.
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
};

// The start values: LPT1, 75 LPI, 2-Up, tab 8, every toggle on, no
// binding margin, fountain border, very light watermark, one copy.
constexpr SettingsRecord kStartSettings = { 801, 812, 822, 867, 1, 1, 1, 880, 1, 902, 912, 1, 0 };

constexpr size_t kWatermarkFieldSize = 16;
constexpr int kWatermarkFieldCount = 3;
extern const char* const kDefaultWatermarkText[kWatermarkFieldCount];

extern SettingsRecord Settings;
extern char WatermarkText[kWatermarkFieldCount][kWatermarkFieldSize];
extern USHORT printing;

// An option group: its menu ids run from first to last; field is the word
// of SettingsRecord that holds the checked id.
struct SettingsGroup {
    USHORT first;
    USHORT last;
    USHORT SettingsRecord::*field;
};
extern const SettingsGroup kSettingsGroups[7];

// A toggle: its menu item and its word.
struct SettingsToggle {
    USHORT id;
    USHORT SettingsRecord::*field;
};
extern const SettingsToggle kSettingsToggles[5];

// The profile entries.
extern const char kProfileApp[];
extern const char kProfileKey[];
extern const char kWatermarkKey[];
constexpr size_t kProfileRecordSize = 32;
constexpr size_t kWatermarkRecordSize = 48;

// Reads the saved entries into settings and watermark, value by value:
// a word outside its range leaves the field as it was; the watermark
// lines are the saved ones only when the record says they were saved and
// they can be read, else the default lines. Each line ends up NUL-ended
// within its field.
void ReadSavedSettings(SettingsRecord* settings, char watermark[kWatermarkFieldCount][kWatermarkFieldSize]);

// Writes both entries; false when either write failed.
bool WriteSavedSettings(const SettingsRecord& settings, const char watermark[kWatermarkFieldCount][kWatermarkFieldSize]);
