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
#include "settings/saved.h"

#include <cstring>
#include <memory>

namespace {

struct Setup {
    Setup() { SetProfileFolder(ScratchFolder().c_str()); }
};

// The saved words 0 to 11 name these fields and accept these values.
struct SavedWord {
    USHORT SettingsRecord::*field;
    USHORT low;
    USHORT high;
};
const SavedWord kWords[12] = { { &SettingsRecord::portId, 801, 807 }, { &SettingsRecord::halftoneId, 811, 815 },
    { &SettingsRecord::layoutId, 821, 823 }, { &SettingsRecord::tabId, 861, 869 },
    { &SettingsRecord::pageNumbers, 0, 1 }, { &SettingsRecord::dateStamp, 0, 1 },
    { &SettingsRecord::fileNameHeader, 0, 1 }, { &SettingsRecord::bindingId, 880, 882 },
    { &SettingsRecord::lineNumbers, 0, 1 }, { &SettingsRecord::borderId, 900, 902 },
    { &SettingsRecord::watermarkId, 911, 916 }, { &SettingsRecord::formFeeds, 0, 1 } };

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
    char watermark[kWatermarkLines][kWatermarkLineSize];
    memset(watermark, 'A', sizeof watermark);
    ReadSavedSettings(&settings, watermark);

    for (int i = 0; i < 12; i++) {
        const SavedWord& w = kWords[i];
        auto inRange = [&](USHORT value) { return value >= w.low && value <= w.high; };
        USHORT word = static_cast<USHORT>(record[2 * i] | record[2 * i + 1] << 8);
        USHORT expected = saved && inRange(word) ? word : kStartSettings.*w.field;
        FUZZ_CHECK(
            settings.*w.field == expected, "word " + std::to_string(i) + " = " + std::to_string(settings.*w.field));
        FUZZ_CHECK(inRange(settings.*w.field));
    }
    FUZZ_CHECK(settings.copies == kStartSettings.copies);
    for (int i = 0; i < kWatermarkLines; i++)
        FUZZ_CHECK(memchr(watermark[i], '\0', kWatermarkLineSize) != nullptr, std::string(watermark[i], 16));
    return 0;
}
