// A stand-in for the word processor: one top-level window named "quorvex-stub" that
// says whose it is (_NET_WM_PID), kept for a few seconds. Like LibreOffice while it
// loads a document, it maps its window once more a little later, which restores a
// minimised window.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 640, 480, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const std::string name = "quorvex-stub";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(name.size()), name.data());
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
    sleep(10);
    xcb_disconnect(c);
    return 0;
}
