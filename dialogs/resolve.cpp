#include "dialogs/resolve.h"

#include "engine/printjob.h"
#include "platform/ascii.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/lettercase.h"
#include "platform/process.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kPrefixLength = 3; // "D:\"

bool IsSeparator(char ch)
{
    return ch == '\\' || ch == '/';
}

// DosChDir, except that a ".." above the root of a drive fails, as it does
// on the old system. DosChDir here stays at the root instead, and then
// ".." typed at the root would be entered rather than taken as a name.
USHORT EnterDirectory(const char* dir)
{
    USHORT drive = 0;
    const char* p = dir;
    if (p[0] != '\0' && p[1] == ':') {
        // The text may be as typed, before the capitals.
        drive = static_cast<USHORT>(AsciiUpper(p[0]) - 64);
        p += 2;
    }
    // How many levels below the root the walk starts.
    size_t depth = 0;
    if (!IsSeparator(*p)) {
        char probe;
        USHORT length = 0;
        if (DosQCurDir(drive, &probe, &length) != ERROR_FILENAME_EXCED_RANGE)
            return DosChDir(dir, 0); // the drive does not exist: DosChDir says so
        std::vector<char> current(length);
        if (DosQCurDir(drive, current.data(), &length) != NO_ERROR)
            return DosChDir(dir, 0);
        if (current[0] != '\0')
            depth = 1 + static_cast<size_t>(std::count(current.begin(), current.end(), '\\'));
    }
    while (*p) {
        while (IsSeparator(*p))
            p++;
        const char* end = p;
        while (*end && !IsSeparator(*end))
            end++;
        size_t length = static_cast<size_t>(end - p);
        if (length == 2 && p[0] == '.' && p[1] == '.') {
            if (depth == 0)
                return ERROR_PATH_NOT_FOUND;
            depth--;
        } else if (length > 0 && !(length == 1 && p[0] == '.')) {
            depth++;
        }
        p = end;
    }
    return DosChDir(dir, 0);
}

// Puts the current directory of the current drive after the drive prefix;
// false when it does not fit the path buffer.
bool AppendCurrentDirectory(char* path)
{
    USHORT room = kPathSize - kPrefixLength;
    return DosQCurDir(0, path + kPrefixLength, &room) == NO_ERROR;
}

// The name part of a file path in the current directory: the capitals,
// as the old system wrote names, when they open the entry that the name
// meant finds; otherwise that entry's name on disk, which opens it by an
// exact match. A name that finds nothing stays in capitals.
std::string NameInPath(const char* capitals, const char* meant)
{
    char target[kMaxNamePart + 1];
    char byCapitals[kMaxNamePart + 1];
    if (FindCurrentEntry(meant, LookupKind::File, target, sizeof target) != NO_ERROR)
        return capitals;
    if (FindCurrentEntry(capitals, LookupKind::File, byCapitals, sizeof byCapitals) == NO_ERROR
        && strcmp(target, byCapitals) == 0)
        return capitals;
    return target;
}

// Appends "\" unless path ends with one, then name; false, path unchanged,
// when the result would not fit the path buffer.
bool AppendName(char* path, const std::string& name)
{
    size_t used = strlen(path);
    size_t separator = path[used - 1] == '\\' ? 0 : 1;
    if (used + separator + name.size() + 1 > kPathSize)
        return false;
    if (separator)
        path[used++] = '\\';
    memcpy(path + used, name.c_str(), name.size() + 1);
    return true;
}

// Writes the current drive's prefix, "D:\", into path.
void StartPath(char* path)
{
    USHORT drive;
    ULONG driveMap;
    DosQCurDisk(&drive, &driveMap);
    path[0] = static_cast<char>(64 + drive);
    path[1] = ':';
    path[2] = '\\';
    path[3] = '\0';
}

// A file of the current directory; refused when the path is too long.
ResolveResult ComposeFilePath(char* path, const char* capitals, const char* meant, USHORT* error)
{
    if (!AppendCurrentDirectory(path) || strlen(capitals) > kMaxNamePart
        || !AppendName(path, NameInPath(capitals, meant))) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return ResolveResult::Refused;
    }
    return ResolveResult::File;
}

