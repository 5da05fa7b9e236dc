// Whether the window system can reach a display, asked before Qt's
// application object exists: Qt's platform plugins end the process (abort)
// when the one they choose cannot connect, so the program asks first with
// the display's own means and can say why in one line.
#include "platform/window.h"
#include "platform/windows_private.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* Variable(const char* name)
{
    const char* value = getenv(name);
    return value && *value ? value : nullptr;
}

// The platforms Qt tries, in its order: those QT_QPA_PLATFORM names (";"
// between them, each perhaps with ":options"), else Wayland first in a
// Wayland session, then X11, then Wayland where only its display is set.
std::vector<std::string> Candidates(bool* named)
{
    std::vector<std::string> names;
    *named = Variable("QT_QPA_PLATFORM") != nullptr;
    if (*named) {
        std::string list = Variable("QT_QPA_PLATFORM");
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(';', start);
            if (end == std::string::npos)
                end = list.size();
            std::string name = list.substr(start, end - start);
            name = name.substr(0, name.find(':'));
            if (!name.empty())
                names.push_back(name);
            start = end + 1;
        }
        return names;
    }
    const char* session = Variable("XDG_SESSION_TYPE");
    if (session && strcmp(session, "wayland") == 0)
        names.emplace_back("wayland");
    names.emplace_back("xcb");
    if (names.size() == 1 && Variable("WAYLAND_DISPLAY"))
        names.emplace_back("wayland");
    return names;
}

// The connection that found the X server answering, and how to close it.
// It stays open until Qt has a connection of its own: an X server with no
// client left resets itself when the last one closes (Xvfb, a server
// started for one program), and that reset, its keyboard map compiled
// anew, would hold up Qt's connection by some tens of milliseconds.
void* gCheckConnection = nullptr;
void (*gCloseCheck)(void*) = nullptr;

// An X server at DISPLAY that accepts the connection, asked through
// libxcb as Qt's own plugin asks it, authorisation and all. libxcb is
// opened here only: a program on another platform never loads it.
bool XReachable()
{
    if (!Variable("DISPLAY"))
        return false;
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool reachable = false;
    if (connect && hasError && disconnect) {
        void* connection = connect(nullptr, nullptr);
        reachable = connection && hasError(connection) == 0;
        if (reachable && !gCheckConnection) {
            gCheckConnection = connection;
            gCloseCheck = disconnect;
        } else if (connection) {
            disconnect(connection);
        }
    }
    // Kept loaded: Qt's X11 plugin loads the same library next.
    return reachable;
}

// A Wayland compositor listening on its socket: WAYLAND_DISPLAY (or
// "wayland-0") in XDG_RUNTIME_DIR, or the absolute path it gives.
bool WaylandReachable()
{
    const char* display = Variable("WAYLAND_DISPLAY");
    const char* runtime = Variable("XDG_RUNTIME_DIR");
    std::string path = display ? display : "wayland-0";
    if (path[0] != '/') {
        if (!runtime)
            return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address {};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool reachable = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return reachable;
}

// Platforms without a display server of their own (offscreen, minimal,
// a frame buffer, VNC) are left to Qt.
bool Reachable(const std::string& platform)
{
    if (platform == "xcb")
        return XReachable();
    if (platform.rfind("wayland", 0) == 0)
        return WaylandReachable();
    return true;
}

} // namespace

BOOL WinDisplayAvailable(const char** reason)
{
    static std::string why;
    bool named;
    const std::vector<std::string> candidates = Candidates(&named);
    for (size_t i = 0; i < candidates.size(); i++) {
        if (!Reachable(candidates[i]))
            continue;
        // Qt would try the first one and end the process there; the one
        // that answers is named for it.
        if (i > 0 && !named)
            setenv("QT_QPA_PLATFORM", candidates[i].c_str(), 1);
        return TRUE;
    }
    if (!named && !Variable("DISPLAY") && !Variable("WAYLAND_DISPLAY")) {
        why = "no display to open the window on (DISPLAY is not set)";
    } else if (named) {
        why = std::string("can not reach the display of the platform ") + Variable("QT_QPA_PLATFORM")
            + " (QT_QPA_PLATFORM)";
    } else if (Variable("DISPLAY")) {
        why = std::string("can not open the display ") + Variable("DISPLAY") + " (DISPLAY)";
    } else {
        why = std::string("can not reach the Wayland display ") + Variable("WAYLAND_DISPLAY") + " (WAYLAND_DISPLAY)";
    }
    *reason = why.c_str();
    return FALSE;
}

void CloseDisplayCheck()
{
    if (gCheckConnection)
        gCloseCheck(gCheckConnection);
    gCheckConnection = nullptr;
}
