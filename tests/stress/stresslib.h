// Helpers of the stress and fault tests: a watchdog that ends the binary
// rather than let a test hang, bounded waits, and what the process holds
// (open descriptors, memory).
#pragma once

#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Long enough for any machine, sanitizers included; only a failure ever
// waits this long.
constexpr auto kPatience = std::chrono::seconds(60);

// While it lives, a hang of the code it guards ends the binary with a
// message naming what hung: a print thread blocked for good cannot be
// taken back, so the tests after it could not run anyway.
class Watchdog {
public:
    explicit Watchdog(std::string what)
        : m_what(std::move(what))
        , m_thread([this] {
            std::unique_lock<std::mutex> guard(m_lock);
            if (!m_done.wait_for(guard, kPatience, [this] { return m_finished; })) {
                fprintf(stderr, "FATAL: %s did not end\n", m_what.c_str());
                std::abort();
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string m_what;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Polls until pred holds; false when it still does not after kPatience.
inline bool Until(const std::function<bool()>& pred)
{
    auto end = std::chrono::steady_clock::now() + kPatience;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A "Vm..." line of /proc/self/status in bytes, -1 when it is missing.
inline long long StatusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stoll(line.substr(prefix.size())) * 1024;
    }
    return -1;
}

// Starts the peak of the resident set (VmHWM) again from the present
// size; false where the kernel does not offer it.
inline bool ResetPeakMemory()
{
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    bool ok = fputs("5", f) >= 0;
    return fclose(f) == 0 && ok;
}

// Whether process pid catches the signal: its handler is set.
inline bool Catches(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// Waits until pid has its stop handlers: a signal before them would end
// it by the default action, which says nothing of the program.
inline bool WaitForStopHandlers(pid_t pid)
{
    for (int i = 0; i < 20000; i++) {
        if (Catches(pid, SIGINT) && Catches(pid, SIGTERM))
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

// A FIFO that a job reads as its input, with no end: a thread keeps it
// full until Close. The thread holds both ends, so that its writes never
// fail when the job goes, and they never wait for long.
class EndlessInput {
public:
    explicit EndlessInput(std::string path)
        : m_path(std::move(path))
    {
        if (mkfifo(m_path.c_str(), 0600) != 0 || (m_fd = open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0)
            return;
        m_thread = std::thread([this] { Feed(); });
    }
    ~EndlessInput() { Close(); }
    EndlessInput(const EndlessInput&) = delete;
    EndlessInput& operator=(const EndlessInput&) = delete;

    bool ok() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }
    // Bytes put in so far; past a pipe's capacity (64 KiB), the job has
    // read some.
    uint64_t written() const { return m_written.load(); }

    void Close()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    void Feed()
    {
        std::string lines;
        for (int i = 0; lines.size() < 65536; i++)
            lines += "line " + std::to_string(i) + " of no end (with brackets) and\ta tab\n";
        size_t at = 0;
        while (!m_done) {
            ssize_t n = write(m_fd, lines.data() + at, lines.size() - at);
            if (n > 0) {
                m_written += static_cast<uint64_t>(n);
                at = (at + static_cast<size_t>(n)) % lines.size();
            } else if (n < 0 && errno == EAGAIN) {
                pollfd pfd = { m_fd, POLLOUT, 0 };
                poll(&pfd, 1, 20);
            }
        }
    }

    std::string m_path;
    int m_fd = -1;
    std::atomic<bool> m_done { false };
    std::atomic<uint64_t> m_written { 0 };
    std::thread m_thread;
};

// While it lives, scratch files go to a folder of its own: TMPDIR names
// it, and is as it was again afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        if (const char* old = getenv("TMPDIR")) {
            m_had = true;
            m_old = old;
        }
        setenv("TMPDIR", m_dir.path().c_str(), 1);
    }
    ~ScratchFolder()
    {
        if (m_had)
            setenv("TMPDIR", m_old.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return m_dir.path(); }

    // The names in the folder.
    size_t Names() const
    {
        size_t n = 0;
        if (DIR* d = opendir(path().c_str())) {
            while (struct dirent* e = readdir(d))
                n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    }

    // The descriptors of process pid ("self": this one) open on a file of
    // the folder, with a name there or without.
    int Descriptors(const std::string& pid = "self") const { return CountDescriptors(pid, false); }

    // Those of them on a file without a name: a copy being made.
    int NamelessDescriptors(const std::string& pid) const { return CountDescriptors(pid, true); }

private:
    int CountDescriptors(const std::string& pid, bool namelessOnly) const
    {
        const std::string fds = "/proc/" + pid + "/fd";
        DIR* d = opendir(fds.c_str());
        if (!d)
            return -1;
        int n = 0;
        const std::string prefix = path() + "/";
        while (struct dirent* e = readdir(d)) {
            char target[PATH_MAX];
            const ssize_t length = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
            const std::string_view file(target, length > 0 ? static_cast<size_t>(length) : 0);
            if (file.starts_with(prefix) && (!namelessOnly || file.ends_with(" (deleted)")))
                n++;
        }
        closedir(d);
        return n;
    }

    TempDir m_dir;
    bool m_had = false;
    std::string m_old;
};
