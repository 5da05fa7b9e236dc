#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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
std::string gFolder;    // empty: taken from the environment

std::string Join(const std::string& dir, const char* name)
{
    if (dir.empty() || dir.back() != '/')
        return dir + "/" + name;
    return dir + name;
}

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
            where->folder = Join(config, "karvo");
        else if (home && home[0] == '/')
            where->folder = Join(home, ".config/karvo");
        else
            return false;
    }
    where->path = Join(where->folder, kFileNames[static_cast<int>(profile)]);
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
    std::string_view text;      // without its LF
    LineKind kind;
    std::string_view name;      // the application of a Section, the key of an Entry
    std::string_view value;     // the hex digits of an Entry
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
    std::vector<size_t> keyLines;               // in file order
    size_t lastOfApp = std::string_view::npos;  // header or last entry of the application's first section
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
    size_t next = 0;    // into place.keyLines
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

// The whole file; a missing file is empty. False when it cannot be read.
bool ReadText(const std::string& path, std::string* text)
{
    text->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    char buffer[16384];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(fd);
            return n == 0;
        }
    }
}

// The folder and its missing parents, each with mode 0700.
bool MakeFolder(const std::string& folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
            if (mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
                return false;
            if (slash == std::string::npos)
                break;
        }
    }
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// After the rename, so that the new name survives a crash. EINVAL: the
// file system cannot sync a folder, which leaves nothing to do.
bool SyncFolder(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return synced;
}

// One rename puts text in place of the file: a reader sees the old file
// or the new one, whole. The temporary file is removed when any step
// before the rename fails.
bool ReplaceFile(const Location& where, const std::string& text)
{
    std::string temp = where.path + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = WriteAll(fd, text.data(), text.size()) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temp.c_str(), where.path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return SyncFolder(where.folder);
}

// An exclusive flock on the lock file beside the profile, held while the
// object lives. The lock file stays: removing it would let a second
// writer lock a new file while the first still holds the old one.
class WriteLock {
public:
    explicit WriteLock(const std::string& path)
    {
        m_fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        while (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(m_fd);
                m_fd = -1;
            }
        }
    }
    ~WriteLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace

BOOL ProfileQueryData(Profile profile, const char* appName, const char* keyName, void* buffer, USHORT* byteCount)
{
    if (!NameAllowed(appName) || !NameAllowed(keyName) || !byteCount || (!buffer && *byteCount > 0))
        return FALSE;
    Location where;
    std::string text;
    if (!Locate(profile, &where) || !ReadText(where.path, &text))
        return FALSE;
    std::vector<Line> lines = SplitLines(text);
    Place place = Find(lines, appName, keyName);
    if (place.keyLines.empty())
        return FALSE;
    std::string_view hex = lines[place.keyLines.back()].value;
    size_t count = std::min<size_t>(*byteCount, hex.size() / 2);
    BYTE* out = static_cast<BYTE*>(buffer);
    for (size_t i = 0; i < count; i++)
        out[i] = static_cast<BYTE>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
    *byteCount = static_cast<USHORT>(count);
    return TRUE;
}

BOOL ProfileWriteData(Profile profile, const char* appName, const char* keyName, const void* data, USHORT byteCount)
{
    if (!NameAllowed(appName) || !NameAllowed(keyName) || (!data && byteCount > 0))
        return FALSE;
    Location where;
    if (!Locate(profile, &where) || !MakeFolder(where.folder))
        return FALSE;
    WriteLock lock(where.path);
    std::string text;
    if (!lock.held() || !ReadText(where.path, &text))
        return FALSE;
    return ReplaceFile(where, Rewrite(text, appName, keyName, EntryLine(keyName, data, byteCount))) ? TRUE : FALSE;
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
