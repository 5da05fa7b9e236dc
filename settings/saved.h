// The options and watermark lines as the profile keeps them: entry
// "PROFILE" (32 bytes: words 0 to 11 the saved words of the settings,
// 12 to 14 zero, 15 set to 1 once the lines are saved too) and entry
// "WATRMARK" (the three 16-byte lines), in one application; the settings
// added since (the character set, the paper) are the words of entry
// "OPTIONS2", in the order of the table. A character set of no menu item
// (IDM_CHARSETNAMED) keeps its name in entry "CHARSET", empty otherwise.
#pragma once

#include "settings/settings.h"

#include <cstddef>

extern const char kProfileApp[];
extern const char kProfileKey[];
extern const char kWatermarkKey[];
extern const char kOptionsKey[];
extern const char kCharsetKey[];
constexpr size_t kProfileRecordSize = 32;
constexpr size_t kWatermarkRecordSize = 48;
constexpr size_t kOptionsRecordSize = 2 * kOptionsWordCount;

// Reads the saved entries into settings and watermark, value by value:
// a word outside its range leaves the field as it was; the watermark
// lines are the saved ones only when the record says they were saved and
// they can be read, else the default lines. Each line ends up NUL-ended
// within its field. A saved IDM_CHARSETNAMED is taken only with a name
// the system's converter knows.
void ReadSavedSettings(SettingsRecord* settings, char watermark[kWatermarkLines][kWatermarkLineSize]);

// Writes the three entries in one rewrite of the user profile, so that the
// file holds all or none, never one run's record beside another
// run's lines. NO_ERROR, or why the write failed.
USHORT WriteSavedSettings(const SettingsRecord& settings, const char watermark[kWatermarkLines][kWatermarkLineSize]);
