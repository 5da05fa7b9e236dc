// The profile reader and ReadSavedSettings on arbitrary OS2.INI contents.
//
// Checked: each Settings field is the saved word when that word lies in
// its range, else the start value, so every field stays in its range and
// copies is never taken from the profile; every watermark line has its
// NUL within its 16 bytes, even where the lines held none before; a query
// writes no byte past the count it was given (exact heap buffers, under
// AddressSanitizer).
#include "fuzz/fuzzlib.h"
#include "platform/profile.h"
#include "shell/settings.h"

#include <cstring>
#include <memory>

namespace {

struct Setup {
    Setup() { SetProfileFolder(ScratchFolder().c_str()); }
};

// The saved words 0 to 11 name these fields, in this order.
USHORT SettingsRecord::* const kWordFields[12] = { &SettingsRecord::portId, &SettingsRecord::halftoneId,
    &SettingsRecord::layoutId, &SettingsRecord::tabId, &SettingsRecord::pageNumbers, &SettingsRecord::dateStamp,
    &SettingsRecord::fileNameHeader, &SettingsRecord::bindingId, &SettingsRecord::lineNumbers,
    &SettingsRecord::borderId, &SettingsRecord::watermarkId, &SettingsRecord::formFeeds };

bool InRange(USHORT SettingsRecord::*field, USHORT value)
{
    for (const SettingsGroup& g : kSettingsGroups) {
        if (g.field == field)
            return value >= g.first && value <= g.last;
    }
    return value <= 1;
}

// Queries into a buffer of exactly the count asked for.
bool Query(const char* key, USHORT size, std::unique_ptr<BYTE[]>* bytes, USHORT* count)
{
    bytes->reset(new BYTE[size ? size : 1]);
    *count = size;
    if (!WinQueryProfileData(0, kProfileApp, key, bytes->get(), count))
        return false;
    FUZZ_CHECK(*count <= size);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    WriteBytes(ScratchFolder() + "/OS2.INI", data, size);

    std::unique_ptr<BYTE[]> bytes;
    USHORT count;
    for (USHORT n : { 0, 31, 65535 }) {
        Query(kProfileKey, n, &bytes, &count);
        Query(kWatermarkKey, n, &bytes, &count);
    }
    BYTE record[kProfileRecordSize] = {};
    const bool saved = Query(kProfileKey, kProfileRecordSize, &bytes, &count);
    if (saved)
        memcpy(record, bytes.get(), count);

    SettingsRecord settings = kStartSettings;
    char watermark[kWatermarkFieldCount][kWatermarkFieldSize];
    memset(watermark, 'A', sizeof watermark);
    ReadSavedSettings(&settings, watermark);

    for (int i = 0; i < 12; i++) {
        USHORT SettingsRecord::*field = kWordFields[i];
        USHORT word = static_cast<USHORT>(record[2 * i] | record[2 * i + 1] << 8);
        USHORT expected = saved && InRange(field, word) ? word : kStartSettings.*field;
        FUZZ_CHECK(settings.*field == expected, "word " + std::to_string(i) + " = " + std::to_string(settings.*field));
        FUZZ_CHECK(InRange(field, settings.*field));
    }
    FUZZ_CHECK(settings.copies == kStartSettings.copies);
    for (int i = 0; i < kWatermarkFieldCount; i++)
        FUZZ_CHECK(memchr(watermark[i], '\0', kWatermarkFieldSize) != nullptr, std::string(watermark[i], 16));
    return 0;
}
