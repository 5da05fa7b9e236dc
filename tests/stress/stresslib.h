// Helpers of the stress and fault tests: a watchdog that ends the binary
// rather than let a test hang, bounded waits, and what the process holds
// (open descriptors, memory).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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

// The descriptors the process has open now.
inline int OpenDescriptorCount()
{
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    int n = 0;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] != '.')
            n++;
    }
    closedir(d);
    return n - 1;   // not the one that reads the folder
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
