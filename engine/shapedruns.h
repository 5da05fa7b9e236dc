// The runs of a text's lines to be shaped, found in the same read as the
// character set's scan: a line with a complex character (engine/clusters.h)
// is taken whole once the scan has passed its end, and each distinct run
// of one script in its words is kept.
#pragma once

#include "engine/clusters.h"
#include "platform/types.h"
#include "prolog/fallback.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// A line is what lies between two newlines that end no broken sequence;
// a line with an invalid byte in it is decoded a character at a time by
// the body and is not shaped, nor is the one a broken sequence joins to
// it. The scan tells the finder of every piece it reads, in the order of
// the file, of each complex character and of each invalid character it
// decodes, at the byte where the decoder gives it.
class ShapedRunFinder {
public:
    // input is the scan's file, read again only for the start of a line
    // that began more than kKeptTail bytes before a complex character.
    explicit ShapedRunFinder(HFILE input);

    // A scan that starts at offset, in the line that starts at lineStart,
    // of ASCII alone before offset.
    void StartAt(uint64_t lineStart, uint64_t offset)
    {
        tail_.clear();
        tailStart_ = lineStart;
        tailKept_ = lineStart == offset;
    }
    // The piece begin to end, whose first byte is at offset in the file.
    void BeginPiece(uint64_t offset, const BYTE* begin, const BYTE* end);
    // A complex character given at byte at of the piece.
    void Complex(const BYTE* at)
    {
        if (!open_ || OffsetOf(at) > openEnd_)
            Open(at);
    }
    // An invalid character given at byte at of the piece.
    void Invalid(const BYTE* at);
    void EndPiece();
    // The end of the text, after its last piece; last, when the decoder
    // gives one there, is the character its unfinished sequence ends in.
    void Finish(bool hasLast, char32_t last);

    // The runs found, each once, in order.
    std::vector<std::u32string> Runs() const;

private:
    // The bytes of a line not yet known to matter kept at the end of a
    // piece, at most.
    static constexpr size_t kKeptTail = 1 << 17;

    uint64_t OffsetOf(const BYTE* at) const { return pieceOffset_ + static_cast<uint64_t>(at - begin_); }
    void Open(const BYTE* at);
    // Where the open line's bytes start in this piece.
    const BYTE* OpenFrom() const { return begin_ + (openStart_ > pieceOffset_ ? openStart_ - pieceOffset_ : 0); }
    // The open line, its bytes openBytes_ and from to to, decoded and cut
    // into words.
    void Close(const BYTE* from, const BYTE* to, bool hasLast = false, char32_t last = 0);
    void AddWords(const std::u32string& line);

    HFILE input_;
    uint64_t pieceOffset_ = 0;
    const BYTE* begin_ = nullptr;
    const BYTE* end_ = nullptr;
    // The line with a complex character the scan is in: where it starts,
    // the offset of its newline (UINT64_MAX while it is past the piece),
    // its bytes in the pieces before this one, and whether it is not to
    // be shaped.
    bool open_ = false;
    uint64_t openStart_ = 0;
    uint64_t openEnd_ = UINT64_MAX;
    bool openSkipped_ = false;
    std::string openBytes_;
    // The offset of the last invalid character, when there has been one.
    bool anyInvalid_ = false;
    uint64_t lastInvalid_ = 0;
    // The bytes of the last line of the pieces before this one, from
    // tailStart_, when there are no more than kKeptTail of them.
    std::string tail_;
    uint64_t tailStart_ = 0;
    bool tailKept_ = true;
    // The words seen, up to a bound on their memory, and the runs.
    std::unordered_set<std::u32string, FallbackFonts::RunHash, std::equal_to<>> words_;
    std::unordered_set<std::u32string> runs_;
    // A line's characters and a word's units, kept for the next.
    std::u32string line_;
    std::vector<SegmentUnit> units_;
};
