#include "engine/shapedruns.h"

#include "engine/clusters.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "prolog/charset.h"

#include <algorithm>
#include <cstring>

namespace {

// The characters of a line's bytes, a valid line's or the last line's,
// whose unfinished sequence at the end of the text gives last. A valid
// line holds no newline: one would end a broken sequence.
void DecodeLine(const BYTE* p, const BYTE* const end, bool hasLast, char32_t last, std::u32string* line)
{
    line->clear();
    TextDecoder decoder(TextEncoding::Utf8);
    for (; p < end; p++) {
        char32_t c;
        if (decoder.Idle()) {
            if (const unsigned n = *p < 0x80 ? 1 : DecodeUtf8(p, end, &c)) {
                line->push_back(*p < 0x80 ? *p : c);
                p += n - 1;
                continue;
            }
        }
        if (decoder.Feed(*p, &c))
            line->push_back(c == kInvalidCharacter ? 0xFFFD : c);
        if (decoder.TakePending(&c))
            line->push_back(c == kInvalidCharacter ? 0xFFFD : c);
    }
    if (hasLast)
        line->push_back(last);
}

} // namespace

ShapedRunFinder::ShapedRunFinder(HFILE input)
    : input_(input)
{
}

void ShapedRunFinder::BeginPiece(uint64_t offset, const BYTE* begin, const BYTE* end)
{
    pieceOffset_ = offset;
    begin_ = begin;
    end_ = end;
    if (open_) {
        const auto* newline = static_cast<const BYTE*>(memchr(begin, '\n', static_cast<size_t>(end - begin)));
        openEnd_ = newline ? OffsetOf(newline) : UINT64_MAX;
    }
}

void ShapedRunFinder::Open(const BYTE* at)
{
    if (open_)
        Close(OpenFrom(), begin_ + (openEnd_ - pieceOffset_));
    const auto* before = static_cast<const BYTE*>(memrchr(begin_, '\n', static_cast<size_t>(at - begin_)));
    openBytes_.clear();
    openStart_ = before ? OffsetOf(before) + 1 : tailStart_;
    // An invalid character on the newline before the line (a broken
    // sequence) or after it joins the line to a line with an invalid byte.
    openSkipped_ = anyInvalid_ && lastInvalid_ + 1 >= openStart_;
    if (!before && tailKept_) {
        openBytes_ = tail_;
    } else if (!before && !openSkipped_) {
        // The line began more than kKeptTail bytes before this piece.
        openBytes_.resize(static_cast<size_t>(pieceOffset_ - tailStart_));
        for (size_t done = 0; done < openBytes_.size();) {
            uint32_t got = 0;
            const auto want = static_cast<uint32_t>(std::min<size_t>(openBytes_.size() - done, 1 << 20));
            if (DosReadAt(input_, tailStart_ + done, openBytes_.data() + done, want, &got) != NO_ERROR || got == 0) {
                // The scan's own reads fail too: the line is left out.
                openSkipped_ = true;
                break;
            }
            done += got;
        }
    }
    const auto* newline = static_cast<const BYTE*>(memchr(at, '\n', static_cast<size_t>(end_ - at)));
    openEnd_ = newline ? OffsetOf(newline) : UINT64_MAX;
    open_ = true;
}

void ShapedRunFinder::Invalid(const BYTE* at)
{
    const uint64_t offset = OffsetOf(at);
    anyInvalid_ = true;
    lastInvalid_ = offset;
    if (open_ && offset <= openEnd_)
        openSkipped_ = true;
}

void ShapedRunFinder::Close(const BYTE* from, const BYTE* to, bool hasLast, char32_t last)
{
    open_ = false;
    if (openSkipped_) {
        openBytes_.clear();
        return;
    }
    if (openBytes_.empty()) {
        DecodeLine(from, to, hasLast, last, &line_);
    } else {
        if (to != from)
            openBytes_.append(reinterpret_cast<const char*>(from), static_cast<size_t>(to - from));
        const auto* bytes = reinterpret_cast<const BYTE*>(openBytes_.data());
        DecodeLine(bytes, bytes + openBytes_.size(), hasLast, last, &line_);
        openBytes_.clear();
    }
    AddWords(line_);
}

void ShapedRunFinder::EndPiece()
{
    if (open_ && openEnd_ != UINT64_MAX)
        Close(OpenFrom(), begin_ + (openEnd_ - pieceOffset_));
    const auto size = static_cast<size_t>(end_ - begin_);
    if (open_) {
        const BYTE* from = OpenFrom();
        openBytes_.append(reinterpret_cast<const char*>(from), static_cast<size_t>(end_ - from));
        return;
    }
    if (const auto* last = static_cast<const BYTE*>(memrchr(begin_, '\n', size))) {
        tail_.assign(reinterpret_cast<const char*>(last + 1), static_cast<size_t>(end_ - last - 1));
        tailStart_ = OffsetOf(last) + 1;
        tailKept_ = true;
    } else if (tailKept_ && tail_.size() + size <= kKeptTail) {
        tail_.append(reinterpret_cast<const char*>(begin_), size);
    } else {
        tail_.clear();
        tailKept_ = false;
    }
}

void ShapedRunFinder::Finish(bool hasLast, char32_t last)
{
    // The open line's bytes are all in openBytes_ by now.
    if (open_)
        Close(nullptr, nullptr, hasLast, last);
}

void ShapedRunFinder::AddWords(const std::u32string& line)
{
    constexpr size_t kMostWordsSeen = 1 << 18;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); i++) {
        if (i < line.size() && (line[i] >= 0x20 || line[i] == '\t') && line[i] != 0x7F)
            continue;
        // A word at a time (cut at the blanks the body cuts at), each the
        // first time it comes.
        const std::u32string_view segment = std::u32string_view(line).substr(start, i - start);
        for (size_t at = 0; at < segment.size();) {
            size_t stop = at;
            while (stop < segment.size() && segment[stop] != ' ' && segment[stop] != '\t')
                stop++;
            const std::u32string_view word = segment.substr(at, stop - at);
            at = stop + 1;
            if (word.empty() || words_.find(word) != words_.end())
                continue;
            if (words_.size() < kMostWordsSeen)
                words_.emplace(word);
            SplitSegment(word, &units_);
            for (const SegmentUnit& unit : units_) {
                if (unit.shaped)
                    runs_.emplace(word.substr(unit.first, unit.count));
            }
        }
        start = i + 1;
    }
}

std::vector<std::u32string> ShapedRunFinder::Runs() const
{
    std::vector<std::u32string> runs(runs_.begin(), runs_.end());
    std::sort(runs.begin(), runs.end());
    return runs;
}
