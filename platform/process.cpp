#include "platform/process.h"

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/posix_private.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void (*gStopHandler)() = nullptr;

void OnStopSignal(int)
{
    if (gStopHandler)
        gStopHandler();
}

} // namespace

void SetStopHandler(void (*handler)())
{
    gStopHandler = handler;
    // Not SA_RESETHAND: a second Ctrl-C during the cleanup would end the
    // process with hidden files left and a document cut off. The handler
    // stays, and one stop signal waits while another runs it.
    struct sigaction sa { };
    sa.sa_handler = OnStopSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int stop : { SIGINT, SIGTERM, SIGHUP })
        sigaddset(&sa.sa_mask, stop);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    struct sigaction hangup { };
    if (sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &sa, nullptr);
}

namespace {

// SIGPIPE's disposition as the program was started with it.
bool gPipeSignalIgnored = false;

} // namespace

void IgnoreWriteSignals()
{
    gPipeSignalIgnored = signal(SIGPIPE, SIG_IGN) == SIG_IGN;
    signal(SIGXFSZ, SIG_IGN);
}

USHORT WriteStandardOutput(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = RetryOnInterrupt([&] { return write(STDOUT_FILENO, text.data(), text.size()); });
        if (n < 0)
            return ErrorFromErrno(errno);
        text.remove_prefix(static_cast<size_t>(n));
    }
    return NO_ERROR;
}

BOOL StandardOutputReaderGone()
{
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return FALSE;
    // A pipe without a reader polls as an error, a socket whose peer has
    // closed as hung up.
    pollfd out = { STDOUT_FILENO, POLLOUT, 0 };
    return poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) ? TRUE : FALSE;
}

void EndAsClosedPipeWriter()
{
    if (gPipeSignalIgnored)
        return;
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    raise(SIGPIPE);
}

std::string ExecutedPath()
{
    const auto* path = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    return path ? path : "";
}

BOOL IsTerminal(StdStream stream)
{
    return isatty(static_cast<int>(stream)) ? TRUE : FALSE;
}

BOOL QueryFileIdentity(const char* name, FileIdentity* identity)
{
    // Standard input is descriptor 0 as DosOpen2 reads it, which needs no
    // /dev or /proc to be there.
    char path[PATH_MAX];
    struct stat st;
    if (strcmp(name, kStandardInputName) == 0 ? fstat(STDIN_FILENO, &st) != 0
                                              : ResolveHostPath(name, path, sizeof path) != 0 || stat(path, &st) != 0)
        return FALSE;
    identity->device = st.st_dev;
    identity->inode = st.st_ino;
    identity->regular = S_ISREG(st.st_mode);
    identity->directory = S_ISDIR(st.st_mode);
    identity->readable = strcmp(name, kStandardInputName) == 0 || access(path, R_OK) == 0;
    return TRUE;
}

BOOL QueryWorkingDirectory(char* buffer, size_t size)
{
    return getcwd(buffer, size) ? TRUE : FALSE;
}

std::string ExpandHomeFolder(const std::string& name)
{
    if (name.empty() || name[0] != '~')
        return name;
    const size_t end = name.find('/');
    const std::string user = name.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    std::string home;
    if (const char* variable = getenv("HOME"); user.empty() && variable && *variable) {
        home = variable;
    } else {
        // getpwnam_r's buffer: the size the system suggests, else a page.
        long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::string buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096, '\0');
        struct passwd entry;
        struct passwd* found = nullptr;
        if (user.empty())
            getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        else
            getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (found && found->pw_dir && *found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty())
        return name;
    // "~/x" under a home of "/" is "/x", not "//x".
    if (home.size() > 1 && home.back() == '/')
        home.pop_back();
    std::string rest = end == std::string::npos ? std::string() : name.substr(end);
    if (home == "/" && !rest.empty())
        return rest;
    return home + rest;
}
