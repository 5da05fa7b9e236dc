// The POSIX calls of platform/ wrapped once: a descriptor and a directory
// that close themselves, and the one loop that calls again after a
// signal. Shared inside platform/ only.
#pragma once

#include <cerrno>
#include <dirent.h>
#include <unistd.h>
#include <utility>

// Calls call again for as long as it fails with EINTR; its last result.
// For calls that fail with -1 and errno (open, read, write, poll, ...),
// never for close, whose descriptor is gone whatever it returns.
template <typename Call> auto RetryOnInterrupt(Call call) -> decltype(call())
{
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// An open descriptor, closed when this goes; -1 holds none. The close
// keeps errno, so that a failure may be read after it.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(other.Release())
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

    // Gives the descriptor up to the caller, who closes it.
    int Release() { return std::exchange(m_fd, -1); }

    // Closes what is held, errno kept, and holds fd instead.
    void Reset(int fd = -1)
    {
        if (m_fd >= 0) {
            const int err = errno;
            ::close(m_fd);
            errno = err;
        }
        m_fd = fd;
    }

    // Closes now, for a caller that must know how the close went: 0, or
    // -1 with errno set, as close(2).
    int Close()
    {
        const int fd = Release();
        return fd < 0 ? 0 : ::close(fd);
    }

private:
    int m_fd = -1;
};

// A directory being read, closed when this goes.
class Directory {
public:
    explicit Directory(const char* path)
        : m_dir(opendir(path))
    {
    }
    ~Directory()
    {
        if (m_dir)
            closedir(m_dir);
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // False when the directory could not be opened, errno saying why.
    explicit operator bool() const { return m_dir != nullptr; }

    // The directory's own descriptor, for the *at calls on its entries.
    int fd() const { return dirfd(m_dir); }

    // The name of the next entry, in the order the file system keeps;
    // NULL after the last. Valid until the next call.
    const char* Next()
    {
        struct dirent* entry = readdir(m_dir);
        return entry ? entry->d_name : nullptr;
    }

private:
    DIR* m_dir;
};
