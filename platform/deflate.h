// Deflate (zlib's format, by libdeflate), for the compressed streams of a
// PDF (FlateDecode): one compressor kept for a run of pieces, each
// compressed whole.
#pragma once

#include "platform/types.h"

#include <memory>
#include <string>
#include <vector>

class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The zlib data (RFC 1950) of the n bytes at data into *out, which
    // is replaced: NO_ERROR, or ERROR_NOT_ENOUGH_MEMORY when zlib had no
    // memory for its state.
    USHORT Compress(const void* data, size_t n, std::vector<BYTE>* out);

private:
    struct State;
    std::unique_ptr<State> state_;
};
