#include "platform/cupslib.h"

#include "platform/library_private.h"

#include <cstdlib>

namespace {

// The soname of the libcups2 package, the one ABI the prototypes of
// <cups/cups.h> describe.
const char kSoname[] = "libcups.so.2";

// In a build with the tests' hooks, KARVO_LIBCUPS names another library
// to open in place of libcups.so.2; the tests set it to one that does not
// exist to see the missing library reported. A build without them opens
// libcups.so.2 alone, whatever the environment holds, and a program run
// with more privileges than its caller's never reads the variable.
const char* Soname()
{
#ifdef KARVO_TEST_HOOKS
    const char* name = secure_getenv("KARVO_LIBCUPS");
    return name && *name ? name : kSoname;
#else
    return kSoname;
#endif
}

// What the one attempt to open the library found.
struct Opened {
    const CupsLibrary* library;
    std::string fault; // why library is NULL
};

Opened Open()
{
    const char* soname = Soname();
    // The library is never closed: libcups gives each thread that calls
    // it state whose destructor (a pthread key's) runs when the thread
    // ends, so its code must stay mapped.
    LibraryLoader loader(soname);
    if (!loader.opened())
        return { nullptr, "Printing through CUPS needs libcups2" };
    static CupsLibrary library;
#define KARVO_CUPS_LOOKUP(name) loader.Find(#name, &library.name);
    KARVO_CUPS_FUNCTIONS(KARVO_CUPS_LOOKUP)
#undef KARVO_CUPS_LOOKUP
    if (loader.missing()) {
        std::string fault = "Printing through CUPS needs libcups2: ";
        return { nullptr, fault.append(soname).append(" has no ").append(loader.missing()) };
    }
    return { &library, {} };
}

} // namespace

const CupsLibrary* OpenCupsLibrary(std::string* cause)
{
    // A function's static is set once, by the first thread to get here,
    // while any other waits.
    static const Opened opened = Open();
    if (!opened.library && cause)
        *cause = opened.fault;
    return opened.library;
}
