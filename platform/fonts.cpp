#include "platform/fonts.h"

#include "platform/errors.h"
#include "platform/facecache.h"
#include "platform/fonts_private.h"
#include "platform/library_private.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <hb-subset.h>
#include <hb.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

std::mutex gLock;
const FontLibraries* gLibraries;
std::vector<Candidate> gCandidates;

USHORT ShortageOf(int err)
{
    if (err == EMFILE || err == ENFILE)
        return ERROR_TOO_MANY_OPEN_FILES;
    return err == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : NO_ERROR;
}

Shortage ShortageFor(const std::string& what, int err)
{
    const USHORT rc = ShortageOf(err);
    const int shown = rc == NO_ERROR ? ENOMEM : err;
    return { rc == NO_ERROR ? ERROR_NOT_ENOUGH_MEMORY : rc, what + ": " + strerror(shown) };
}

namespace {

bool gTried;        // OpenOnce has opened the libraries and read the list
FcFontSet* gSorted; // owns the coverage sets
FcConfig* gConfig;  // whose files and folders made gCandidates

bool Claims(const FontLibraries* lib, const Candidate& c, char32_t ch)
{
    return c.coverage ? lib->FcCharSetHasChar(c.coverage, ch) != FcFalse
                      : std::binary_search(c.claimed.begin(), c.claimed.end(), ch);
}

const char kFontconfig[] = "libfontconfig.so.1";
const char kHarfBuzzSubset[] = "libharfbuzz-subset.so.0";

// Why the libraries could not be opened: set by the one attempt, under
// gLock, and given to every caller after it.
std::string gFault;

// In a build with the tests' hooks, KARVO_FONTCONFIG names another
// fontconfig library to open; the tests set it to one that does not exist
// to see the fault reported. A build without them opens the system's
// alone, and a program run with more privileges than its caller's never
// reads the variable.
const char* FontconfigSoname()
{
#ifdef KARVO_TEST_HOOKS
    const char* name = secure_getenv("KARVO_FONTCONFIG");
    return name && *name ? name : kFontconfig;
#else
    return kFontconfig;
#endif
}

// Whether the dynamic loader's text for a library it could not open
// says there was no memory or descriptor for it, not that it is missing
// or unusable.
bool LoaderShortOf(const char* why)
{
    if (!why)
        return false;
    for (const char* text : { "Cannot allocate memory", "failed to map segment", "cannot map zero-fill",
             "cannot allocate", "Too many open files" }) {
        if (strstr(why, text))
            return true;
    }
    return false;
}

// Which libraries to open: HarfBuzz's alone serve faces remembered from
// an earlier run.
enum class FontLibrarySet { HarfBuzz, Both };

// Opens the libraries, and keeps them open: fontconfig's caches live as
// long as the process. NULL with gFault for a library that is missing,
// or with *shortage when there was no memory or descriptor to open it.
// With HarfBuzz's alone, fontconfig's functions stay NULL.
const FontLibraries* OpenLibraries(Shortage* shortage, FontLibrarySet which = FontLibrarySet::Both)
{
    const auto failed = [shortage](const char* soname, const char* package) {
        const char* why = dlerror();
        if (LoaderShortOf(why)) {
            *shortage = { strstr(why, "Too many open files") ? ERROR_TOO_MANY_OPEN_FILES : ERROR_NOT_ENOUGH_MEMORY,
                std::string("cannot load ") + soname + ": " + why };
        } else {
            gFault = std::string("Printing characters beyond the Latin ones needs ") + package;
        }
    };
    const bool both = which == FontLibrarySet::Both;
    std::optional<LibraryLoader> fc;
    if (both && !fc.emplace(FontconfigSoname()).opened()) {
        failed(FontconfigSoname(), "libfontconfig1");
        return nullptr;
    }
    LibraryLoader hb(kHarfBuzzSubset);
    if (!hb.opened()) {
        failed(kHarfBuzzSubset, "libharfbuzz-subset0");
        return nullptr;
    }
    static FontLibraries libraries;
    static FontLibraries harfBuzzAlone;
    FontLibraries& filled = both ? libraries : harfBuzzAlone;
#define KARVO_FC_LOOKUP(name)                                                                                          \
    if (fc)                                                                                                            \
        fc->Find(#name, &filled.name);
#define KARVO_HB_LOOKUP(name) hb.Find(#name, &filled.name);
    KARVO_FC_FUNCTIONS(KARVO_FC_LOOKUP)
    KARVO_HB_FUNCTIONS(KARVO_HB_LOOKUP)
#undef KARVO_HB_LOOKUP
#undef KARVO_FC_LOOKUP
    if (const char* missing = fc && fc->missing() ? fc->missing() : hb.missing()) {
        gFault = std::string("The font libraries lack ") + missing;
        return nullptr;
    }
    return &filled;
}

// A PostScript name of letters, digits and '-' only, never empty.
std::string CleanName(const char* name)
{
    std::string clean;
    // Null counts as empty, and the result stops at 60 characters. "Noto_Sans Mono" gives
    // "NotoSansMono"; a name with no usable character gives "Fallback".
    for (const char* p = name ? name : ""; *p && clean.size() < 60; p++) {
        const char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
            clean += c;
    }
    return clean.empty() ? "Fallback" : clean;
}

// fontconfig does not survive every allocation that fails while it reads
// its configuration (it crashes freeing a rule half made), so it is
// called only when the address space has room for all it takes, some
// 20 MB for the configuration, the caches and a large face's tables
// besides, with a margin.
constexpr size_t kFontconfigRoom = size_t { 48 } << 20;

// Whether bytes of address space are free, by reserving them and giving
// them back: a limit on it (ulimit -v) is what makes allocations fail.
bool RoomFor(size_t bytes)
{
    void* probe = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    munmap(probe, bytes);
    return true;
}

// fontconfig skips, without a word, every configuration file and cache
// it cannot open for want of a descriptor, and then chooses other faces
// or none: it is called only when this many descriptors are free, enough
// for its nested reads (a folder of configuration files, a file, what the
// file includes) and a face's file besides, with a margin.
constexpr int kFontconfigDescriptors = 8;

// Whether count descriptors are free, by taking them and giving them
// back: a limit on them (ulimit -n) is what makes opens fail.
bool DescriptorsFree(int count)
{
    std::vector<int> taken;
    bool free = true;
    while (free && static_cast<int>(taken.size()) < count) {
        const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        // Without a standard error to copy, /dev/null takes its place.
        const int got = fd >= 0 || errno != EBADF ? fd : open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (got < 0)
            free = false;
        else
            taken.push_back(got);
    }
    for (int fd : taken)
        close(fd);
    return free;
}

// The faces fontconfig knows that have TrueType outlines, the ones it
// ranks first for "monospace" first, into gCandidates and gSorted. Read
// once; on a shortage nothing is kept, for the next document to try.
Shortage FindCandidates(const FontLibraries& lib)
{
    if (!RoomFor(kFontconfigRoom))
        return ShortageFor("no room to read the list of fonts", ENOMEM);
    if (!DescriptorsFree(kFontconfigDescriptors))
        return ShortageFor("no descriptors free to read the list of fonts", EMFILE);
    errno = 0;
    FcConfig* config = lib.FcInitLoadConfigAndFonts();
    if (!config)
        return ShortageFor("fontconfig could not load its configuration", errno);
    FcPattern* pattern = lib.FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
    if (!pattern) {
        lib.FcConfigDestroy(config);
        return ShortageFor("fontconfig could not make a pattern", ENOMEM);
    }
    if (!lib.FcConfigSubstitute(config, pattern, FcMatchPattern)) {
        lib.FcPatternDestroy(pattern);
        lib.FcConfigDestroy(config);
        return ShortageFor("fontconfig could not apply its configuration", ENOMEM);
    }
    lib.FcDefaultSubstitute(pattern);
    FcResult result = FcResultMatch;
    errno = 0;
    FcFontSet* sorted = lib.FcFontSort(config, pattern, FcFalse, nullptr, &result);
    const int sortErrno = errno;
    lib.FcPatternDestroy(pattern);
    if (!sorted) {
        // No match is no font at all: every character prints as the mark.
        if (result == FcResultNoMatch)
            return {};
        lib.FcConfigDestroy(config);
        return ShortageFor("fontconfig could not list the fonts", sortErrno);
    }
    std::vector<Candidate> mono, proportional;
    try {
        for (int i = 0; i < sorted->nfont; i++) {
            FcPattern* font = sorted->fonts[i];
            FcChar8* file = nullptr;
            FcChar8* format = nullptr;
            FcChar8* name = nullptr;
            FcCharSet* coverage = nullptr;
            int index = 0;
            int spacing = FC_PROPORTIONAL;
            if (lib.FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file
                || lib.FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || !format
                || strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0
                || lib.FcPatternGetCharSet(font, FC_CHARSET, 0, &coverage) != FcResultMatch || !coverage)
                continue;
            lib.FcPatternGetInteger(font, FC_INDEX, 0, &index);
            lib.FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
            if (lib.FcPatternGetString(font, FC_POSTSCRIPT_NAME, 0, &name) != FcResultMatch)
                name = nullptr;
            Candidate c { reinterpret_cast<const char*>(file), index, CleanName(reinterpret_cast<const char*>(name)),
                coverage };
            (spacing == FC_MONO ? mono : proportional).push_back(std::move(c));
        }
        mono.insert(mono.end(), proportional.begin(), proportional.end());
    } catch (const std::bad_alloc&) {
        lib.FcFontSetDestroy(sorted);
        lib.FcConfigDestroy(config);
        return ShortageFor("reading the list of fonts", ENOMEM);
    }
    // The configuration stays, as fontconfig's caches do; the sorted set
    // owns the coverage sets.
    gSorted = sorted;
    gConfig = config;
    gCandidates.swap(mono);
    return {};
}

// Cuts face down to characters: NO_ERROR; ERROR_NOT_ENOUGH_MEMORY when
// HarfBuzz or the copy had no memory for it; ERROR_GEN_FAILURE when
// HarfBuzz cannot cut it otherwise.
USHORT Cut(const FontLibraries& lib, hb_face_t* face, const std::string& name, const std::vector<char32_t>& characters,
    FontSubset* subset)
{
    errno = 0;
    hb_subset_input_t* input = lib.hb_subset_input_create_or_fail();
    if (!input)
        return ERROR_NOT_ENOUGH_MEMORY;
    hb_set_t* unicodes = lib.hb_subset_input_unicode_set(input);
    for (char32_t c : characters)
        lib.hb_set_add(unicodes, c);
    ForPrinting(lib, input);
    // A set that could not grow makes the cut fail, below.
    hb_face_t* cut = lib.hb_subset_or_fail(face, input);
    lib.hb_subset_input_destroy(input);
    // The subsetter fails for want of memory far more often than for a
    // face it cannot read; errno tells the two apart.
    const USHORT failure = errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_GEN_FAILURE;
    if (!cut)
        return failure;
    hb_blob_t* blob = lib.hb_face_reference_blob(cut);
    unsigned length = 0;
    const char* data = lib.hb_blob_get_data(blob, &length);
    hb_font_t* font = lib.hb_font_create(cut);
    USHORT rc = NO_ERROR;
    if (length == 0)
        rc = errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_GEN_FAILURE;
    else if (lib.hb_font_get_face(font) != cut)
        rc = ERROR_NOT_ENOUGH_MEMORY; // the empty font, of no face
    try {
        if (rc == NO_ERROR) {
            subset->name = name;
            subset->sfnt.assign(data, data + length);
            subset->unitsPerEm = static_cast<USHORT>(lib.hb_face_get_upem(cut));
            subset->glyphs.clear();
            subset->glyphs.reserve(characters.size());
            for (char32_t c : characters) {
                hb_codepoint_t glyph;
                if (lib.hb_font_get_nominal_glyph(font, c, &glyph) && glyph != 0 && glyph <= 0xFFFF)
                    subset->glyphs.emplace_back(c, static_cast<USHORT>(glyph));
            }
        }
    } catch (const std::bad_alloc&) {
        rc = ERROR_NOT_ENOUGH_MEMORY;
    }
    lib.hb_blob_destroy(blob);
    lib.hb_font_destroy(font);
    lib.hb_face_destroy(cut);
    return rc;
}

// The most threads that cut one face at once: a text of thousands of
// ideographs takes a cut for every part's codes of them.
constexpr size_t kCutThreads = 4;

// Cuts face down to each of pieces, into cuts, some at a time: HarfBuzz
// reads one face from several threads safely. The worst of the cuts'
// results: ERROR_NOT_ENOUGH_MEMORY before ERROR_GEN_FAILURE.
USHORT CutAll(const FontLibraries& lib, hb_face_t* face, const std::string& name,
    const std::vector<std::vector<char32_t>>& pieces, std::vector<FontSubset>* cuts)
{
    std::atomic<size_t> next { 0 };
    std::atomic<bool> failed { false };
    std::atomic<bool> shortOf { false };
    auto work = [&] {
        for (size_t k; (k = next++) < pieces.size();) {
            const USHORT rc = Cut(lib, face, name, pieces[k], &(*cuts)[k]);
            if (rc == ERROR_NOT_ENOUGH_MEMORY)
                shortOf = true;
            else if (rc != NO_ERROR)
                failed = true;
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(kCutThreads);
        for (size_t i = 1; i < std::min(pieces.size(), kCutThreads); i++)
            helpers.emplace_back(work);
    } catch (const std::exception&) {
        // the threads there are do the rest: a thread that cannot start
        // for want of memory, or the reserve, leaves only fewer helpers
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    return shortOf ? ERROR_NOT_ENOUGH_MEMORY : failed ? ERROR_GEN_FAILURE : NO_ERROR;
}

// The faces an earlier run chose for every one of characters, as
// candidates that claim what they claimed then, into *candidates; false
// when they are not all remembered.
bool RememberedFaces(std::span<const char32_t> characters, std::vector<Candidate>* candidates)
{
    FaceChoices choices;
    if (characters.empty() || !LookUpFaceChoices(characters, &choices))
        return false;
    for (CachedFace& f : choices.faces)
        candidates->push_back({ std::move(f.file), f.index, std::move(f.name), nullptr });
    for (const CachedCharacter& c : choices.characters) {
        for (uint16_t k : c.faces)
            (*candidates)[k].claimed.push_back(c.character);
    }
    return true;
}

// HarfBuzz's functions in *lib, for a document whose faces were
// remembered: HarfBuzz's library alone, else both as OpenOnce opens them
// and with its result.
USHORT HarfBuzzFor(const FontLibraries** lib, std::string* cause)
{
    if (*lib)
        return NO_ERROR;
    Shortage shortage;
    *lib = OpenLibraries(&shortage, FontLibrarySet::HarfBuzz);
    if (*lib)
        return NO_ERROR;
    if (USHORT rc = OpenOnce(cause))
        return rc;
    *lib = gLibraries;
    return NO_ERROR;
}

// The files of HarfBuzz's libraries, whose version makes the cuts.
std::vector<std::string> HarfBuzzPaths(const FontLibraries& lib)
{
    std::vector<std::string> paths;
    for (void* function :
        { reinterpret_cast<void*>(lib.hb_subset_or_fail), reinterpret_cast<void*>(lib.hb_face_create) }) {
        Dl_info info;
        if (dladdr(function, &info) && info.dli_fname)
            paths.emplace_back(info.dli_fname);
    }
    return paths;
}

// What fontconfig's list was made from: its configuration files and
// folders, its font and cache folders, and the libraries' own files.
std::vector<std::string> FontconfigPaths(const FontLibraries& lib)
{
    std::vector<std::string> paths;
    for (FcStrList* list : { lib.FcConfigGetConfigFiles(gConfig), lib.FcConfigGetConfigDirs(gConfig),
             lib.FcConfigGetFontDirs(gConfig), lib.FcConfigGetCacheDirs(gConfig) }) {
        if (!list)
            continue;
        while (const FcChar8* path = lib.FcStrListNext(list))
            paths.emplace_back(reinterpret_cast<const char*>(path));
        lib.FcStrListDone(list);
    }
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(lib.FcInitLoadConfigAndFonts), &info) && info.dli_fname)
        paths.emplace_back(info.dli_fname);
    for (std::string& path : HarfBuzzPaths(lib))
        paths.push_back(std::move(path));
    return paths;
}

} // namespace

Shortage FaceOf(const FontLibraries& lib, const Candidate& c, hb_face_t** face)
{
    // Kept for the life of the process, as fontconfig's caches are.
    static auto* const faces = new std::map<std::pair<std::string, int>, hb_face_t*>;
    *face = nullptr;
    // Not a structured binding: clang 14 lets no lambda capture one.
    const auto emplaced = faces->try_emplace({ c.file, c.index }, nullptr);
    const auto it = emplaced.first;
    if (!emplaced.second) {
        *face = it->second;
        return {};
    }
    const auto shortage = [&](int err) {
        faces->erase(it);
        return ShortageFor("cannot read the font " + c.file, err);
    };
    errno = 0;
    hb_blob_t* blob = lib.hb_blob_create_from_file_or_fail(c.file.c_str());
    if (!blob)
        return ShortageOf(errno) != NO_ERROR ? shortage(errno) : Shortage {};
    hb_face_t* opened = lib.hb_face_create(blob, static_cast<unsigned>(c.index));
    lib.hb_blob_destroy(blob);
    if (opened == lib.hb_face_get_empty())
        return shortage(ENOMEM);
    errno = 0;
    hb_blob_t* glyf = lib.hb_face_reference_table(opened, HB_TAG('g', 'l', 'y', 'f'));
    const bool outlines = lib.hb_blob_get_length(glyf) > 0;
    const int err = errno;
    lib.hb_blob_destroy(glyf);
    if (!outlines) {
        lib.hb_face_destroy(opened);
        // A table missing and one that could not be read look alike but
        // for the errno of the allocation that failed.
        return ShortageOf(err) != NO_ERROR ? shortage(err) : Shortage {};
    }
    it->second = opened;
    *face = opened;
    return {};
}

void ForPrinting(const FontLibraries& lib, hb_subset_input_t* input)
{
    lib.hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
    hb_set_t* drop = lib.hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : { "GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "mort", "name", "post",
             "OS/2", "vhea", "vmtx", "VORG", "gasp", "hdmx", "VDMX", "LTSH", "DSIG", "EBDT", "EBLC", "EBSC", "bdat",
             "bloc", "CBDT", "CBLC", "sbix", "PCLT", "meta", "FFTM" })
        lib.hb_set_add(drop, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
}

USHORT OpenOnce(std::string* cause)
{
    if (!gTried) {
        Shortage shortage;
        gLibraries = OpenLibraries(&shortage);
        if (gLibraries)
            shortage = FindCandidates(*gLibraries);
        if (shortage.rc != NO_ERROR) {
            gLibraries = nullptr;
            *cause = std::move(shortage.cause);
            return shortage.rc;
        }
        gTried = true;
    }
    if (!gLibraries) {
        *cause = gFault;
        return ERROR_FILE_NOT_FOUND;
    }
    return NO_ERROR;
}

USHORT FontSubsetsFor(
    std::span<const char32_t> characters, size_t mostPerSubset, std::vector<FontSubset>* subsets, std::string* cause)
{
    std::lock_guard<std::mutex> hold(gLock);
    subsets->clear();
    // Until a run has read fontconfig's list, the faces an earlier run
    // chose serve when it chose for all of these characters; the first
    // document read with the list is remembered for later runs.
    // HarfBuzz is opened only for a face that must be cut: the cuts
    // are remembered too.
    std::vector<Candidate> remembered;
    const bool firstReading = !gTried;
    const bool fromList = !firstReading || !RememberedFaces(characters, &remembered);
    const FontLibraries* lib = nullptr;
    if (fromList) {
        if (USHORT rc = OpenOnce(cause))
            return rc;
        lib = gLibraries;
    }
    // Remembered only when the list was read for this document.
    bool remember = fromList && firstReading && gConfig;
    const std::vector<Candidate>& candidates = fromList ? gCandidates : remembered;
    FaceChoices made;
    made.characters.reserve(characters.size());
    for (char32_t ch : characters)
        made.characters.push_back({ ch, false, {} });
    const auto answerOf = [&made](char32_t ch) -> CachedCharacter& {
        return *std::lower_bound(made.characters.begin(), made.characters.end(), ch,
            [](const CachedCharacter& k, char32_t wanted) { return k.character < wanted; });
    };
    std::vector<char32_t> left(characters.begin(), characters.end());
    for (size_t rank = 0; rank < candidates.size(); rank++) {
        const Candidate& c = candidates[rank];
        if (left.empty())
            break;
        std::vector<char32_t> mine, rest;
        for (char32_t ch : left)
            (Claims(lib, c, ch) ? mine : rest).push_back(ch);
        if (mine.empty())
            continue;
        std::vector<std::vector<char32_t>> pieces((mine.size() + mostPerSubset - 1) / mostPerSubset);
        for (size_t k = 0; k < mine.size(); k++)
            pieces[k / mostPerSubset].push_back(mine[k]);
        // A face is cut only after it opened with outlines: remembered
        // cuts are of such faces.
        std::vector<FontSubset> cuts(pieces.size());
        bool cutBefore = true;
        for (size_t k = 0; cutBefore && k < pieces.size(); k++)
            cutBefore = LookUpCut(c.file, c.index, pieces[k], &cuts[k]);
        if (!cutBefore) {
            if (USHORT rc = HarfBuzzFor(&lib, cause))
                return rc;
            hb_face_t* face = nullptr;
            if (Shortage shortage = FaceOf(*lib, c, &face); shortage.rc != NO_ERROR) {
                *cause = std::move(shortage.cause);
                return shortage.rc;
            }
            if (!face)
                continue;
            if (const USHORT rc = CutAll(*lib, face, c.name, pieces, &cuts); rc != NO_ERROR) {
                *cause = rc == ERROR_NOT_ENOUGH_MEMORY ? ShortageFor("cannot cut down the font " + c.file, ENOMEM).cause
                                                       : "HarfBuzz could not cut down " + c.file;
                return rc;
            }
            const std::vector<std::string> libraries = HarfBuzzPaths(*lib);
            for (size_t k = 0; k < pieces.size(); k++)
                RememberCut(c.file, c.index, pieces[k], cuts[k], libraries);
        }
        if (made.faces.size() < UINT16_MAX - 1) {
            for (char32_t ch : mine)
                answerOf(ch).faces.push_back(static_cast<uint16_t>(made.faces.size()));
            made.faces.push_back({ c.file, c.index, c.name, static_cast<uint32_t>(rank) });
        } else {
            remember = false; // too many faces to remember; never so many in practice
        }
        for (size_t k = 0; k < pieces.size(); k++) {
            FontSubset& subset = cuts[k];
            // What fontconfig promised but the face's own table lacks stays
            // for the next face.
            size_t g = 0;
            for (char32_t ch : pieces[k]) {
                if (g < subset.glyphs.size() && subset.glyphs[g].first == ch) {
                    g++;
                    answerOf(ch).found = true;
                } else {
                    rest.push_back(ch);
                }
            }
            if (!subset.glyphs.empty())
                subsets->push_back(std::move(subset));
        }
        std::sort(rest.begin(), rest.end());
        left.swap(rest);
    }
    if (remember)
        RememberFaceChoices(FontconfigPaths(*lib), made);
    return NO_ERROR;
}

namespace {

struct StandardFaceFile {
    const char* pattern; // for fontconfig: the family, the style, CFF outlines
    const char* postscriptName;
    const char* package;
};

constexpr StandardFaceFile kStandardFaces[] = {
    { "Nimbus Mono PS:style=Regular:fontformat=CFF", "NimbusMonoPS-Regular", "fonts-urw-base35" },
    { "Nimbus Sans:style=Bold:fontformat=CFF", "NimbusSans-Bold", "fonts-urw-base35" },
};

// The opened face of each, kept for the life of the process as the
// fallback faces are; under gLock.
hb_face_t* gStandardFaces[std::size(kStandardFaces)];
FcConfig* gStandardConfig;

// The face's file as fontconfig names it, when it is the face itself and
// not a stand-in fontconfig chose for it; empty otherwise.
std::string StandardFaceFileName(const FontLibraries& lib, const StandardFaceFile& want)
{
    if (!gStandardConfig)
        gStandardConfig = lib.FcInitLoadConfigAndFonts();
    if (!gStandardConfig)
        return {};
    FcPattern* pattern = lib.FcNameParse(reinterpret_cast<const FcChar8*>(want.pattern));
    if (!pattern)
        return {};
    std::string file;
    if (lib.FcConfigSubstitute(gStandardConfig, pattern, FcMatchPattern)) {
        lib.FcDefaultSubstitute(pattern);
        FcResult result = FcResultMatch;
        if (FcPattern* match = lib.FcFontMatch(gStandardConfig, pattern, &result)) {
            FcChar8* path = nullptr;
            FcChar8* name = nullptr;
            if (lib.FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path
                && lib.FcPatternGetString(match, FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch && name
                && strcmp(reinterpret_cast<const char*>(name), want.postscriptName) == 0)
                file = reinterpret_cast<const char*>(path);
            lib.FcPatternDestroy(match);
        }
    }
    lib.FcPatternDestroy(pattern);
    return file;
}

} // namespace

USHORT CutStandardFont(
    StandardFace which, std::span<const char32_t> characters, StandardFontCut* cut, std::string* cause)
{
    std::lock_guard<std::mutex> hold(gLock);
    if (USHORT rc = OpenOnce(cause))
        return rc;
    const FontLibraries& lib = *gLibraries;
    const size_t index = which == StandardFace::Courier ? 0 : 1;
    const StandardFaceFile& want = kStandardFaces[index];
    hb_face_t*& face = gStandardFaces[index];
    if (!face) {
        const std::string file = StandardFaceFileName(lib, want);
        hb_blob_t* blob = file.empty() ? nullptr : lib.hb_blob_create_from_file_or_fail(file.c_str());
        if (!blob) {
            *cause = std::string("PDF output needs the font ") + want.postscriptName + " of " + want.package;
            return ERROR_FILE_NOT_FOUND;
        }
        hb_face_t* opened = lib.hb_face_create(blob, 0);
        lib.hb_blob_destroy(blob);
        if (opened == lib.hb_face_get_empty()) {
            *cause = std::string("cannot read the font ") + file;
            return ERROR_GEN_FAILURE;
        }
        face = opened;
    }
    errno = 0;
    hb_subset_input_t* input = lib.hb_subset_input_create_or_fail();
    if (!input) {
        *cause = "no memory to cut down a font";
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    hb_set_t* unicodes = lib.hb_subset_input_unicode_set(input);
    for (char32_t c : characters)
        lib.hb_set_add(unicodes, c);
    // The glyph names stay: the PDF's encodings name the glyphs.
    lib.hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_GLYPH_NAMES);
    hb_face_t* cutFace = lib.hb_subset_or_fail(face, input);
    lib.hb_subset_input_destroy(input);
    if (!cutFace) {
        *cause = std::string("HarfBuzz could not cut down ") + want.postscriptName;
        return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_GEN_FAILURE;
    }
    hb_blob_t* table = lib.hb_face_reference_table(cutFace, HB_TAG('C', 'F', 'F', ' '));
    unsigned length = 0;
    const char* data = lib.hb_blob_get_data(table, &length);
    hb_font_t* font = lib.hb_font_create(cutFace);
    USHORT rc = NO_ERROR;
    if (length == 0 || lib.hb_font_get_face(font) != cutFace) {
        *cause = std::string("HarfBuzz could not cut down ") + want.postscriptName;
        rc = ERROR_GEN_FAILURE;
    } else {
        try {
            cut->name = want.postscriptName;
            cut->cff.assign(data, data + length);
            cut->unitsPerEm = static_cast<USHORT>(lib.hb_face_get_upem(cutFace));
            cut->advances.clear();
            for (char32_t c : characters) {
                hb_codepoint_t glyph;
                const bool has = lib.hb_font_get_nominal_glyph(font, c, &glyph) && glyph != 0;
                cut->advances.push_back(
                    has ? static_cast<USHORT>(lib.hb_font_get_glyph_h_advance(font, glyph)) : USHORT { 0 });
            }
        } catch (const std::bad_alloc&) {
            *cause = "no memory to cut down a font";
            rc = ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    lib.hb_font_destroy(font);
    lib.hb_blob_destroy(table);
    lib.hb_face_destroy(cutFace);
    return rc;
}
