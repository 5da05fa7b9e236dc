#include "dialogs/resolve.h"

#include "engine/printjob.h"
#include "platform/drives.h"
#include "platform/errors.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kPrefixLength = 3;      // "D:\"
constexpr size_t kMaxNamePart = 255;

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

// DosChDir, except that a ".." above the root of a drive fails, as it does
// on the old system. DosChDir here stays at the root instead, and then
// ".." typed at the root would be entered rather than taken as a name.
USHORT EnterDirectory(const char* dir)
{
    USHORT drive = 0;
    const char* p = dir;
    if (p[0] != '\0' && p[1] == ':') {
        drive = static_cast<USHORT>(p[0] - 64);
        p += 2;
    }
    // How many levels below the root the walk starts.
    size_t depth = 0;
    if (!IsSeparator(*p)) {
        char probe;
        USHORT length = 0;
        if (DosQCurDir(drive, &probe, &length) != ERROR_FILENAME_EXCED_RANGE)
            return DosChDir(dir, 0);   // the drive does not exist: DosChDir says so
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

// Appends "\" unless path ends with one, then name; false, path unchanged,
// when the result would not fit the path buffer.
bool AppendName(char* path, const char* name)
{
    size_t used = strlen(path);
    size_t separator = path[used - 1] == '\\' ? 0 : 1;
    size_t length = strlen(name);
    if (used + separator + length + 1 > kPathSize)
        return false;
    if (separator)
        path[used++] = '\\';
    memcpy(path + used, name, length + 1);
    return true;
}

} // namespace

USHORT ResolvePath(char* path, char* text)
{
    for (char* p = text; *p; p++) {
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    }
    if (text[0] == '\0')
        return 1;

    char* rest = text;
    if (text[1] == ':') {
        // The letter's place in the alphabet; anything else gives a drive
        // number that does not exist.
        if (DosSelectDisk(static_cast<USHORT>(text[0] - 64)) != NO_ERROR)
            return 0;
        rest += 2;
    }
    USHORT drive;
    ULONG driveMap;
    DosQCurDisk(&drive, &driveMap);
    path[0] = static_cast<char>(64 + drive);
    path[1] = ':';
    path[2] = '\\';
    path[3] = '\0';
    if (*rest == '\0')
        return 1;

    char* last = strrchr(rest, '\\');
    if (!last) {
        // A directory of the current one, or else a file in it.
        if (EnterDirectory(rest) == NO_ERROR)
            return 1;
        if (!AppendCurrentDirectory(path) || strlen(rest) > kMaxNamePart)
            return 0;
        return AppendName(path, rest) ? 2 : 0;
    }
    if (last == rest) {
        // "\NAME" is a file in the root, even where NAME is a directory.
        DosChDir("\\", 0);
        if (rest[1] == '\0')
            return 1;
        return AppendName(path, rest + 1) ? 2 : 0;
    }
    *last = '\0';
    const char* name = last + 1;
    if (EnterDirectory(rest) != NO_ERROR || !AppendCurrentDirectory(path))
        return 0;
    if (*name == '\0')
        return 1;
    if (strlen(name) > kMaxNamePart)
        return 0;
    return AppendName(path, name) ? 2 : 0;
}