// A file typed by its exact name in a folder that may be searched but not
// read (mode 311): the folder cannot be entered or listed, but its files
// open by name, as cat opens them. The folder's parent is entered; path
// holds the file's path, named as typed. False when there is no such
// file, or the parent cannot be entered either.
bool ComposeInUnlistedFolder(char* path, const std::string& folder, const char* name)
{
    const size_t last = LastSeparatorOf(folder);
    std::string inner = folder;
    if (last != std::string::npos) {
        const std::string parent = last == 0 ? folder.substr(0, 1) : folder.substr(0, last);
        if (EnterDirectory(parent.c_str()) != NO_ERROR)
            return false;
        inner = folder.substr(last + 1);
    }
    char onDisk[kMaxNamePart + 1];
    if (FindCurrentEntry(inner.c_str(), LookupKind::Directory, onDisk, sizeof onDisk) != NO_ERROR)
        return false;
    StartPath(path);
    if (!AppendCurrentDirectory(path) || !AppendName(path, onDisk) || !AppendName(path, name))
        return false;
    FileIdentity identity;
    return QueryFileIdentity(path, &identity) && !identity.directory;
}

} // namespace

ResolveResult ResolvePath(char* path, char* text, USHORT* error)
{
    USHORT unused;
    USHORT& why = error ? *error : unused;
    why = NO_ERROR;
    // Its names are looked up as typed; the capitals go into path.
    const std::string typed(text);
    CapitalizeInPlace(text);
    if (text[0] == '\0')
        return ResolveResult::Entered;

    size_t skipped = 0;
    if (text[1] == ':') {
        // The letter's place in the alphabet; anything else gives a drive
        // number that does not exist.
        if ((why = DosSelectDisk(static_cast<USHORT>(text[0] - 64))) != NO_ERROR)
            return ResolveResult::Refused;
        skipped = 2;
    }
    char* rest = text + skipped;
    const char* typedRest = typed.c_str() + skipped;
    StartPath(path);
    if (*rest == '\0')
        return ResolveResult::Entered;

    const size_t split = LastSeparatorOf(rest);
    if (split == std::string_view::npos) {
        // A directory of the current one, or else a file in it; one that
        // is there but may not be entered is neither.
        USHORT rc = EnterDirectory(typedRest);
        if (rc == NO_ERROR)
            return ResolveResult::Entered;
        if (rc == ERROR_ACCESS_DENIED) {
            why = rc;
            return ResolveResult::Refused;
        }
        return ComposeFilePath(path, rest, typedRest, &why);
    }
    if (split == 0) {
        // "\NAME" is a file in the root, even where NAME is a directory.
        // Its name is looked up there only when the root could be entered.
        bool atRoot = DosChDir("\\", 0) == NO_ERROR;
        if (rest[1] == '\0')
            return ResolveResult::Entered;
        if (!AppendName(path, atRoot ? NameInPath(rest + 1, typedRest + 1) : std::string(rest + 1))) {
            why = ERROR_FILENAME_EXCED_RANGE;
            return ResolveResult::Refused;
        }
        return ResolveResult::File;
    }
    rest[split] = '\0';
    const char* name = rest + split + 1;
    const std::string folder(typedRest, split);
    if ((why = EnterDirectory(folder.c_str())) != NO_ERROR) {
        if (why == ERROR_ACCESS_DENIED && *name != '\0'
            && ComposeInUnlistedFolder(path, folder, typedRest + split + 1)) {
            why = NO_ERROR;
            return ResolveResult::File;
        }
        return ResolveResult::Refused;
    }
    if (*name == '\0') {
        if (AppendCurrentDirectory(path))
            return ResolveResult::Entered;
        why = ERROR_FILENAME_EXCED_RANGE;
        return ResolveResult::Refused;
    }
    return ComposeFilePath(path, name, typedRest + split + 1, &why);
}

size_t LastSeparatorOf(std::string_view text)
{
    return text.find_last_of("\\/");
}

std::string_view NamePartOf(std::string_view text)
{
    size_t last = LastSeparatorOf(text);
    return last == std::string_view::npos ? text : text.substr(last + 1);
}

ResolveResult ResolveListedFile(char* path, const char* name, USHORT* error)
{
    *error = NO_ERROR;
    std::string capitals(name);
    CapitalizeInPlace(capitals.data());
    StartPath(path);
    return ComposeFilePath(path, capitals.c_str(), name, error);
}
