// The readers of the remembered faces' files on arbitrary bytes: the
// first byte chooses the file, the choices (even) or a cut (odd); the
// rest is the file. A byte one past the last is never read (exact heap
// buffers, under AddressSanitizer).
//
// Checked: a file read whole keeps its lists in order, its face numbers
// in range and its glyphs among its characters; what is read writes back
// to bytes that read again to the same.
#include "fuzz/fuzzlib.h"
#include "platform/facecache.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

void CheckChoices(const FaceCacheFile& file)
{
    const FaceChoices& c = file.choices;
    for (size_t k = 1; k < c.faces.size(); k++)
        FUZZ_CHECK(c.faces[k - 1].rank < c.faces[k].rank);
    for (size_t k = 0; k < c.characters.size(); k++) {
        const CachedCharacter& ch = c.characters[k];
        FUZZ_CHECK(k == 0 || c.characters[k - 1].character < ch.character);
        FUZZ_CHECK(ch.character <= 0x10FFFF);
        FUZZ_CHECK(!ch.found || !ch.faces.empty());
        for (uint16_t f : ch.faces)
            FUZZ_CHECK(f < c.faces.size());
    }
    const std::vector<BYTE> again = WriteFaceCache(file);
    FaceCacheFile reread;
    FUZZ_CHECK(ReadFaceCache(again, &reread));
    FUZZ_CHECK(WriteFaceCache(reread) == again);
}

void CheckCut(const CachedCut& cut)
{
    FUZZ_CHECK(std::is_sorted(cut.characters.begin(), cut.characters.end()));
    for (const auto& [c, glyph] : cut.subset.glyphs) {
        FUZZ_CHECK(glyph != 0);
        FUZZ_CHECK(std::binary_search(cut.characters.begin(), cut.characters.end(), c));
    }
    FUZZ_CHECK(!cut.subset.sfnt.empty());
    const std::vector<BYTE> again = WriteCachedCut(cut);
    CachedCut reread;
    FUZZ_CHECK(ReadCachedCut(again, &reread));
    FUZZ_CHECK(WriteCachedCut(reread) == again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // A copy of exactly the file's bytes, so that a read past them is
    // caught.
    const size_t n = size - 1;
    std::unique_ptr<BYTE[]> bytes(new BYTE[n ? n : 1]);
    memcpy(bytes.get(), data + 1, n);
    const std::span<const BYTE> file(bytes.get(), n);
    if (data[0] % 2 == 0) {
        FaceCacheFile read;
        if (ReadFaceCache(file, &read))
            CheckChoices(read);
    } else {
        CachedCut read;
        if (ReadCachedCut(file, &read))
            CheckCut(read);
    }
    return 0;
}
