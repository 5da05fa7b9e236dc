/*
 * Keeps a table of drives, each with a Linux root directory and a current directory held as a list
 * of components, and translates between drive-letter names and Linux paths in both directions. The
 * public functions take gLock and run InitLocked before they read the table, so it fills itself on
 * first use. Names go through ParseLocked, which yields a drive and components corrected to their
 * case on disk; HostPath then joins these into the path given to the file system. Current
 * directories live in this table alone: the process's own working directory is read here but not
 * changed.
 */
#include "platform/drives.h"

#include "platform/ascii.h"
#include "platform/drives_private.h"
#include "platform/errors.h"
#include "platform/lettercase.h"
#include "platform/paths_private.h"
#include "platform/posix_private.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The components are kept apart, not as one string, so that ".." is a simple pop and the path can
// be joined with either separator.
struct Drive {
    bool mapped = false;
    std::string root;                 // Linux directory, no trailing "/" except "/"
    std::vector<std::string> current; // components below the root, real case
};

struct Drives {
    bool ready = false;
    // Counts from 1, while the array below counts from 0: drive number n is drive[n - 1].
    USHORT currentDrive = 3; // C:
    Drive drive[kDriveCount];
};

// Guards gDrives. The functions whose names end in Locked expect the caller to hold it and must
// not take it again, since std::mutex is not recursive.
std::mutex gLock;
Drives gDrives;

bool IsDirectory(const std::string& path)
{
    // stat follows symbolic links, so a link to a directory counts as one. A failed stat, for
    // whatever reason, reads as "no directory".
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir that name stands for when looked up as kind (see
// drives.h); empty when there is none.
std::string FindEntry(const std::string& dir, const std::string& name, LookupKind kind)
{
    struct stat st;
    // An exact name wins whatever its kind. lstat also finds a link whose target is missing.
    if (lstat(JoinPath(dir, name).c_str(), &st) == 0)
        return name;
    Directory d(dir.c_str());
    if (!d)
        return {};
    std::string ofKind, other;
    while (const char* entry = d.Next()) {
        if (!SameIgnoringCase(entry, name))
            continue;
        // With "README" looked up as a file beside a directory "Readme" and a file "readme",
        // ofKind ends as "readme" and other as "Readme", and the first is returned.
        bool wanted = IsDirectory(JoinPath(dir, entry)) == (kind == LookupKind::Directory);
        std::string& best = wanted ? ofKind : other;
        // Directory listings come in no fixed order; keeping the smallest name makes the answer
        // the same each time.
        if (best.empty() || strcmp(entry, best.c_str()) < 0)
            best = entry;
    }
    return ofKind.empty() ? other : ofKind;
}

void InitLocked()
{
    if (gDrives.ready)
        return;
    // DrivesReset merely clears ready, so earlier mappings have to be wiped here.
    gDrives = Drives {};
    gDrives.ready = true;
    Drive& c = gDrives.drive[2];
    c.mapped = true;
    c.root.assign(1, '/');
    char cwd[4096];
    // If the working directory cannot be had, C: starts at its root.
    if (getcwd(cwd, sizeof cwd)) {
        const char* p = cwd;
        while (*p) {
            while (*p == '/')
                p++;
            // strchrnul gives the terminating NUL when no slash follows, so the last component
            // needs no case of its own.
            const char* end = strchrnul(p, '/');
            // A name with a backslash would read as two components.
            if (std::find(p, end, '\\') != end)
                break;
            if (end > p)
                c.current.emplace_back(p, end);
            p = end;
        }
    }
}

bool IsSeparator(char ch)
{
    return ch == '\\' || ch == '/';
}

// Splits a name of the old system into its drive and the components it
// leads to, "." and ".." applied, each component looked up on disk: the
// last one as last, the others as directories.
USHORT ParseLocked(const char* name, LookupKind last, USHORT* driveOut, std::vector<std::string>* comps)
{
    USHORT drive = gDrives.currentDrive;
    const char* p = name;
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
        // 'c' becomes 'C' - 'A' + 1 = 3. The letter test above keeps the number within 1 to 26, so
        // the index below stays inside the table.
        drive = static_cast<USHORT>(AsciiUpper(p[0]) - 'A' + 1);
        p += 2;
    }
    const Drive& d = gDrives.drive[drive - 1];
    if (!d.mapped)
        return ERROR_INVALID_DRIVE;
    // "D:\X" starts at the root of D:, "D:X" at the current directory of D:, whichever drive is
    // current.
    if (IsSeparator(*p))
        comps->clear();
    else
        *comps = d.current;
    while (*p) {
        while (IsSeparator(*p))
            p++;
        const char* end = p;
        while (*end && !IsSeparator(*end))
            end++;
        std::string comp(p, end);
        p = end;
        if (comp.empty() || comp == ".")
            continue;
        // Applied to the typed names before any lookup: ".." after a symbolic link leads back to
        // the directory holding the link, and at the root it does nothing.
        if (comp == "..") {
            if (!comps->empty())
                comps->pop_back();
            continue;
        }
        comps->push_back(std::move(comp));
    }
    // Look the components up from the root down; once one is missing, the
    // rest are kept as typed.
    std::string dir = d.root;
    for (size_t i = 0; i < comps->size(); i++) {
        std::string& comp = (*comps)[i];
        std::string found = FindEntry(dir, comp, i + 1 == comps->size() ? last : LookupKind::Directory);
        // A missing component is no error here; the caller finds out when it uses the path.
        if (found.empty())
            break;
        comp = found;
        dir = JoinPath(dir, comp);
    }
    *driveOut = drive;
    return NO_ERROR;
}

std::string HostPath(const Drive& d, const std::vector<std::string>& comps)
{
    std::string path = d.root;
    for (const std::string& comp : comps)
        path = JoinPath(path, comp);
    return path;
}

} // namespace

