#include "platform/profile.h"

#include "platform/errors.h"
#include "platform/files_private.h"
#include "platform/paths_private.h"
#include "platform/posix_private.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Indexed by Profile.
const char* const kFileNames[] = { "OS2.INI", "OS2SYS.INI" };

std::mutex gLock;
std::string gFolder; // empty: taken from the environment

struct Location {
    std::string folder;
    std::string path;
};

// FALSE when no folder is set and neither variable is an absolute path.
bool Locate(Profile profile, Location* where)
{
    {
        std::lock_guard<std::mutex> hold(gLock);
        where->folder = gFolder;
    }
    if (where->folder.empty()) {
        const char* config = getenv("XDG_CONFIG_HOME");
        const char* home = getenv("HOME");
        if (config && config[0] == '/')
            where->folder = JoinPath(config, "karvo");
        else if (home && home[0] == '/')
            where->folder = JoinPath(home, ".config/karvo");
        else
            return false;
    }
    where->path = JoinPath(where->folder, kFileNames[static_cast<int>(profile)]);
    return true;
}

// A name that would end a section header or a key, or split a line, is
// refused.
bool NameAllowed(const char* name)
{
    return name && !strpbrk(name, "]=\n\r");
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

enum class LineKind { Section, Entry, Other };

struct Line {
    std::string_view text; // without its LF
    LineKind kind;
    std::string_view name;  // the application of a Section, the key of an Entry
    std::string_view value; // the hex digits of an Entry
};

// A key holds no "]", so an entry line never ends with one; a section
// name holds no "=", so the first "=" ends the key.
Line Classify(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        return { text, LineKind::Section, text.substr(1, text.size() - 2), {} };
    size_t equals = text.find('=');
    if (equals != std::string_view::npos) {
        std::string_view value = text.substr(equals + 1);
        if (value.size() % 2 == 0 && std::all_of(value.begin(), value.end(), [](char c) { return HexDigit(c) >= 0; }))
            return { text, LineKind::Entry, text.substr(0, equals), value };
    }
    return { text, LineKind::Other, {}, {} };
}

// Split at LF; bytes after the last LF form a line too.
std::vector<Line> SplitLines(std::string_view text)
{
    std::vector<Line> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        lines.push_back(Classify(text.substr(0, end)));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// Where a key of an application lies among the lines. All sections with
// the application's name count as one application.
struct Place {
    std::vector<size_t> keyLines;              // in file order
    size_t lastOfApp = std::string_view::npos; // header or last entry of the application's first section
};

Place Find(const std::vector<Line>& lines, std::string_view app, std::string_view key)
{
    Place place;
    bool inApp = false;
    int sectionsOfApp = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const Line& line = lines[i];
        if (line.kind == LineKind::Section) {
            inApp = line.name == app;
            sectionsOfApp += inApp;
        } else if (line.kind != LineKind::Entry || !inApp) {
            continue;
        } else if (line.name == key) {
            place.keyLines.push_back(i);
        }
        if (inApp && sectionsOfApp == 1)
            place.lastOfApp = i;
    }
    return place;
}

// The profile's text with entry in the place of the key's first line and
// its later lines dropped; or, for a new key, after the application's
// last entry; or, for a new application, in a section at the end.
std::string Rewrite(std::string_view text, std::string_view app, std::string_view key, const std::string& entry)
{
    std::vector<Line> lines = SplitLines(text);
    Place place = Find(lines, app, key);
    std::string out;
    out.reserve(text.size() + entry.size() + app.size() + 4);
    size_t next = 0; // into place.keyLines
    for (size_t i = 0; i < lines.size(); i++) {
        if (next < place.keyLines.size() && place.keyLines[next] == i) {
            if (next++ == 0)
                out.append(entry).push_back('\n');
            continue;
        }
        out.append(lines[i].text).push_back('\n');
        if (place.keyLines.empty() && i == place.lastOfApp)
            out.append(entry).push_back('\n');
    }
    if (place.keyLines.empty() && place.lastOfApp == std::string_view::npos)
        out.append("[").append(app).append("]\n").append(entry).push_back('\n');
    return out;
}

std::string EntryLine(const char* key, const void* data, USHORT byteCount)
{
    static const char kDigits[] = "0123456789abcdef";
    const BYTE* bytes = static_cast<const BYTE*>(data);
    std::string line(key);
    line.reserve(line.size() + 1 + 2 * size_t { byteCount });
    line.push_back('=');
    for (size_t i = 0; i < byteCount; i++) {
        line.push_back(kDigits[bytes[i] >> 4]);
        line.push_back(kDigits[bytes[i] & 0xF]);
    }
    return line;
}

// What a read found of the file it read.
struct FileState {
    bool exists = false;
    struct stat st { }; // when it exists
};

// The whole file when it is a regular file of at most kProfileMaxFileSize
// bytes; a missing file is empty. A larger file is ERROR_FILE_TOO_LARGE
// and is not read; nor is more than the limit and one buffer of a file
// that grows while it is read. O_NONBLOCK keeps a FIFO in the profile's
// place from stopping the open; regular files do not notice it.
USHORT ReadText(const std::string& path, std::string* text, FileState* state)
{
    text->clear();
    *state = {};
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return errno == ENOENT ? NO_ERROR : ErrorFromErrno(errno);
    USHORT rc = NO_ERROR;
    if (fstat(fd.get(), &state->st) != 0)
        rc = ErrorFromErrno(errno);
    else if (S_ISDIR(state->st.st_mode))
        rc = ERROR_DIRECTORY;
    else if (!S_ISREG(state->st.st_mode))
        rc = ERROR_ACCESS_DENIED;
    else if (static_cast<uintmax_t>(state->st.st_size) > kProfileMaxFileSize)
        rc = ERROR_FILE_TOO_LARGE;
    state->exists = true;
    if (rc == NO_ERROR)
        text->reserve(static_cast<size_t>(state->st.st_size));
    char buffer[16384];
    while (rc == NO_ERROR) {
        const ssize_t n = RetryOnInterrupt([&] { return read(fd.get(), buffer, sizeof buffer); });
        if (n > 0 && text->size() + static_cast<size_t>(n) > kProfileMaxFileSize)
            rc = ERROR_FILE_TOO_LARGE;
        else if (n > 0)
            text->append(buffer, static_cast<size_t>(n));
        else if (n == 0)
            break;
        else
            rc = ReadErrorFromErrno(errno);
    }
    if (rc != NO_ERROR)
        text->clear();
    return rc;
}

// The folder and its missing parents, each with mode 0700.
USHORT MakeFolder(const std::string& folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
            if (mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
                return ErrorFromErrno(errno);
            if (slash == std::string::npos)
                break;
        }
    }
    if (stat(folder.c_str(), &st) != 0)
        return ErrorFromErrno(errno);
    return S_ISDIR(st.st_mode) ? NO_ERROR : ERROR_PATH_NOT_FOUND;
}

