/*
 * Answers questions about text direction through one table of FriBidi functions, filled on first
 * need and shared by all callers. The character tests turn away low code points before they ask
 * for the table, so plain Latin text does not load the library. Without the table those tests say
 * no, mirroring gives back its argument and BidiLevels returns false.
 */
#include "platform/bidi.h"

#include "platform/library_private.h"

#include <fribidi.h>

namespace {

struct FriBidi {
    decltype(&::fribidi_get_bidi_type) fribidi_get_bidi_type;
    decltype(&::fribidi_get_bidi_types) fribidi_get_bidi_types;
    decltype(&::fribidi_get_bracket_types) fribidi_get_bracket_types;
    decltype(&::fribidi_get_par_embedding_levels_ex) fribidi_get_par_embedding_levels_ex;
    decltype(&::fribidi_get_mirror_char) fribidi_get_mirror_char;
};

const FriBidi* Library()
{
    // The initializer runs once, even with several threads arriving together, and its result
    // stays: a failed load is not tried again. One missing function rejects the whole table, so
    // callers need not check single pointers.
    static const FriBidi* library = []() -> const FriBidi* {
        static FriBidi table;
        LibraryLoader loader("libfribidi.so.0");
        if (!loader.opened())
            return nullptr;
        loader.Find("fribidi_get_bidi_type", &table.fribidi_get_bidi_type);
        loader.Find("fribidi_get_bidi_types", &table.fribidi_get_bidi_types);
        loader.Find("fribidi_get_bracket_types", &table.fribidi_get_bracket_types);
        loader.Find("fribidi_get_par_embedding_levels_ex", &table.fribidi_get_par_embedding_levels_ex);
        loader.Find("fribidi_get_mirror_char", &table.fribidi_get_mirror_char);
        return loader.missing() ? nullptr : &table;
    }();
    return library;
}

} // namespace

bool IsRightToLeftCharacter(char32_t c)
{
    // Hebrew is the first right-to-left block.
    if (c < 0x590 || c > 0x10FFFF)
        return false;
    const FriBidi* lib = Library();
    if (!lib)
        return false;
    const FriBidiCharType type = lib->fribidi_get_bidi_type(c);
    return FRIBIDI_IS_RTL(type) || type == FRIBIDI_TYPE_RLE || type == FRIBIDI_TYPE_RLO || type == FRIBIDI_TYPE_RLI;
}

bool IsRightToLeftLetterOrMark(char32_t c)
{
    // Combining marks start at U+0300, well below Hebrew, so the bound is lower than in
    // IsRightToLeftCharacter.
    if (c < 0x300 || c > 0x10FFFF)
        return false;
    const FriBidi* lib = Library();
    if (!lib)
        return false;
    const FriBidiCharType type = lib->fribidi_get_bidi_type(c);
    return type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL || type == FRIBIDI_TYPE_NSM;
}

bool BidiLevels(std::span<const char32_t> line, LineDirection direction, std::vector<uint8_t>* levels, int* paragraph)
{
    const FriBidi* lib = Library();
    if (!lib)
        return false;
    const auto n = static_cast<FriBidiStrIndex>(line.size());
    const auto* text = reinterpret_cast<const FriBidiChar*>(line.data());
    static_assert(sizeof(FriBidiChar) == sizeof(char32_t));
    // Kept from line to line.
    static thread_local std::vector<FriBidiCharType> types;
    // Each thread has its own buffers, so concurrent calls do not collide.
    static thread_local std::vector<FriBidiBracketType> brackets;
    static thread_local std::vector<FriBidiLevel> resolved;
    types.resize(line.size());
    brackets.resize(line.size());
    resolved.resize(line.size());
    lib->fribidi_get_bidi_types(text, n, types.data());
    // Bracket lookup reads the types filled in just above, so the order matters.
    lib->fribidi_get_bracket_types(text, n, types.data(), brackets.data());
    FriBidiParType base = direction == LineDirection::LeftToRight ? FRIBIDI_PAR_LTR
        : direction == LineDirection::RightToLeft                 ? FRIBIDI_PAR_RTL
                                                                  : FRIBIDI_PAR_ON;
    // The result is the highest level plus one, so 0 means failure and plain left-to-right text
    // gives 1. The call also replaces an undecided base with the direction it found: "ab" and a
    // Hebrew letter under Auto give levels 0, 0, 1 and paragraph 0.
    if (lib->fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, resolved.data()) == 0)
        return false;
    levels->assign(resolved.begin(), resolved.end());
    *paragraph = FRIBIDI_IS_RTL(base) ? 1 : 0;
    return true;
}

char32_t MirroredCharacter(char32_t c)
{
    const FriBidi* lib = Library();
    FriBidiChar mirrored = c;
    if (lib && lib->fribidi_get_mirror_char(c, &mirrored))
        return mirrored;
    return c;
}
