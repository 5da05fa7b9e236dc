/*
 * Holds the current options and watermark lines and moves them to and from two profile entries,
 * one of 16 words and one of three text fields. Tables of member pointers tie each saved word to
 * its field, so reading and writing loop over the same rows. Reading checks each word by itself
 * and changes only fields with an acceptable value, so the caller must put start values in the
 * record first. The last word of the record tells whether the text entry is to be used.
 */
#include "shell/settings.h"

#include "platform/profile.h"

#include <cstring>

const char* const kDefaultWatermarkText[kWatermarkFieldCount] = { "Karvo", "Postscript ", "Watermark!" };

SettingsRecord Settings = kStartSettings;
char WatermarkText[kWatermarkFieldCount][kWatermarkFieldSize];
USHORT printing;

// Both ends are inclusive, and kSavedWords repeats these ranges: a group that grows must be
// changed in both tables.
const SettingsGroup kSettingsGroups[7] = {
    { 801, 807, &SettingsRecord::portId },
    { 811, 815, &SettingsRecord::halftoneId },
    { 821, 823, &SettingsRecord::layoutId },
    { 861, 869, &SettingsRecord::tabId },
    { 880, 882, &SettingsRecord::bindingId },
    { 900, 902, &SettingsRecord::borderId },
    { 911, 916, &SettingsRecord::watermarkId },
};

const SettingsToggle kSettingsToggles[5] = {
    { 831, &SettingsRecord::pageNumbers },
    { 841, &SettingsRecord::dateStamp },
    { 851, &SettingsRecord::fileNameHeader },
    { 890, &SettingsRecord::lineNumbers },
    { 895, &SettingsRecord::formFeeds },
};

const char kProfileApp[] = "KARVO BY QUENDAL STUDIOS";
const char kProfileKey[] = "PROFILE";
const char kWatermarkKey[] = "WATRMARK";

namespace {

// Words 0 to 11 of the saved record, in order, with what each accepts.
struct SavedWord {
    USHORT SettingsRecord::*field;
    USHORT low;
    USHORT high;
};

// A row's index is its word's place in the saved record, so moving a row changes the meaning of
// entries already saved. The copies code has no row: it is neither saved nor restored.
const SavedWord kSavedWords[12] = {
    { &SettingsRecord::portId, 801, 807 },
    { &SettingsRecord::halftoneId, 811, 815 },
    { &SettingsRecord::layoutId, 821, 823 },
    { &SettingsRecord::tabId, 861, 869 },
    { &SettingsRecord::pageNumbers, 0, 1 },
    { &SettingsRecord::dateStamp, 0, 1 },
    { &SettingsRecord::fileNameHeader, 0, 1 },
    { &SettingsRecord::bindingId, 880, 882 },
    { &SettingsRecord::lineNumbers, 0, 1 },
    { &SettingsRecord::borderId, 900, 902 },
    { &SettingsRecord::watermarkId, 911, 916 },
    { &SettingsRecord::formFeeds, 0, 1 },
};

constexpr int kWatermarkSavedWord = 15;

// Words are stored least significant byte first.
USHORT Word(const BYTE* record, int index)
{
    return static_cast<USHORT>(record[2 * index] | (record[2 * index + 1] << 8));
}

// For 801, which is 0x0321, the bytes are 0x21 and 0x03, and Word gives back 33 + 3 * 256 = 801.
void PutWord(BYTE* record, int index, USHORT value)
{
    record[2 * index] = static_cast<BYTE>(value & 0xFF);
    record[2 * index + 1] = static_cast<BYTE>(value >> 8);
}

void DefaultLines(char watermark[kWatermarkFieldCount][kWatermarkFieldSize])
{
    for (int i = 0; i < kWatermarkFieldCount; i++) {
        // The whole field is cleared because WriteSavedSettings stores all 16 bytes, including
        // those after the NUL.
        memset(watermark[i], 0, kWatermarkFieldSize);
        strcpy(watermark[i], kDefaultWatermarkText[i]);
    }
}

} // namespace

void ReadSavedSettings(SettingsRecord* settings, char watermark[kWatermarkFieldCount][kWatermarkFieldSize])
{
    // A short entry leaves the rest of the buffer zero: ids of 0 are
    // refused, toggles of 0 taken, and the watermark lines not read.
    BYTE record[kProfileRecordSize] = {};
    USHORT count = sizeof record;
    if (!WinQueryProfileData(0, kProfileApp, kProfileKey, record, &count)) {
        DefaultLines(watermark);
        return;
    }
    for (int i = 0; i < 12; i++) {
        USHORT value = Word(record, i);
        // Both bounds are accepted: a port of 807 is taken, while 808 leaves the port the caller
        // had.
        if (value >= kSavedWords[i].low && value <= kSavedWords[i].high)
            settings->*kSavedWords[i].field = value;
    }
    if (Word(record, kWatermarkSavedWord) != 1) {
        DefaultLines(watermark);
        return;
    }
    char lines[kWatermarkFieldCount][kWatermarkFieldSize];
    // Starting from the caller's lines means an entry shorter than 48 bytes replaces only the
    // bytes it has.
    memcpy(lines, watermark, sizeof lines);
    // Set again because the first query may have put its own length here.
    count = sizeof lines;
    if (!WinQueryProfileData(0, kProfileApp, kWatermarkKey, lines, &count)) {
        DefaultLines(watermark);
        return;
    }
    // A field without its NUL still gives a line of at most 15 characters.
    for (int i = 0; i < kWatermarkFieldCount; i++)
        lines[i][kWatermarkFieldSize - 1] = '\0';
    memcpy(watermark, lines, sizeof lines);
}

bool WriteSavedSettings(const SettingsRecord& settings, const char watermark[kWatermarkFieldCount][kWatermarkFieldSize])
{
    BYTE record[kProfileRecordSize] = {};
    for (int i = 0; i < 12; i++)
        PutWord(record, i, settings.*kSavedWords[i].field);
    PutWord(record, kWatermarkSavedWord, 1);
    if (!WinWriteProfileData(0, kProfileApp, kProfileKey, record, sizeof record))
        return false;
    // The size is a constant because watermark is a pointer here, and sizeof would not give the 3
    // * 16 = 48 bytes.
    return WinWriteProfileData(0, kProfileApp, kWatermarkKey, watermark, kWatermarkRecordSize);
}
