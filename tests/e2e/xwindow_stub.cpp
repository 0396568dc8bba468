// A stand-in for the word processor: top-level windows named "quorvex-stub" that say
// whose they are (_NET_WM_PID), kept for a few seconds. Like LibreOffice while it
// loads a document, it maps its window once more a little later, which restores a
// minimised window.
//
//   xwindow_stub --serve FIFO   one window, then one more for each line read from
//                               FIFO: the instance that later starts hand over to
//   xwindow_stub --hand-over FIFO   writes a line to FIFO and ends, as a second start
//                                   of LibreOffice hands its document to the first
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void OpenWindow(xcb_connection_t* c, const char* name) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 640, 480, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(std::strlen(name)), name);
    const char* atom = "_NET_WM_PID";
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(atom)), atom), nullptr);
    uint32_t pid = uint32_t(getpid());
    if (r)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, r->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::free(r);
    xcb_map_window(c, w);
    xcb_flush(c);
    usleep(1500 * 1000);
    xcb_map_window(c, w);
    xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hand-over") == 0) {
        int fd = open(argv[2], O_WRONLY);
        if (fd < 0 || write(fd, "open\n", 5) != 5) return 1;
        close(fd);
        usleep(300 * 1000);
        return 0;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    OpenWindow(c, "quorvex-stub");
    // Read-write, so that the FIFO never reads as ended between writers.
    int fifo = argc == 3 && std::strcmp(argv[1], "--serve") == 0 ? open(argv[2], O_RDWR) : -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fifo, POLLIN, 0};
        if (fifo < 0 || poll(&p, 1, 200) <= 0) {
            if (fifo < 0) usleep(200 * 1000);
            continue;
        }
        char buf[64];
        // LibreOffice takes a second or so to load a document handed over.
        if (read(fifo, buf, sizeof buf) > 0) {
            usleep(1000 * 1000);
            OpenWindow(c, "quorvex-stub-2");
        }
    }
    xcb_disconnect(c);
    return 0;
}
