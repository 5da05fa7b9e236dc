#include "platform/graphemes.h"

#include "platform/library_private.h"

#include <utf8proc.h>

namespace {

struct Utf8proc {
    decltype(&::utf8proc_get_property) utf8proc_get_property;
    decltype(&::utf8proc_grapheme_break_stateful) utf8proc_grapheme_break_stateful;
};

// NULL when the library is missing; opened once.
const Utf8proc* Library()
{
    static const Utf8proc* library = []() -> const Utf8proc* {
        static Utf8proc table;
        // The soname of utf8proc 2.9 and later, else of the releases before.
        LibraryLoader newer("libutf8proc.so.3");
        LibraryLoader loader(newer.opened() ? "libutf8proc.so.3" : "libutf8proc.so.2");
        if (!loader.opened())
            return nullptr;
        loader.Find("utf8proc_get_property", &table.utf8proc_get_property);
        loader.Find("utf8proc_grapheme_break_stateful", &table.utf8proc_grapheme_break_stateful);
        return loader.missing() ? nullptr : &table;
    }();
    return library;
}

} // namespace

bool MayJoinPrevious(char32_t c)
{
    // Below the combining diacritical marks nothing joins.
    if (c < 0x300 || c > 0x10FFFF)
        return false;
    const Utf8proc* lib = Library();
    if (!lib)
        return false;
    switch (lib->utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->boundclass) {
    case UTF8PROC_BOUNDCLASS_EXTEND:
    case UTF8PROC_BOUNDCLASS_ZWJ:
    case UTF8PROC_BOUNDCLASS_SPACINGMARK:
    case UTF8PROC_BOUNDCLASS_PREPEND:
    case UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR:
    case UTF8PROC_BOUNDCLASS_E_MODIFIER:
    case UTF8PROC_BOUNDCLASS_L:
    case UTF8PROC_BOUNDCLASS_V:
    case UTF8PROC_BOUNDCLASS_T:
        return true;
    default:
        return false;
    }
}

void GraphemeStarts(std::span<const char32_t> text, std::vector<uint32_t>* starts)
{
    starts->clear();
    if (text.empty())
        return;
    starts->push_back(0);
    const Utf8proc* lib = Library();
    utf8proc_int32_t state = 0;
    for (size_t i = 1; i < text.size(); i++) {
        // Every pair steps the state on, for the emoji and flag rules
        // that look back past the character before.
        const bool cut = lib ? lib->utf8proc_grapheme_break_stateful(
                             static_cast<utf8proc_int32_t>(text[i - 1]), static_cast<utf8proc_int32_t>(text[i]), &state)
                             : true;
        if (cut)
            starts->push_back(static_cast<uint32_t>(i));
    }
}
