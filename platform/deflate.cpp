#include "platform/deflate.h"

#include "platform/errors.h"

#include <libdeflate.h>

// libdeflate compresses a piece whole in one call, at about three times
// zlib's speed for the same size at these levels. Level 1: text gives up
// little to the higher levels and they cost several times as long,
// longer than the rest of the PDF together.
constexpr int kLevel = 1;

struct Deflater::State {
    libdeflate_compressor* compressor = nullptr;
    ~State()
    {
        if (compressor)
            libdeflate_free_compressor(compressor);
    }
};

Deflater::Deflater()
    : state_(std::make_unique<State>())
{
}

Deflater::~Deflater() = default;

USHORT Deflater::Compress(const void* data, size_t n, std::vector<BYTE>* out)
{
    State& s = *state_;
    if (!s.compressor && !(s.compressor = libdeflate_alloc_compressor(kLevel)))
        return ERROR_NOT_ENOUGH_MEMORY;
    out->resize(libdeflate_zlib_compress_bound(s.compressor, n));
    const size_t packed = libdeflate_zlib_compress(s.compressor, data, n, out->data(), out->size());
    // The bound holds any piece, so only a broken one fails.
    if (packed == 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    out->resize(packed);
    return NO_ERROR;
}
