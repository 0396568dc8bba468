// Keeping a started program's windows minimised and not activated on X11.
//
// Some programs ignore their own "start minimised" option (LibreOffice 7.4 maps the
// document window maximised and takes the focus). So for a while after the start, a
// thread of its own, on a connection of its own, looks for top-level windows that
// belong to the started process or to one of its descendants (by _NET_WM_PID),
// asks the window manager to iconify each (WM_CHANGE_STATE, IconicState) and gives
// the focus back to the window that had it (_NET_ACTIVE_WINDOW). Nothing of the
// caller's waits for it, and it ends by itself.
#include "platform/launch/Iconify.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long a start is watched, and how long each of its windows is kept minimised.
constexpr auto kWatchFor = std::chrono::seconds(20);
constexpr auto kKeepMinimized = std::chrono::seconds(5);
constexpr auto kPollEvery = std::chrono::milliseconds(100);

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The 32-bit items of a property (windows, cardinals).
std::vector<uint32_t> Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop,
                               xcb_atom_t type) {
    std::vector<uint32_t> items;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 4096), nullptr);
    if (r && r->format == 32) {
        auto* v = static_cast<uint32_t*>(xcb_get_property_value(r));
        items.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return items;
}

// The parent of a process, 0 when it is gone.
pid_t ParentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    // The command name is in parentheses and may hold blanks: the state and the
    // parent follow the last ')'.
    size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) return 0;
    return state == 'Z' ? 0 : pid_t(ppid);
}

// The folder of the executable that a process runs, "" when it cannot be told.
std::string ExeFolderOf(pid_t pid) {
    char buf[4096];
    ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf) return std::string();
    std::string exe(buf, size_t(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

// Adds to tree every living process whose parent is in it, and the folders of their
// executables to exes; gives whether any of them still lives. A descendant is remembered once seen,
// so it still counts after its parent has gone and it was handed to init.
bool GrowTree(std::set<pid_t>& tree, std::set<std::string>& exes) {
    bool alive = false;
    for (pid_t p : tree) {
        if (ParentOf(p) == 0) continue;
        alive = true;
        if (std::string exe = ExeFolderOf(p); !exe.empty()) exes.insert(exe);
    }
    DIR* proc = ::opendir("/proc");
    if (!proc) return alive;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*end || pid <= 0 || tree.count(pid_t(pid))) continue;
        pid_t parent = ParentOf(pid_t(pid));
        if (parent && tree.count(parent)) {
            tree.insert(pid_t(pid));
            alive = true;
        }
    }
    ::closedir(proc);
    return alive;
}

void SendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, xcb_atom_t type,
                uint32_t d0, uint32_t d1) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

void Watch(pid_t pid, std::string programFolder) {
    int screenNo = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_atom_t clientList = Atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t clientStacking = Atom(c, "_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t activeWindow = Atom(c, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t wmPid = Atom(c, "_NET_WM_PID");
    const xcb_atom_t wmState = Atom(c, "WM_STATE");
    const xcb_atom_t changeState = Atom(c, "WM_CHANGE_STATE");
    constexpr uint32_t kIconicState = 3;

    // Where the focus goes back to: the window that held it, unless the program was
    // quicker and took it already; then our own topmost window.
    auto ownerOf = [&](uint32_t w) {
        std::vector<uint32_t> p = Property(c, w, wmPid, XCB_ATOM_CARDINAL);
        return p.empty() ? pid_t(0) : pid_t(p[0]);
    };
    std::vector<uint32_t> active = Property(c, root, activeWindow, XCB_ATOM_WINDOW);
    uint32_t focus = active.empty() ? 0 : active[0];
    std::set<pid_t> tree{pid};
    std::set<std::string> exes;
    if (!programFolder.empty()) exes.insert(programFolder);
    GrowTree(tree, exes);
    if (!focus || tree.count(ownerOf(focus))) {
        focus = 0;
        for (uint32_t w : Property(c, root, clientStacking, XCB_ATOM_WINDOW))
            if (ownerOf(w) == ::getpid()) focus = w;
    }
    // Windows are told apart by their process, not by when they came: the program may
    // have mapped its first window before this watch began. A program that hands the
    // document to an instance already running (LibreOffice does) has the window opened
    // by that instance: a window that is new since the start and whose process runs an
    // executable from the folder of a started one is taken as well (LibreOffice's
    // starter and its main program lie side by side).
    std::set<uint32_t> seen;
    const std::vector<uint32_t> before = Property(c, root, clientList, XCB_ATOM_WINDOW);
    const std::set<uint32_t> old(before.begin(), before.end());
    // The started program's windows, each kept minimised until its time is up: a
    // program that restores its window while it loads is minimised again.
    std::map<uint32_t, Clock::time_point> mine;

    const auto end = Clock::now() + kWatchFor;
    while (Clock::now() < end) {
        bool alive = GrowTree(tree, exes);
        const auto now = Clock::now();
        for (uint32_t w : Property(c, root, clientList, XCB_ATOM_WINDOW)) {
            if (seen.count(w)) continue;
            pid_t owner = ownerOf(w);
            if (!owner) continue;  // not told yet: look again next time
            seen.insert(w);
            const bool handedOver =
                !old.count(w) && owner != ::getpid() && exes.count(ExeFolderOf(owner));
            if (tree.count(owner) || handedOver) mine[w] = now + kKeepMinimized;
        }
        bool watching = false;
        for (const auto& [w, until] : mine) {
            if (now >= until) continue;
            watching = true;
            std::vector<uint32_t> state = Property(c, w, wmState, wmState);
            if (!state.empty() && state[0] == kIconicState) continue;
            SendToRoot(c, root, w, changeState, kIconicState, 0);
            // Source 2: a request on the user's behalf, which window managers honour.
            if (focus) SendToRoot(c, root, focus, activeWindow, 2, XCB_CURRENT_TIME);
            xcb_flush(c);
        }
        // A process tree that is gone opens no more windows of its own; a window that
        // it handed over may still come, until one did.
        if (!alive && !watching && !mine.empty()) break;
        std::this_thread::sleep_for(kPollEvery);
    }
    xcb_disconnect(c);
}

}  // namespace

void KeepMinimizedAndInactive(pid_t pid, const std::string& program) {
    const char* display = std::getenv("DISPLAY");
    if (pid <= 0 || !display || !*display) return;
    // The program is often a link to a starter beside the real program.
    std::string folder;
    if (char* real = ::realpath(program.c_str(), nullptr)) {
        folder = real;
        std::free(real);
        folder.erase(folder.rfind('/') + 1);
    }
    std::thread(Watch, pid, std::move(folder)).detach();
}
