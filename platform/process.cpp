#include "platform/process.h"

#include "platform/drives.h"

#include <climits>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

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
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void IgnoreWriteSignals()
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

BOOL IsTerminal(StdStream stream)
{
    return isatty(static_cast<int>(stream)) ? TRUE : FALSE;
}

BOOL QueryFileIdentity(const char* name, FileIdentity* identity)
{
    char path[PATH_MAX];
    struct stat st;
    if (ResolveHostPath(name, path, sizeof path) != 0 || stat(path, &st) != 0)
        return FALSE;
    identity->device = st.st_dev;
    identity->inode = st.st_ino;
    identity->regular = S_ISREG(st.st_mode);
    return TRUE;
}

BOOL QueryWorkingDirectory(char* buffer, size_t size)
{
    return getcwd(buffer, size) ? TRUE : FALSE;
}
