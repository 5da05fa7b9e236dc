#include "platform/replace.h"

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths_private.h"
#include "platform/posix_private.h"
#include "platform/replace_private.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A named new file is ".NAME" kMark and six characters, a mark no other
// file is given, so that one left by a run killed at the wrong moment is
// known for what it is.
constexpr char kMark[] = ".karvo~";
constexpr char kUniqueTemplate[] = "XXXXXX";

// What DosCreateReplacement made, until the commit or the discard.
struct Replacement {
    std::string temporary; // the path handed out, written by the job
    std::string target;    // the file replaced, its links followed
    Descriptor file;       // the new file, what a copy in place reads
    bool named = true;     // the new file has a name to rename or remove
    Descriptor inPlace;    // the old file, open to be written over, when the
                           // new one cannot take its place
};

std::mutex gMutex;
std::vector<Replacement> gReplacements;

// The path with every symbolic link of its last component followed: the
// file a write through it would reach, there or not. False, with errno
// set, on a loop (ELOOP) or a link that cannot be read.
bool FollowLinks(std::string* path)
{
    // As many links as open(2) follows before it gives up.
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path->c_str(), target.data(), target.size());
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) >= target.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        target.resize(static_cast<size_t>(n));
        *path = target[0] == '/' ? target : JoinPath(FolderOf(*path), target);
    }
    errno = ELOOP;
    return false;
}

std::string NamedPattern(const std::string& folder, std::string_view name)
{
    return JoinPath(folder, "." + std::string(name) + kMark + kUniqueTemplate);
}

// The letters mkostemp and NameNewFile put in place of kUniqueTemplate.
constexpr std::string_view kUniqueLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Whether entry is a name NamedPattern gives a new file for name.
bool IsNamedNewFile(std::string_view entry, std::string_view name)
{
    const size_t unique = sizeof kUniqueTemplate - 1;
    if (entry.size() != 1 + name.size() + (sizeof kMark - 1) + unique || entry[0] != '.'
        || entry.substr(1, name.size()) != name || entry.substr(1 + name.size(), sizeof kMark - 1) != kMark)
        return false;
    return entry.substr(entry.size() - unique).find_first_not_of(kUniqueLetters) == std::string_view::npos;
}