// The file a profile's path stands for: the path itself, or, when that
// is a symbolic link, the file at the end of its links, which need not
// exist yet. As many links as the kernel follows.
USHORT FollowLinks(const std::string& path, std::string* target)
{
    std::string at = path;
    for (int links = 0; links <= 40; links++) {
        struct stat st;
        bool found = lstat(at.c_str(), &st) == 0;
        if (!found && errno != ENOENT)
            return ErrorFromErrno(errno);
        if (!found || !S_ISLNK(st.st_mode)) {
            *target = at;
            return NO_ERROR;
        }
        std::string link(PATH_MAX, '\0');
        ssize_t n = readlink(at.c_str(), link.data(), link.size());
        if (n < 0)
            return ErrorFromErrno(errno);
        if (n == 0 || static_cast<size_t>(n) == link.size())
            return ERROR_FILENAME_EXCED_RANGE;
        link.resize(static_cast<size_t>(n));
        at = link[0] == '/' ? link : JoinPath(FolderOf(at), link);
    }
    return ErrorFromErrno(ELOOP);
}

// A file without any write permission bit is read-only for everyone,
// root too, as rename() would not ask; else the system says whether this
// user may write it.
USHORT CheckWritable(const std::string& path, const struct stat& st)
{
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return ERROR_ACCESS_DENIED;
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? NO_ERROR : ErrorFromErrno(errno);
}

