// The options and watermark lines as the profile keeps them: entry
// "PROFILE" (32 bytes: words 0 to 11 the saved words of the settings,
// 12 to 14 zero, 15 set to 1 once the lines are saved too) and entry
// "WATRMARK" (the three lines in 16-byte fields, each cut at a whole
// character within 15 bytes), in one application; the settings added
// since (the character set, the paper) are the words of entry
// "OPTIONS2", in the order of the table, and the whole lines, which may
// take up to 60 bytes each, are entry "WATRMARK2": each line's bytes and
// its NUL, one after another.
//
// A program that knows only "WATRMARK" reads the lines as far as they fit
// it, and may save that entry alone; so "WATRMARK2" counts only while its
// lines, cut as "WATRMARK" cuts them, are the lines of "WATRMARK".
//
// A character set of no menu item (IDM_CHARSETNAMED) keeps its name in
// entry "CHARSET", empty otherwise.
#pragma once

#include "settings/settings.h"

#include <cstddef>
#include <string_view>

extern const char kProfileApp[];
extern const char kProfileKey[];
extern const char kWatermarkKey[];
extern const char kOptionsKey[];
extern const char kCharsetKey[];
extern const char kWatermarkTextKey[];
constexpr size_t kProfileRecordSize = 32;
constexpr size_t kWatermarkFieldSize = 16; // a line of WATRMARK: 15 bytes and a NUL
constexpr size_t kWatermarkRecordSize = kWatermarkLines * kWatermarkFieldSize;
// The longest WATRMARK2 entry: three lines of 60 bytes, each with its NUL.
constexpr size_t kWatermarkTextRecordSize = kWatermarkLines * kWatermarkLineSize;
constexpr size_t kOptionsRecordSize = 2 * kOptionsWordCount;

// The characters of a watermark line: one for each valid UTF-8 sequence,
// one for each other byte.
size_t WatermarkLineCharacters(std::string_view line);

// The bytes of line's first characters that fit in bytes: the line is
// never cut inside a valid UTF-8 sequence.
size_t WatermarkLineCut(std::string_view line, size_t bytes);

// Reads the saved entries into settings and watermark, value by value:
// a word outside its range leaves the field as it was; the watermark
// lines are the saved ones only when the record says they were saved and
// they can be read, else the default lines: those of WATRMARK2 when it
// holds three lines of at most 15 characters that agree with WATRMARK,
// else those of WATRMARK. Each line ends up NUL-ended within its field.
// A saved IDM_CHARSETNAMED is taken only with a name the system's
// converter knows.
void ReadSavedSettings(SettingsRecord* settings, char watermark[kWatermarkLines][kWatermarkLineSize]);

// Writes the entries in one rewrite of the user profile, so that the
// file holds all or none, never one run's record beside another
// run's lines. NO_ERROR, or why the write failed.
USHORT WriteSavedSettings(const SettingsRecord& settings, const char watermark[kWatermarkLines][kWatermarkLineSize]);
