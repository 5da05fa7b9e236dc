#include "settings/saved.h"

#include "platform/errors.h"
#include "platform/profile.h"

#include <cstring>
#include <iterator>

const char kProfileApp[] = "KARVO BY QUENDAL STUDIOS";
const char kProfileKey[] = "PROFILE";
const char kWatermarkKey[] = "WATRMARK";
const char kOptionsKey[] = "OPTIONS2";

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

// As the PROFILE record: a word outside its range, or one a short entry
// lacks (0), leaves the field as it was.
void ReadOptionsRecord(SettingsRecord* settings)
{
    BYTE record[kOptionsRecordSize] = {};
    USHORT count = sizeof record;
    if (!WinQueryProfileData(0, kProfileApp, kOptionsKey, record, &count))
        return;
    ForEachOptionsWord([&](const SettingDescription& setting, int index) {
        USHORT value = Word(record, index);
        if (SettingAccepts(setting, value))
            settings->*setting.word = value;
    });
}

} // namespace

void ReadSavedSettings(SettingsRecord* settings, char watermark[kWatermarkLines][kWatermarkLineSize])
{
    ReadOptionsRecord(settings);
    // A short entry leaves the rest of the buffer zero: ids of 0 are
    // refused, toggles of 0 taken, and the watermark lines not read.
    BYTE record[kProfileRecordSize] = {};
    USHORT count = sizeof record;
    if (!WinQueryProfileData(0, kProfileApp, kProfileKey, record, &count)) {
        SetDefaultWatermarkText(watermark);
        return;
    }
    for (int i = 0; i < kSavedWordCount; i++) {
        const SettingDescription& setting = kSettingTable[i];
        USHORT value = Word(record, i);
        if (SettingAccepts(setting, value))
            settings->*setting.word = value;
    }
    if (Word(record, kWatermarkSavedWord) != 1) {
        SetDefaultWatermarkText(watermark);
        return;
    }
    char lines[kWatermarkLines][kWatermarkLineSize];
    memcpy(lines, watermark, sizeof lines);
    count = sizeof lines;
    if (!WinQueryProfileData(0, kProfileApp, kWatermarkKey, lines, &count)) {
        SetDefaultWatermarkText(watermark);
        return;
    }
    // A field without its NUL still gives a line of at most 15 characters.
    for (int i = 0; i < kWatermarkLines; i++)
        lines[i][kWatermarkLineSize - 1] = '\0';
    memcpy(watermark, lines, sizeof lines);
}

bool WriteSavedSettings(const SettingsRecord& settings, const char watermark[kWatermarkLines][kWatermarkLineSize],
    USHORT* error)
{
    BYTE record[kProfileRecordSize] = {};
    for (int i = 0; i < kSavedWordCount; i++)
        PutWord(record, i, settings.*kSettingTable[i].word);
    PutWord(record, kWatermarkSavedWord, 1);
    BYTE options[kOptionsRecordSize] = {};
    ForEachOptionsWord([&](const SettingDescription& setting, int index) {
        PutWord(options, index, settings.*setting.word);
    });
    const ProfileEntry entries[] = {
        { kProfileKey, record, sizeof record },
        { kWatermarkKey, watermark, kWatermarkRecordSize },
        { kOptionsKey, options, sizeof options },
    };
    USHORT rc = ProfileWriteEntries(Profile::User, kProfileApp, entries, std::size(entries));
    if (error)
        *error = rc;
    return rc == NO_ERROR;
}