// After the rename, so that the new name survives a crash. EINVAL: the
// file system cannot sync a folder, which leaves nothing to do.
USHORT SyncFolder(const std::string& folder)
{
    Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return ErrorFromErrno(errno);
    return fsync(fd.get()) == 0 || errno == EINVAL ? NO_ERROR : ErrorFromErrno(errno);
}

// The file a write replaces, found and read under the lock.
struct Target {
    std::string path;   // at the end of the profile's links
    std::string folder; // its folder, where the new file is made
    std::string name;   // its name there
    FileState state;
};

// A temporary file is the target's name, this mark and six letters or
// digits, as mkostemp makes them.
constexpr std::string_view kTempMark = ".saving-";
constexpr size_t kTempLetters = 6;
constexpr std::string_view kTempAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsTempName(std::string_view entry, std::string_view name)
{
    if (entry.size() != name.size() + kTempMark.size() + kTempLetters || !entry.starts_with(name))
        return false;
    entry.remove_prefix(name.size());
    if (!entry.starts_with(kTempMark))
        return false;
    entry.remove_prefix(kTempMark.size());
    return std::all_of(entry.begin(), entry.end(), [](char c) { return kTempAlphabet.find(c) != kTempAlphabet.npos; });
}

// A save killed between naming its temporary file and the rename leaves
// the file behind. Every writer of the profile makes its temporary file
// while it holds the lock, so one that is there while this writer holds
// it is left over: it goes, when it is a regular file of this user.
void RemoveLeftovers(const Target& target)
{
    Directory folder(target.folder.c_str());
    if (!folder)
        return;
    std::vector<std::string> leftovers;
    while (const char* entry = folder.Next()) {
        struct stat st;
        if (IsTempName(entry, target.name) && fstatat(folder.fd(), entry, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && st.st_uid == geteuid())
            leftovers.push_back(entry);
    }
    for (const std::string& name : leftovers)
        unlinkat(folder.fd(), name.c_str(), 0);
}

// A fresh temporary name; linkat says whether it is taken.
std::string TempName(const Target& target)
{
    static std::atomic<uint64_t> count { 0 };
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = (static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec))
        ^ (static_cast<uint64_t>(getpid()) << 40) ^ (++count * 0x9E3779B97F4A7C15u);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    std::string name = target.name;
    name.append(kTempMark);
    for (size_t i = 0; i < kTempLetters; i++, x /= kTempAlphabet.size())
        name.push_back(kTempAlphabet[x % kTempAlphabet.size()]);
    return JoinPath(target.folder, name);
}

// The text, then the replaced file's owner (where this user may give
// it) and mode, then a sync. A new profile keeps the 0600 it was made
// with.
USHORT Fill(int fd, const std::string& text, const FileState& state)
{
    USHORT rc = WriteDescriptor(fd, text.data(), text.size());
    if (rc != NO_ERROR)
        return rc;
    if (state.exists) {
        if (state.st.st_uid != geteuid() || state.st.st_gid != getegid())
            (void)!fchown(fd, state.st.st_uid, state.st.st_gid);
        if (fchmod(fd, state.st.st_mode & 07777) != 0)
            return ErrorFromErrno(errno);
    }
    return fsync(fd) == 0 ? NO_ERROR : ErrorFromErrno(errno);
}

