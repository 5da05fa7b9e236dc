// A shared library opened at run time, by the first call that needs it,
// and the table of its functions filled from it: libcups (cupslib.cpp),
// fontconfig and HarfBuzz (fonts.cpp). Shared inside platform/ only.
#pragma once

#include <dlfcn.h>

// Fills a table of function pointers from one library. The library is
// never closed: the callers keep the table for the life of the process,
// and libcups and fontconfig leave state behind whose code must stay
// mapped.
class LibraryLoader {
public:
    explicit LibraryLoader(const char* soname)
        : m_handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL))
    {
    }

    // False when the library cannot be opened.
    bool opened() const { return m_handle != nullptr; }

    // Sets *slot to the library's function name, unless an earlier one
    // was missing.
    template <typename Function> void Find(const char* name, Function* slot)
    {
        if (m_missing)
            return;
        *slot = reinterpret_cast<Function>(dlsym(m_handle, name));
        if (!*slot)
            m_missing = name;
    }

    // The first function Find did not find, NULL when it found them all.
    const char* missing() const { return m_missing; }

private:
    void* m_handle;
    const char* m_missing = nullptr;
};
