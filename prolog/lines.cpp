/*
 * Sends text to the output's write and newline callbacks, with every line passing through OutLine
 * and so through OutText, which keeps each write within its size limit.
 */
#include "prolog/lines.h"

void OutText(const PrologOutput& out, std::string_view text)
{
    // A write takes at most 65535 bytes; only a path could be longer.
    constexpr size_t kMostPerWrite = 0xFFFF;
    // A text of 70000 bytes goes out as 65535 and 4465; an empty one still makes one write, of
    // length 0.
    do {
        std::string_view piece = text.substr(0, kMostPerWrite);
        out.write(piece.data(), static_cast<USHORT>(piece.size()));
        text.remove_prefix(piece.size());
    } while (!text.empty());
}

void OutLine(const PrologOutput& out, std::string_view text)
{
    OutText(out, text);
    out.newline();
}

void OutLines(const PrologOutput& out, std::span<const std::string_view> lines)
{
    for (std::string_view line : lines)
        OutLine(out, line);
}

void OutWrappedLines(const PrologOutput& out, const std::vector<std::string>& words)
{
    constexpr size_t kFullLine = 60;
    std::string line;
    for (const std::string& word : words) {
        line += word;
        // Tested after the word is added, so a line can exceed 60 by most of a word.
        if (line.size() > kFullLine) {
            OutLine(out, line);
            line.clear();
        }
    }
    // No words, or a last line just written, leave no blank line behind.
    if (!line.empty())
        OutLine(out, line);
}

std::string Joined(std::initializer_list<std::string_view> pieces)
{
    size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    std::string joined;
    joined.reserve(size);
    for (std::string_view piece : pieces)
        joined.append(piece);
    return joined;
}
