#pragma once
// Windows of another process on an X server: atoms and the top-level window the window manager
// lists for a process.
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

#include <xcb/xcb.h>

namespace plenkbench {

inline xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = XCB_ATOM_NONE;
    if (r)
        a = r->atom;
    std::free(r);
    return a;
}

// The top-level window of process pid that the window manager lists, of at least that width.
inline xcb_window_t WindowOf(xcb_connection_t* c, xcb_window_t root, pid_t pid, int minWidth)
{
    static const xcb_atom_t clientList = Atom(c, "_NET_CLIENT_LIST"), wmPid = Atom(c, "_NET_WM_PID");
    xcb_get_property_reply_t* list =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    xcb_window_t found = XCB_WINDOW_NONE;
    if (list) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
        const int n = xcb_get_property_value_length(list) / 4;
        for (int i = 0; i < n && found == XCB_WINDOW_NONE; ++i) {
            xcb_get_property_reply_t* p =
                xcb_get_property_reply(c, xcb_get_property(c, 0, windows[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (p && xcb_get_property_value_length(p) == 4 && *static_cast<const uint32_t*>(xcb_get_property_value(p)) == uint32_t(pid)) {
                xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, windows[i]), nullptr);
                if (g && g->width >= minWidth)
                    found = windows[i];
                std::free(g);
            }
            std::free(p);
        }
    }
    std::free(list);
    return found;
}

} // namespace plenkbench