// Removes from folder the named new files for name that runs killed
// before their commit or discard left: those of this user, plain, of one
// link, and locked by no one. A live run holds its named new file under
// an exclusive flock from the moment it is made (MakeNewFile,
// NameNewFile), so one whose lock can be taken is nobody's. Where the
// file system has no locks nothing is removed.
void RemoveLeftNewFiles(const std::string& folder, std::string_view name)
{
    Directory dir(folder.c_str());
    if (!dir)
        return;
    const auto ours
        = [](const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1; };
    while (const char* entry = dir.Next()) {
        if (!IsNamedNewFile(entry, name))
            continue;
        // Looked at before it is opened, so that nothing but a plain file
        // (no device, FIFO or link) is ever opened.
        struct stat before, held, now;
        if (fstatat(dir.fd(), entry, &before, AT_SYMLINK_NOFOLLOW) != 0 || !ours(before))
            continue;
        Descriptor fd(RetryOnInterrupt(
            [&] { return openat(dir.fd(), entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
        if (!fd || fstat(fd.get(), &held) != 0 || held.st_ino != before.st_ino || held.st_dev != before.st_dev
            || !ours(held))
            continue;
        if (RetryOnInterrupt([&] { return flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0)
            continue;
        // Still the file locked: the name was not given to another since.
        if (fstatat(dir.fd(), entry, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == held.st_ino
            && now.st_dev == held.st_dev)
            unlinkat(dir.fd(), entry, 0);
    }
}

// Whether fd, just made at path, is locked for this run and still the
// file path names. False when a run sweeping the folder took the lock
// first (and removes the file); true, unlocked, on a file system without
// locks, whose files are never swept.
bool LockNamedNewFile(int fd, const std::string& path)
{
    if (RetryOnInterrupt([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0)
        return errno != EWOULDBLOCK;
    struct stat there, held;
    return stat(path.c_str(), &there) == 0 && fstat(fd, &held) == 0 && there.st_ino == held.st_ino
        && there.st_dev == held.st_dev;
}

// In a build with the tests' hooks, KARVO_NAMED_NEW_FILES makes every new
// file a named one, as on a file system without O_TMPFILE.
bool NamelessAllowed()
{
#ifdef KARVO_TEST_HOOKS
    const char* named = secure_getenv("KARVO_NAMED_NEW_FILES");
    return !named || !*named;
#else
    return true;
#endif
}

// A new file in folder for name, its path in *path: nameless where the
// file system allows (O_TMPFILE), nothing left of it however the run
// ends, and reached through /proc by this process and by the programs it
// starts (Ghostscript); else named by NamedPattern, *named telling which,
// and locked until it is renamed or removed. The named new files that
// killed runs left for name go first. None, with errno set, when neither
// can be made.
Descriptor MakeNewFile(const std::string& folder, std::string_view name, std::string* path, bool* named)
{
    RemoveLeftNewFiles(folder, name);
    Descriptor fd;
    if (NamelessAllowed())
        fd.Reset(RetryOnInterrupt([&] { return open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }));
    if (fd) {
        *path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd.get());
        struct stat through, held;
        if (stat(path->c_str(), &through) == 0 && fstat(fd.get(), &held) == 0 && through.st_ino == held.st_ino
            && through.st_dev == held.st_dev) {
            *named = false;
            return fd;
        }
        fd.Reset();
    }
    *named = true;
    // Another run's sweep can take a file in the moment between its
    // making and its lock; a few tries outlast any such run.
    for (int attempt = 0; attempt < 100; attempt++) {
        *path = NamedPattern(folder, name);
        fd.Reset(mkostemp(path->data(), O_CLOEXEC));
        if (!fd || LockNamedNewFile(fd.get(), *path))
            return fd;
        fd.Reset();
    }
    errno = EEXIST;
    return fd;
}

// Gives the nameless new file of r a name beside its target, by which it
// is renamed; r.temporary becomes that name.
bool NameNewFile(Replacement* r)
{
    const std::string pattern = NamedPattern(FolderOf(r->target), NameOf(r->target));
    // Locked before it has a name, so that no sweep of the folder takes
    // it for a killed run's; a file system without locks has no sweeps.
    if (RetryOnInterrupt([&] { return flock(r->file.get(), LOCK_EX | LOCK_NB); }) != 0 && errno == EWOULDBLOCK)
        return false;
    std::random_device random;
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = pattern;
        for (size_t at = name.size() - (sizeof kUniqueTemplate - 1); at < name.size(); at++)
            name[at] = kUniqueLetters[random() % kUniqueLetters.size()];
        if (linkat(AT_FDCWD, r->temporary.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            r->temporary = std::move(name);
            r->named = true;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Whether mkostemp's failure says no file can be made in the folder,
// rather than that something is wrong that writing in place would meet
// as well.
bool CannotMakeBeside(int err)
{
    return err == EACCES || err == EPERM || err == EROFS || err == ENAMETOOLONG;
}

// Takes the room for size bytes in the file to, before a byte of it is
// overwritten: a disk that fills, a quota or a file size limit is met
// here, with the file as it was. NO_ERROR too where the file system
// cannot reserve room (EOPNOTSUPP), whose writes meet it as they come.
USHORT ReserveRoom(int to, off_t size)
{
    struct stat old;
    if (size == 0 || fstat(to, &old) != 0)
        return NO_ERROR;
    // Mode 0, not FALLOC_FL_KEEP_SIZE: only a reservation that lengthens
    // the file is held to the file size limit.
    if (RetryOnInterrupt([&] { return fallocate(to, 0, 0, size); }) == 0)
        return NO_ERROR;
    const int err = errno;
    if (err == EOPNOTSUPP || err == ENOSYS)
        return NO_ERROR;
    // Part of the room may have been taken, and the file lengthened with
    // zeros to it: the old length is put back.
    struct stat now;
    if (fstat(to, &now) == 0 && now.st_size != old.st_size)
        RetryOnInterrupt([&] { return ftruncate(to, old.st_size); });
    return ErrorFromErrno(err);
}

// Writes what from holds over what to holds, then cuts to to its length.
// The room is taken first, so that a file that cannot grow to the new
// length is left whole.
USHORT WriteOver(int from, int to)
{
    struct stat st;
    if (fstat(from, &st) != 0)
        return ErrorFromErrno(errno);
    if (USHORT rc = ReserveRoom(to, st.st_size))
        return rc;
    static constexpr size_t kChunk = 64 * 1024;
    std::vector<char> buffer(kChunk);
    for (off_t at = 0; at < st.st_size;) {
        const ssize_t got = RetryOnInterrupt([&] { return pread(from, buffer.data(), kChunk, at); });
        if (got <= 0)
            return got == 0 ? ERROR_READ_FAULT : ErrorFromErrno(errno);
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = RetryOnInterrupt([&] { return pwrite(to, buffer.data() + done, got - done, at); });
            if (put < 0)
                return ErrorFromErrno(errno);
            done += put;
            at += put;
        }
    }
    if (RetryOnInterrupt([&] { return ftruncate(to, st.st_size); }) != 0)
        return ErrorFromErrno(errno);
    return NO_ERROR;
}

// Takes the record of temporary out of the list; false when there is none.
bool TakeReplacement(const char* temporary, Replacement* out)
{
    std::lock_guard<std::mutex> hold(gMutex);
    for (auto at = gReplacements.begin(); at != gReplacements.end(); ++at) {
        if (at->temporary == temporary) {
            *out = std::move(*at);
            gReplacements.erase(at);
            return true;
        }
    }
    return false;
}

} // namespace

USHORT DosCreateReplacement(const char* name, char* temporary, size_t size)
{
    temporary[0] = '\0';
    char resolved[PATH_MAX];
    if (USHORT rc = ResolveHostPath(name, resolved, sizeof resolved))
        return rc;
    Replacement r;
    r.target = resolved;
    if (!FollowLinks(&r.target))
        return ErrorFromErrno(errno);
    struct stat st;
    const bool exists = stat(r.target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return ERROR_ACCESS_DENIED;
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const std::string folder = FolderOf(r.target);
    const std::string_view leaf = NameOf(r.target);

    // Beside it: the same file system, so the rename is atomic. Not for a
    // file with other hard links, which a rename would part from it.
    if (!exists || st.st_nlink == 1) {
        r.file = MakeNewFile(folder, leaf, &r.temporary, &r.named);
        if (!r.file && (!exists || !CannotMakeBeside(errno)))
            return ErrorFromErrno(errno);
        // The owner and group first: a change of owner clears the set-id
        // bits that fchmod then puts back. A file of another owner that
        // we may not give away is written in place.
        if (r.file && exists && (st.st_uid != geteuid() || st.st_gid != getegid())
            && fchown(r.file.get(), st.st_uid, st.st_gid) != 0) {
            if (r.named)
                unlink(r.temporary.c_str());
            r.file.Reset();
        }
        if (r.file)
            fchmod(r.file.get(), mode);
    }
    // In place: the old file is opened for writing now, so that a file we
    // may not write is refused before anything is printed.
    if (!r.file) {
        r.inPlace = Descriptor(
            RetryOnInterrupt([&] { return open(r.target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
        if (!r.inPlace)
            return ErrorFromErrno(errno);
        if (fstat(r.inPlace.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return ERROR_ACCESS_DENIED;
        r.file = MakeNewFile(QueryScratchFolder(), leaf, &r.temporary, &r.named);
        if (!r.file)
            return ErrorFromErrno(errno);
    }
    if (r.temporary.size() + 1 > size) {
        if (r.named)
            unlink(r.temporary.c_str());
        return ERROR_FILENAME_EXCED_RANGE;
    }
    memcpy(temporary, r.temporary.c_str(), r.temporary.size() + 1);
    std::lock_guard<std::mutex> hold(gMutex);
    gReplacements.push_back(std::move(r));
    return NO_ERROR;
}

USHORT DosCommitReplacement(const char* temporary, const char* name)
{
    Replacement r;
    (void)name; // the file replaced was known, its links followed, when the new one was made
    if (!TakeReplacement(temporary, &r))
        return ERROR_INVALID_HANDLE;
    USHORT rc = NO_ERROR;
    if (r.inPlace) {
        rc = WriteOver(r.file.get(), r.inPlace.get());
        if (r.inPlace.Close() != 0 && rc == NO_ERROR)
            rc = ErrorFromErrno(errno);
        if (r.named)
            unlink(r.temporary.c_str());
    } else if ((!r.named && !NameNewFile(&r)) || rename(r.temporary.c_str(), r.target.c_str()) != 0) {
        rc = ErrorFromErrno(errno);
        if (r.named)
            unlink(r.temporary.c_str());
    }
    return rc;
}

void DosDiscardReplacement(const char* temporary)
{
    Replacement r;
    if (TakeReplacement(temporary, &r) && r.named)
        unlink(r.temporary.c_str());
}

bool IsReplacementNewFile(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    std::lock_guard<std::mutex> hold(gMutex);
    for (const Replacement& r : gReplacements) {
        struct stat held;
        if (r.file && fstat(r.file.get(), &held) == 0 && held.st_ino == st.st_ino && held.st_dev == st.st_dev)
            return true;
    }
    return false;
}