// Not an error: the file system makes no unnamed files, or they cannot
// be given a name here; a named temporary file does instead.
constexpr USHORT kUseNamedFile = 0xFFFF;

// The new file made without a name (O_TMPFILE) and named only once it
// is whole and synced, so that a save killed before then leaves nothing;
// its name in *temp.
USHORT WriteUnnamed(const Target& target, const std::string& text, std::string* temp)
{
    Descriptor fd(open(target.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? kUseNamedFile : ErrorFromErrno(errno);
    USHORT rc = Fill(fd.get(), text, target.state);
    if (rc == NO_ERROR) {
        char self[64];
        snprintf(self, sizeof self, "/proc/self/fd/%d", fd.get());
        for (int tries = 0;; tries++) {
            *temp = TempName(target);
            if (linkat(AT_FDCWD, self, AT_FDCWD, temp->c_str(), AT_SYMLINK_FOLLOW) == 0)
                break;
            if (errno != EEXIST || tries == 100) {
                rc = kUseNamedFile;
                break;
            }
        }
    }
    if (fd.Close() != 0 && rc == NO_ERROR) {
        rc = ErrorFromErrno(errno);
        unlink(temp->c_str());
    }
    return rc;
}

// The new file made with its temporary name from the start.
USHORT WriteNamed(const Target& target, const std::string& text, std::string* temp)
{
    *temp = JoinPath(target.folder, target.name + std::string(kTempMark) + "XXXXXX");
    Descriptor fd(mkostemp(temp->data(), O_CLOEXEC));
    if (!fd)
        return ErrorFromErrno(errno);
    USHORT rc = Fill(fd.get(), text, target.state);
    if (fd.Close() != 0 && rc == NO_ERROR)
        rc = ErrorFromErrno(errno);
    if (rc != NO_ERROR)
        unlink(temp->c_str());
    return rc;
}

// One rename puts text in place of the target: a reader sees the old
// file or the new one, whole. The temporary file is removed when any
// step before the rename fails.
USHORT ReplaceFile(const Target& target, const std::string& text)
{
    std::string temp;
    USHORT rc = WriteUnnamed(target, text, &temp);
    if (rc == kUseNamedFile)
        rc = WriteNamed(target, text, &temp);
    if (rc != NO_ERROR)
        return rc;
    if (rename(temp.c_str(), target.path.c_str()) != 0) {
        rc = ErrorFromErrno(errno);
        unlink(temp.c_str());
        return rc;
    }
    return SyncFolder(target.folder);
}

// An exclusive flock on the lock file beside the profile, held while the
// object lives. The lock file stays: removing it would let a second
// writer lock a new file while the first still holds the old one.
class WriteLock {
public:
    explicit WriteLock(const std::string& path)
        : m_fd(open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (!m_fd || RetryOnInterrupt([&] { return flock(m_fd.get(), LOCK_EX); }) != 0) {
            m_error = ErrorFromErrno(errno);
            m_fd.Reset();
        }
    }

    // NO_ERROR once the lock is held.
    USHORT error() const { return m_error; }

private:
    Descriptor m_fd;
    USHORT m_error = NO_ERROR;
};

bool EntriesAllowed(const char* appName, const ProfileEntry* entries, size_t count)
{
    if (!NameAllowed(appName) || (!entries && count > 0))
        return false;
    for (size_t i = 0; i < count; i++) {
        if (!NameAllowed(entries[i].keyName) || (!entries[i].data && entries[i].byteCount > 0))
            return false;
    }
    return true;
}

} // namespace

size_t ProfileQueryEntries(Profile profile, const char* appName, ProfileQuery* queries, size_t count)
{
    for (size_t q = 0; q < count; q++)
        queries[q].found = FALSE;
    if (!NameAllowed(appName))
        return 0;
    Location where;
    std::string text;
    FileState state;
    if (!Locate(profile, &where) || ReadText(where.path, &text, &state) != NO_ERROR)
        return 0;
    std::vector<Line> lines = SplitLines(text);
    size_t found = 0;
    for (size_t q = 0; q < count; q++) {
        ProfileQuery& query = queries[q];
        if (!NameAllowed(query.keyName) || (!query.buffer && query.byteCount > 0))
            continue;
        Place place = Find(lines, appName, query.keyName);
        if (place.keyLines.empty())
            continue;
        std::string_view hex = lines[place.keyLines.back()].value;
        size_t n = std::min<size_t>(query.byteCount, hex.size() / 2);
        BYTE* out = static_cast<BYTE*>(query.buffer);
        for (size_t i = 0; i < n; i++)
            out[i] = static_cast<BYTE>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
        query.byteCount = static_cast<USHORT>(n);
        query.found = TRUE;
        found++;
    }
    return found;
}

BOOL ProfileQueryData(Profile profile, const char* appName, const char* keyName, void* buffer, USHORT* byteCount)
{
    if (!byteCount)
        return FALSE;
    ProfileQuery query = { keyName, buffer, *byteCount, FALSE };
    ProfileQueryEntries(profile, appName, &query, 1);
    if (query.found)
        *byteCount = query.byteCount;
    return query.found;
}

USHORT ProfileWriteEntries(Profile profile, const char* appName, const ProfileEntry* entries, size_t count)
{
    if (!EntriesAllowed(appName, entries, count))
        return ERROR_INVALID_PARAMETER;
    if (count == 0)
        return NO_ERROR;
    Location where;
    if (!Locate(profile, &where))
        return ERROR_PATH_NOT_FOUND;
    USHORT rc = MakeFolder(where.folder);
    if (rc != NO_ERROR)
        return rc;
    WriteLock lock(where.path);
    if (lock.error() != NO_ERROR)
        return lock.error();
    Target target;
    if ((rc = FollowLinks(where.path, &target.path)) != NO_ERROR)
        return rc;
    target.folder = FolderOf(target.path);
    target.name = NameOf(target.path);
    std::string text;
    if ((rc = ReadText(target.path, &text, &target.state)) != NO_ERROR)
        return rc;
    if (target.state.exists && (rc = CheckWritable(target.path, target.state.st)) != NO_ERROR)
        return rc;
    for (size_t i = 0; i < count; i++) {
        const ProfileEntry& entry = entries[i];
        text = Rewrite(text, appName, entry.keyName, EntryLine(entry.keyName, entry.data, entry.byteCount));
    }
    // A file the next read would not take is not written.
    if (text.size() > kProfileMaxFileSize)
        return ERROR_FILE_TOO_LARGE;
    RemoveLeftovers(target);
    return ReplaceFile(target, text);
}

BOOL ProfileWriteData(Profile profile, const char* appName, const char* keyName, const void* data, USHORT byteCount)
{
    const ProfileEntry entry { keyName, data, byteCount };
    return ProfileWriteEntries(profile, appName, &entry, 1) == NO_ERROR ? TRUE : FALSE;
}

BOOL WinQueryProfileData(HAB, const char* appName, const char* keyName, void* buffer, USHORT* byteCount)
{
    return ProfileQueryData(Profile::User, appName, keyName, buffer, byteCount);
}

BOOL WinWriteProfileData(HAB, const char* appName, const char* keyName, const void* data, USHORT byteCount)
{
    return ProfileWriteData(Profile::User, appName, keyName, data, byteCount);
}

void SetProfileFolder(const char* folder)
{
    std::lock_guard<std::mutex> hold(gLock);
    gFolder = folder ? folder : "";
}

BOOL QueryProfilePath(Profile profile, char* buffer, size_t size)
{
    Location where;
    if (!Locate(profile, &where) || where.path.size() >= size)
        return FALSE;
    memcpy(buffer, where.path.c_str(), where.path.size() + 1);
    return TRUE;
}
