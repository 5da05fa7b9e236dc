#include "platform/deflate.h"

#include "platform/errors.h"

#include <zlib.h>

#include <climits>

// Level 1: text gives up little to the higher levels and they cost three
// times as long, longer than the rest of the PDF together.
constexpr int kLevel = 1;

struct Deflater::State {
    z_stream z {};
    bool ready = false;
    ~State()
    {
        if (ready)
            deflateEnd(&z);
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
    if (!s.ready) {
        if (deflateInit(&s.z, kLevel) != Z_OK)
            return ERROR_NOT_ENOUGH_MEMORY;
        s.ready = true;
    } else if (deflateReset(&s.z) != Z_OK) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // A piece is a page's content or a font, far below what uInt counts.
    if (n >= UINT_MAX / 2)
        return ERROR_NOT_ENOUGH_MEMORY;
    out->resize(deflateBound(&s.z, static_cast<uLong>(n)));
    s.z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    s.z.avail_in = static_cast<uInt>(n);
    s.z.next_out = out->data();
    s.z.avail_out = static_cast<uInt>(out->size());
    // The bound holds the whole piece, so one call finishes it.
    if (deflate(&s.z, Z_FINISH) != Z_STREAM_END)
        return ERROR_NOT_ENOUGH_MEMORY;
    out->resize(s.z.total_out);
    return NO_ERROR;
}
