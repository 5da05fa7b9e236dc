#include "platform/find.h"

#include "platform/drives_private.h"
#include "platform/errors.h"
#include "platform/posix_private.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Entry {
    std::string name;
    USHORT attributes;
    USHORT writeDate;
    USHORT writeTime;
    ULONG fileSize;
};

struct Search {
    bool open = false;
    std::vector<Entry> entries; // those the mask lets through, in byte order
    size_t next = 0;
};

// Only these bits can keep an entry out of a search.
constexpr USHORT kRestricting = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
constexpr size_t kMaxName = sizeof(FILEFINDBUF::achName) - 1;

std::mutex gLock;
Search gSearch;

// The packed date and time cover 1980 to 2107; earlier times show as the
// first day, later ones as the last second.
void PackWriteTime(time_t t, Entry* e)
{
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        e->writeDate = (1 << 5) | 1;
        e->writeTime = 0;
        return;
    }
    if (tm.tm_year > 207) {
        e->writeDate = static_cast<USHORT>((127 << 9) | (12 << 5) | 31);
        e->writeTime = static_cast<USHORT>((23 << 11) | (59 << 5) | 29);
        return;
    }
    e->writeDate = static_cast<USHORT>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // tm_sec may be 60 for a leap second; 29 two-second units is the most.
    e->writeTime = static_cast<USHORT>((tm.tm_hour << 11) | (tm.tm_min << 5) | std::min(tm.tm_sec / 2, 29));
}

// Fills e for the entry name of the directory dirFd; false when the entry
// has gone since it was read.
bool Describe(int dirFd, const char* name, bool dotEntry, Entry* e)
{
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // A link stands for what it points to; a broken one stays a link.
    bool exists = !S_ISLNK(st.st_mode) || fstatat(dirFd, name, &st, 0) == 0;
    USHORT attributes = FILE_NORMAL;
    if (exists && S_ISDIR(st.st_mode))
        attributes |= FILE_DIRECTORY;
    else if (!exists || !S_ISREG(st.st_mode))
        attributes |= FILE_SYSTEM;
    if (exists && faccessat(dirFd, name, W_OK, 0) != 0)
        attributes |= FILE_READONLY;
    if (name[0] == '.' && !dotEntry)
        attributes |= FILE_HIDDEN;
    e->name = name;
    e->attributes = attributes;
    PackWriteTime(st.st_mtime, e);
    e->fileSize = 0;
    if (exists && S_ISREG(st.st_mode))
        e->fileSize = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<ULONG>(st.st_size);
    return true;
}

bool Matches(const Entry& e, USHORT attribute)
{
    return (e.attributes & kRestricting & ~attribute) == 0;
}

// The entries of the current directory that the mask lets through.
USHORT ReadCurrentDirectory(USHORT attribute, std::vector<Entry>* entries)
{
    std::string hostPath;
    bool atRoot;
    if (USHORT rc = CurrentHostDirectory(&hostPath, &atRoot))
        return rc;
    Directory d(hostPath.c_str());
    if (!d)
        return ErrorFromErrno(errno);
    const int fd = d.fd();
    Entry e;
    // Some file systems do not list "." and ".."; they are added here so
    // that every directory below a root has them.
    if (!atRoot) {
        for (const char* dot : { ".", ".." }) {
            if (Describe(fd, dot, true, &e) && Matches(e, attribute))
                entries->push_back(e);
        }
    }
    while (const char* name = d.Next()) {
        // No name of the old system holds a backslash: it would be taken
        // for two names wherever the program uses it.
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strlen(name) > kMaxName || strchr(name, '\\'))
            continue;
        if (Describe(fd, name, false, &e) && Matches(e, attribute))
            entries->push_back(e);
    }
    // std::string compares its bytes as unsigned char: byte order.
    std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return NO_ERROR;
}

void Deliver(const Entry& e, FILEFINDBUF* result)
{
    memset(result, 0, sizeof *result);
    result->writeDate = e.writeDate;
    result->writeTime = e.writeTime;
    result->fileSize = e.fileSize;
    result->attrFile = e.attributes;
    result->cchName = static_cast<BYTE>(e.name.size());
    memcpy(result->achName, e.name.c_str(), e.name.size() + 1);
}

// The next entry of gSearch into result; gLock held.
USHORT NextLocked(FILEFINDBUF* result, USHORT* searchCount)
{
    if (gSearch.next >= gSearch.entries.size()) {
        // Nothing more will be read: the entries' memory goes now.
        std::vector<Entry>().swap(gSearch.entries);
        gSearch.next = 0;
        return ERROR_NO_MORE_FILES;
    }
    Deliver(gSearch.entries[gSearch.next++], result);
    *searchCount = 1;
    return NO_ERROR;
}

USHORT StartSearch(const char* fileSpec, HDIR* dirHandle, USHORT attribute, void* result, USHORT resultSize,
    USHORT* searchCount, USHORT infoLevel)
{
    USHORT wanted = *searchCount;
    *searchCount = 0;
    if (*dirHandle != HDIR_SYSTEM)
        return ERROR_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> guard(gLock);
        gSearch = Search {};
    }
    if (infoLevel != FIL_STANDARD)
        return ERROR_INVALID_LEVEL;
    if (!fileSpec || strcmp(fileSpec, "*.*") != 0 || wanted == 0)
        return ERROR_INVALID_PARAMETER;
    if (resultSize < sizeof(FILEFINDBUF))
        return ERROR_BUFFER_OVERFLOW;
    std::vector<Entry> entries;
    if (USHORT rc = ReadCurrentDirectory(attribute, &entries))
        return rc;
    if (entries.empty())
        return ERROR_NO_MORE_FILES;
    std::lock_guard<std::mutex> guard(gLock);
    gSearch.open = true;
    gSearch.entries = std::move(entries);
    return NextLocked(static_cast<FILEFINDBUF*>(result), searchCount);
}

} // namespace

USHORT DosFindFirst(const char* fileSpec, HDIR* dirHandle, USHORT attribute, FILEFINDBUF* result, USHORT resultSize,
    USHORT* searchCount, ULONG)
{
    return StartSearch(fileSpec, dirHandle, attribute, result, resultSize, searchCount, FIL_STANDARD);
}

USHORT DosFindFirst2(const char* fileSpec, HDIR* dirHandle, USHORT attribute, void* result, USHORT resultSize,
    USHORT* searchCount, USHORT infoLevel, ULONG)
{
    return StartSearch(fileSpec, dirHandle, attribute, result, resultSize, searchCount, infoLevel);
}

USHORT DosFindNext(HDIR dirHandle, FILEFINDBUF* result, USHORT resultSize, USHORT* searchCount)
{
    USHORT wanted = *searchCount;
    *searchCount = 0;
    std::lock_guard<std::mutex> guard(gLock);
    if (dirHandle != HDIR_SYSTEM || !gSearch.open)
        return ERROR_INVALID_HANDLE;
    if (wanted == 0)
        return ERROR_INVALID_PARAMETER;
    if (resultSize < sizeof(FILEFINDBUF))
        return ERROR_BUFFER_OVERFLOW;
    return NextLocked(result, searchCount);
}

USHORT DosFindClose(HDIR dirHandle)
{
    std::lock_guard<std::mutex> guard(gLock);
    if (dirHandle != HDIR_SYSTEM || !gSearch.open)
        return ERROR_INVALID_HANDLE;
    gSearch = Search {};
    return NO_ERROR;
}
