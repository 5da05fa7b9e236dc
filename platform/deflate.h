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

// Pieces compressed on threads of their own while the caller goes on:
// Submit hands a piece over, TakeOldest gives the results back in the
// order the pieces came. On a machine of one core there are no threads,
// and Submit compresses at once.
class DeflatePool {
public:
    DeflatePool();
    ~DeflatePool();
    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;

    void Submit(std::string data);
    // The pieces handed over and not yet taken.
    size_t Pending();
    // Whether the oldest of them is compressed.
    bool OldestDone();
    // The oldest piece's zlib data into *out, waiting for it: NO_ERROR, or
    // ERROR_NOT_ENOUGH_MEMORY (see Deflater::Compress).
    USHORT TakeOldest(std::vector<BYTE>* out);

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};
