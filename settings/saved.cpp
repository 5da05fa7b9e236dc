#include "settings/saved.h"

#include "platform/codeset.h"
#include "platform/errors.h"
#include "platform/profile.h"
#include "platform/utf8.h"
#include "resources/karvo.h"

#include <cstring>
#include <iterator>

const char kProfileApp[] = "KARVO BY QUENDAL STUDIOS";
const char kProfileKey[] = "PROFILE";
const char kWatermarkKey[] = "WATRMARK";
const char kOptionsKey[] = "OPTIONS2";
const char kCharsetKey[] = "CHARSET";
const char kWatermarkTextKey[] = "WATRMARK2";

namespace {

constexpr int kWatermarkSavedWord = 15;
static_assert(kWatermarkRecordSize == 48);
static_assert(kWatermarkFieldSize <= kWatermarkLineSize);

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

// The bytes of the character at the start of text: a valid UTF-8
// sequence, else one byte.
size_t CharacterLength(std::string_view text)
{
    char32_t c;
    const auto* p = reinterpret_cast<const BYTE*>(text.data());
    const size_t n = p[0] < 0x80 ? 1 : DecodeUtf8Sequence(p, text.size(), &c);
    return n ? n : 1;
}

using WatermarkLines = char[kWatermarkLines][kWatermarkLineSize];
using WatermarkLine = char[kWatermarkLineSize];

// The WATRMARK record of lines: each cut at a whole character within its
// field's 15 bytes, NULs behind it.
void PutFields(const WatermarkLine* lines, BYTE (&fields)[kWatermarkRecordSize])
{
    memset(fields, 0, sizeof fields);
    for (int i = 0; i < kWatermarkLines; i++) {
        const std::string_view line(lines[i], strnlen(lines[i], kWatermarkLineSize - 1));
        memcpy(&fields[i * kWatermarkFieldSize], line.data(), WatermarkLineCut(line, kWatermarkFieldSize - 1));
    }
}

// The WATRMARK2 entry of lines: each line's bytes and its NUL; its size.
size_t PutWholeLines(const WatermarkLine* lines, char (&entry)[kWatermarkTextRecordSize])
{
    size_t size = 0;
    for (int i = 0; i < kWatermarkLines; i++) {
        const size_t n = strnlen(lines[i], kWatermarkLineSize - 1);
        memcpy(entry + size, lines[i], n);
        size += n;
        entry[size++] = '\0';
    }
    return size;
}

// Takes the lines of a WATRMARK2 entry of size bytes into lines when it
// holds exactly three NUL-ended lines of at most 15 characters each,
// 60 bytes, whose WATRMARK fields are fields. False, with lines as they
// were, otherwise.
bool TakeWholeLines(const char* entry, size_t size, const BYTE (&fields)[kWatermarkRecordSize], WatermarkLine* lines)
{
    WatermarkLines taken = {};
    size_t at = 0;
    for (int i = 0; i < kWatermarkLines; i++) {
        const char* end = static_cast<const char*>(memchr(entry + at, '\0', size - at));
        if (!end)
            return false;
        const std::string_view line(entry + at, static_cast<size_t>(end - (entry + at)));
        if (line.size() >= kWatermarkLineSize || WatermarkLineCharacters(line) > kWatermarkLineCharacters)
            return false;
        memcpy(taken[i], line.data(), line.size());
        at += line.size() + 1;
    }
    BYTE cut[kWatermarkRecordSize];
    PutFields(taken, cut);
    if (at != size || memcmp(cut, fields, sizeof cut) != 0)
        return false;
    memcpy(lines, taken, sizeof taken);
    return true;
}

} // namespace

size_t WatermarkLineCharacters(std::string_view line)
{
    size_t count = 0;
    for (size_t at = 0; at < line.size(); at += CharacterLength(line.substr(at)))
        count++;
    return count;
}

size_t WatermarkLineCut(std::string_view line, size_t bytes)
{
    size_t at = 0;
    while (at < line.size()) {
        const size_t n = CharacterLength(line.substr(at));
        if (at + n > bytes)
            break;
        at += n;
    }
    return at;
}

void ReadSavedSettings(SettingsRecord* settings, char watermark[kWatermarkLines][kWatermarkLineSize])
{
    // The entries from one reading of the file. A short entry leaves the
    // rest of its buffer as it was: zero in the records, so that ids of 0
    // are refused, toggles of 0 taken, and the watermark lines not used;
    // the lines given in the fields.
    BYTE record[kProfileRecordSize] = {};
    BYTE options[kOptionsRecordSize] = {};
    BYTE fields[kWatermarkRecordSize];
    PutFields(watermark, fields);
    // One byte more than the longest entry, to tell a longer one.
    char whole[kWatermarkTextRecordSize + 1];
    char charsetName[kCharsetNameSize] = {};
    ProfileQuery queries[] = {
        { kProfileKey, record, sizeof record, FALSE },
        { kOptionsKey, options, sizeof options, FALSE },
        { kWatermarkKey, fields, sizeof fields, FALSE },
        { kWatermarkTextKey, whole, sizeof whole, FALSE },
        { kCharsetKey, charsetName, sizeof charsetName - 1, FALSE },
    };
    ProfileQueryEntries(Profile::User, kProfileApp, queries, std::size(queries));
    const USHORT charsetBefore = settings->charsetId;
    // An entry saved before a setting was added ends before its word,
    // which keeps its value.
    if (queries[1].found)
        ForEachOptionsWord([&](const SettingDescription& setting, int index) {
            if (2 * static_cast<size_t>(index) + 1 < queries[1].byteCount)
                TakeWord(settings, setting, options, index);
        });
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
    // A field without its NUL still gives a line of at most 15 bytes, and
    // what follows a field's NUL is no part of it.
    for (int i = 0; i < kWatermarkLines; i++) {
        BYTE* field = &fields[i * kWatermarkFieldSize];
        field[kWatermarkFieldSize - 1] = '\0';
        const size_t n = strlen(reinterpret_cast<const char*>(field));
        memset(field + n, 0, kWatermarkFieldSize - n);
    }
    if (queries[3].found && TakeWholeLines(whole, queries[3].byteCount, fields, watermark))
        return;
    for (int i = 0; i < kWatermarkLines; i++) {
        memset(watermark[i], 0, kWatermarkLineSize);
        memcpy(watermark[i], &fields[i * kWatermarkFieldSize], kWatermarkFieldSize);
    }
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
    BYTE fields[kWatermarkRecordSize];
    PutFields(watermark, fields);
    char whole[kWatermarkTextRecordSize];
    const size_t wholeSize = PutWholeLines(watermark, whole);
    const ProfileEntry entries[] = {
        { kProfileKey, record, sizeof record },
        { kWatermarkKey, fields, sizeof fields },
        { kOptionsKey, options, sizeof options },
        { kWatermarkTextKey, whole, static_cast<USHORT>(wholeSize) },
        { kCharsetKey, charsetName, static_cast<USHORT>(strnlen(charsetName, kCharsetNameSize - 1)) },
    };
    return ProfileWriteEntries(Profile::User, kProfileApp, entries, std::size(entries));
}
