// ResolvePath on arbitrary texts over a small tree: drive D: is a folder
// of the scratch folder and C: another, so the walk never leaves them.
// Every run starts at D:\TEXT, with C: at a deep folder (see Tree).
//
// Input: the text, its first 261 bytes (a NUL in it ends it early), in a
// heap buffer of exactly 262 bytes; the path buffer is another one, so
// AddressSanitizer sees any byte written past either.
//
// Checked: the result is one of ResolveResult's; for File, the path is the current
// drive's prefix, its current directory and a name without "\" or "/",
// and when a file of exactly the name typed is there, the path opens that
// file and no other that differs from it in case; the current drive is
// mapped and its current directory exists on disk.
#include "dialogs/resolve.h"
#include "engine/printjob.h"
#include "fuzz/fuzzlib.h"
#include "platform/drives.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

std::string gRoot[2]; // C: and D:

void MakeFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0) {
        perror(path.c_str());
        abort();
    }
}

const std::string kLongN(128, 'N'), kLongO(128, 'O');
const std::string kDeepC = "C:\\" + kLongN + "\\" + kLongO;

// Names in several cases, folders and files that differ in case only, a
// file beside a folder of the same name in another case, and folders
// with long names. C: starts in C:\N...\O... (257 characters), where P, PP,
// PPP and PPPPPPPPPP make current directories of 259 to 268 characters,
// on both sides of the 259 that fit after "C:\" in the path buffer; no
// text of 261 bytes could reach those from a root.
struct Tree {
    Tree()
    {
        gRoot[0] = ScratchFolder() + "/c";
        gRoot[1] = ScratchFolder() + "/d";
        const std::string& c = gRoot[0];
        const std::string& d = gRoot[1];
        const std::string deep = c + "/" + kLongN + "/" + kLongO;
        for (const std::string& f : { c, c + "/DOS", c + "/" + kLongN, deep, deep + "/P", deep + "/PP", deep + "/PPP",
                 deep + "/PPPPPPPPPP", d, d + "/TEXT", d + "/TEXT/Sub", d + "/Letters", d + "/Mixed", d + "/MIXED",
                 d + "/two words", d + "/" + kLongN, d + "/" + kLongN + "/" + kLongO, d + "/" + std::string(250, 'L') })
            MakeFolder(f);
        for (const std::string& f :
            { c + "/AUTOEXEC.BAT", d + "/TEXT/NOTES.TXT", d + "/TEXT/Notes.txt", d + "/TEXT/notes.txt", d + "/TEXT/sub",
                d + "/TEXT/Sub/deep.txt", d + "/Letters/ann.txt", d + "/README", d + "/mixed" })
            WriteBytes(f, "x\n", 2);
    }
};

bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The name part of a typed text: after its drive and its last separator.
std::string TypedName(const std::string& typed)
{
    std::string rest = typed.size() >= 2 && typed[1] == ':' ? typed.substr(2) : typed;
    size_t last = rest.find_last_of("\\/");
    return last == std::string::npos ? rest : rest.substr(last + 1);
}

void Start()
{
    DrivesReset();
    FUZZ_CHECK(DosMapDrive('C', gRoot[0].c_str()) == 0);
    FUZZ_CHECK(DosMapDrive('D', gRoot[1].c_str()) == 0);
    FUZZ_CHECK(DosChDir(kDeepC.c_str(), 0) == 0);
    FUZZ_CHECK(DosSelectDisk(4) == 0);
    FUZZ_CHECK(DosChDir("\\TEXT", 0) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tree tree;
    size = std::min(size, kPathSize - 1);
    Start();
    std::unique_ptr<char[]> text(new char[kPathSize]);
    std::unique_ptr<char[]> path(new char[kPathSize]);
    memcpy(text.get(), data, size);
    text[size] = '\0';
    memset(path.get(), 0x7F, kPathSize);
    const std::string typed(text.get());

    ResolveResult result = ResolvePath(path.get(), text.get());
    FUZZ_CHECK(
        result == ResolveResult::Refused || result == ResolveResult::Entered || result == ResolveResult::File, typed);

    USHORT drive;
    ULONG map;
    DosQCurDisk(&drive, &map);
    FUZZ_CHECK(drive == 3 || drive == 4, typed);
    char current[1024];
    USHORT length = sizeof current;
    FUZZ_CHECK(DosQCurDir(0, current, &length) == 0, typed);
    std::string host = gRoot[drive - 3];
    if (current[0] != '\0')
        host += "/" + std::string(current);
    for (char& ch : host)
        ch = ch == '\\' ? '/' : ch;
    FUZZ_CHECK(IsFolder(host), typed + " -> " + host);

    if (result == ResolveResult::File) {
        FUZZ_CHECK(memchr(path.get(), '\0', kPathSize) != nullptr, typed);
        std::string expected = std::string(1, static_cast<char>(64 + drive)) + ":\\" + current;
        if (current[0] != '\0')
            expected += '\\';
        std::string_view composed(path.get());
        FUZZ_CHECK(composed.starts_with(expected), typed + " -> " + std::string(composed));
        std::string_view name = composed.substr(expected.size());
        FUZZ_CHECK(!name.empty() && name.find_first_of("\\/") == std::string_view::npos,
            typed + " -> " + std::string(composed));
        std::string meant = TypedName(typed);
        if (!meant.empty() && meant.size() <= 255 && IsFile(host + "/" + meant)) {
            char opened[4096];
            FUZZ_CHECK(ResolveHostPath(path.get(), opened, sizeof opened) == 0, typed);
            FUZZ_CHECK(host + "/" + meant == opened, typed + " -> " + std::string(composed) + " opens " + opened);
        }
    }
    return 0;
}