USHORT DosMapDrive(char letter, const char* linuxRoot)
{
    int index = AsciiUpper(letter) - 'A';
    if (index < 0 || index >= kDriveCount)
        return ERROR_INVALID_DRIVE;
    std::lock_guard<std::mutex> guard(gLock);
    // Needed before the mapping is stored, or a first InitLocked later on would wipe it.
    InitLocked();
    Drive& d = gDrives.drive[index];
    // The current drive may be unmapped too; calls that rely on it then return ERROR_INVALID_DRIVE
    // until another is selected or it is mapped again.
    if (!linuxRoot) {
        d = Drive {};
        return NO_ERROR;
    }
    if (!IsDirectory(linuxRoot))
        return ERROR_PATH_NOT_FOUND;
    std::string root = linuxRoot;
    // "/srv//" becomes "/srv" while "/" stays. DosPathOfHostPath expects a separator right after
    // the root's text, so a trailing one must not be kept.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    d.mapped = true;
    d.root = root;
    d.current.clear();
    return NO_ERROR;
}

void DrivesReset()
{
    std::lock_guard<std::mutex> guard(gLock);
    // Cleared and refilled under one lock, so no other thread meets a half-reset table.
    gDrives.ready = false;
    InitLocked();
}

USHORT DosQCurDisk(USHORT* drive, ULONG* driveMap)
{
    std::lock_guard<std::mutex> guard(gLock);
    InitLocked();
    // Bit 0 stands for A:. With C: and D: mapped the result is 4 + 8 = 12.
    ULONG map = 0;
    for (USHORT i = 0; i < kDriveCount; i++) {
        if (gDrives.drive[i].mapped)
            map |= 1u << i;
    }
    *drive = gDrives.currentDrive;
    *driveMap = map;
    return NO_ERROR;
}

USHORT DosSelectDisk(USHORT drive)
{
    std::lock_guard<std::mutex> guard(gLock);
    InitLocked();
    if (drive < 1 || drive > kDriveCount || !gDrives.drive[drive - 1].mapped)
        return ERROR_INVALID_DRIVE;
    gDrives.currentDrive = drive;
    return NO_ERROR;
}

USHORT DosQCurDir(USHORT drive, char* dirPath, USHORT* length)
{
    std::lock_guard<std::mutex> guard(gLock);
    InitLocked();
    if (drive == 0)
        drive = gDrives.currentDrive;
    if (drive > kDriveCount || !gDrives.drive[drive - 1].mapped)
        return ERROR_INVALID_DRIVE;
    std::string text;
    for (const std::string& comp : gDrives.drive[drive - 1].current) {
        if (!text.empty())
            text += '\\';
        text += comp;
    }
    // "home\ann" has 8 characters and needs 9 bytes with its NUL. On failure *length receives that
    // need, so the caller can retry with a larger buffer.
    if (text.size() + 1 > *length) {
        *length = static_cast<USHORT>(text.size() + 1);
        return ERROR_FILENAME_EXCED_RANGE;
    }
    memcpy(dirPath, text.c_str(), text.size() + 1);
    *length = static_cast<USHORT>(text.size() + 1);
    return NO_ERROR;
}

