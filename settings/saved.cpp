#include "settings/saved.h"

#include "platform/codeset.h"
#include "platform/errors.h"
#include "platform/profile.h"
#include "resources/karvo.h"

#include <cstring>
#include <iterator>

const char kProfileApp[] = "KARVO BY QUENDAL STUDIOS";
const char kProfileKey[] = "PROFILE";
const char kWatermarkKey[] = "WATRMARK";
const char kOptionsKey[] = "OPTIONS2";
const char kCharsetKey[] = "CHARSET";

namespace {

constexpr int kWatermarkSavedWord = 15;
static_assert(kWatermarkRecordSize == kWatermarkLines * kWatermarkLineSize);

// Words are stored least significant byte first.
USHORT Word(const BYTE* record, int index)
{
    return static_cast<USHORT>(record[2 * index] | (record[2 * index + 1] << 8));
}

void PutWord(BYTE* record, int index, USHORT value)
{
    record[2 * index] = static_cast<BYTE>(value & 0xFF);
    record[2 * index + 1] = static_cast<BYTE>(value >> 8);
}

// The rows saved in the OPTIONS2 record, in its order.
template <typename Visit> void ForEachOptionsWord(Visit visit)
{
    int index = 0;
    for (const SettingDescription& setting : kSettingTable) {
        if (setting.saved == SavedIn::Options)
            visit(setting, index++);
    }
}

// Each word of a record that its setting accepts goes to its field; one
// outside its range, or one a short entry lacks (0), leaves the field as
// it was.
void TakeWord(SettingsRecord* settings, const SettingDescription& setting, const BYTE* record, int index)
{
    USHORT value = Word(record, index);
    if (SettingAccepts(setting, value))
        settings->*setting.word = value;
}

} // namespace

void ReadSavedSettings(SettingsRecord* settings, char watermark[kWatermarkLines][kWatermarkLineSize])
{
    // The three entries from one reading of the file. A short entry
    // leaves the rest of its buffer zero: ids of 0 are refused, toggles
    // of 0 taken, and the watermark lines not used.
    BYTE record[kProfileRecordSize] = {};
    BYTE options[kOptionsRecordSize] = {};
    char lines[kWatermarkLines][kWatermarkLineSize];
    memcpy(lines, watermark, sizeof lines);
    char charsetName[kCharsetNameSize] = {};
    ProfileQuery queries[] = {
        { kProfileKey, record, sizeof record, FALSE },
        { kOptionsKey, options, sizeof options, FALSE },
        { kWatermarkKey, lines, sizeof lines, FALSE },
        { kCharsetKey, charsetName, sizeof charsetName - 1, FALSE },
    };
    ProfileQueryEntries(Profile::User, kProfileApp, queries, std::size(queries));
    const USHORT charsetBefore = settings->charsetId;
    if (queries[1].found)
        ForEachOptionsWord(
            [&](const SettingDescription& setting, int index) { TakeWord(settings, setting, options, index); });
    if (settings->charsetId == IDM_CHARSETNAMED) {
        if (CodesetKnown(charsetName))
            memcpy(settings->charsetName, charsetName, sizeof charsetName);
        else
            settings->charsetId = charsetBefore;
    }
    if (!queries[0].found) {
        SetDefaultWatermarkText(watermark);
        return;
    }
    for (int i = 0; i < kSavedWordCount; i++)
        TakeWord(settings, kSettingTable[i], record, i);
    if (Word(record, kWatermarkSavedWord) != 1 || !queries[2].found) {
        SetDefaultWatermarkText(watermark);
        return;
    }
    // A field without its NUL still gives a line of at most 15 characters.
    for (int i = 0; i < kWatermarkLines; i++)
        lines[i][kWatermarkLineSize - 1] = '\0';
    memcpy(watermark, lines, sizeof lines);
}

USHORT WriteSavedSettings(const SettingsRecord& settings, const char watermark[kWatermarkLines][kWatermarkLineSize])
{
    BYTE record[kProfileRecordSize] = {};
    for (int i = 0; i < kSavedWordCount; i++)
        PutWord(record, i, settings.*kSettingTable[i].word);
    PutWord(record, kWatermarkSavedWord, 1);
    BYTE options[kOptionsRecordSize] = {};
    ForEachOptionsWord(
        [&](const SettingDescription& setting, int index) { PutWord(options, index, settings.*setting.word); });
    const char* charsetName = settings.charsetId == IDM_CHARSETNAMED ? settings.charsetName : "";
    const ProfileEntry entries[] = {
        { kProfileKey, record, sizeof record },
        { kWatermarkKey, watermark, kWatermarkRecordSize },
        { kOptionsKey, options, sizeof options },
        { kCharsetKey, charsetName, static_cast<USHORT>(strnlen(charsetName, kCharsetNameSize - 1)) },
    };
    return ProfileWriteEntries(Profile::User, kProfileApp, entries, std::size(entries));
}