USHORT DosChDir(const char* dirPath, ULONG)
{
    std::lock_guard<std::mutex> guard(gLock);
    InitLocked();
    USHORT drive;
    std::vector<std::string> comps;
    if (USHORT rc = ParseLocked(dirPath, LookupKind::Directory, &drive, &comps))
        return rc;
    Drive& d = gDrives.drive[drive - 1];
    std::string host = HostPath(d, comps);
    if (!IsDirectory(host))
        return ERROR_PATH_NOT_FOUND;
    // Without read permission its names cannot be listed or found in
    // another case, without search permission nothing in it opens.
    if (faccessat(AT_FDCWD, host.c_str(), R_OK | X_OK, AT_EACCESS) != 0)
        return ERROR_ACCESS_DENIED;
    // Stored after every check has passed, so a failed call leaves the old directory. The current
    // drive stays as it is even when the name gave another letter.
    d.current = std::move(comps);
    return NO_ERROR;
}

USHORT FindCurrentEntry(const char* name, LookupKind kind, char* found, size_t foundSize)
{
    std::string entry;
    {
        std::lock_guard<std::mutex> guard(gLock);
        InitLocked();
        const Drive& d = gDrives.drive[gDrives.currentDrive - 1];
        if (!d.mapped)
            return ERROR_INVALID_DRIVE;
        entry = FindEntry(HostPath(d, d.current), name, kind);
    }
    if (entry.empty())
        return ERROR_FILE_NOT_FOUND;
    if (entry.size() + 1 > foundSize)
        return ERROR_FILENAME_EXCED_RANGE;
    memcpy(found, entry.c_str(), entry.size() + 1);
    return NO_ERROR;
}

USHORT ResolveHostPath(const char* name, char* out, size_t outSize)
{
    std::string path;
    // A Linux path is passed on without lookup and without touching the drive table.
    if (name[0] == '/') {
        path = name;
    } else {
        std::lock_guard<std::mutex> guard(gLock);
        InitLocked();
        USHORT drive;
        std::vector<std::string> comps;
        if (USHORT rc = ParseLocked(name, LookupKind::File, &drive, &comps))
            return rc;
        path = HostPath(gDrives.drive[drive - 1], comps);
    }
    if (path.size() + 1 > outSize)
        return ERROR_FILENAME_EXCED_RANGE;
    memcpy(out, path.c_str(), path.size() + 1);
    return NO_ERROR;
}

USHORT CurrentHostDirectory(std::string* hostPath, bool* atRoot)
{
    std::lock_guard<std::mutex> guard(gLock);
    InitLocked();
    const Drive& d = gDrives.drive[gDrives.currentDrive - 1];
    if (!d.mapped)
        return ERROR_INVALID_DRIVE;
    *hostPath = HostPath(d, d.current);
    *atRoot = d.current.empty();
    return NO_ERROR;
}

USHORT DosPathOfHostPath(const char* linuxPath, char* out, size_t outSize)
{
    std::string path = linuxPath;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return ErrorFromErrno(errno);
        path = JoinPath(cwd, path);
    }
    std::lock_guard<std::mutex> guard(gLock);
    InitLocked();
    int best = -1;
    size_t bestLength = 0;
    for (int i = 0; i < kDriveCount; i++) {
        const Drive& d = gDrives.drive[i];
        if (!d.mapped)
            continue;
        // The drive of the Linux root holds every path and comes first;
        // else the one whose root holds it most closely.
        if (d.root == "/") {
            // Length 0 keeps the leading slash in the remainder, which becomes the backslash after
            // the colon.
            best = i;
            bestLength = 0;
            break;
        }
        // The character after the prefix must be a slash or the end: root "/home/an" does not hold
        // "/home/ann/x".
        bool holds = path.compare(0, d.root.size(), d.root) == 0
            && (path.size() == d.root.size() || path[d.root.size()] == '/');
        // Strictly longer, so of two drives with the same root the earlier letter wins.
        if (holds && (best < 0 || d.root.size() > bestLength)) {
            best = i;
            bestLength = d.root.size();
        }
    }
    if (best < 0)
        return ERROR_PATH_NOT_FOUND;
    std::string text = std::string(1, static_cast<char>('A' + best)) + ":";
    // With D: at "/home", "/home/ann/a.txt" leaves "/ann/a.txt" and gives "D:\ann\a.txt"; "/home"
    // itself leaves nothing and gives "D:\".
    std::string rest = path.substr(bestLength);
    for (char& c : rest)
        c = c == '/' ? '\\' : c;
    text += rest.empty() ? "\\" : rest;
    if (text.size() + 1 > outSize)
        return ERROR_FILENAME_EXCED_RANGE;
    memcpy(out, text.c_str(), text.size() + 1);
    return NO_ERROR;
}
