// The X11 client libraries of the window shell, looked up at run time so that the plug-in has no
// link-time dependency on them: where one is missing the plug-in still loads and processes audio,
// and only the editor's window cannot open. One table per library, of the entries the shell uses,
// each typed by the library's own header (decltype of its declaration, so no symbol is referenced
// at link time and every type is the published one). The libraries stay loaded for the life of
// the process once opened; a host that uses them already shares the same copies.
//
// Xlib.h defines macros (None, Bool, Status, True, False) that break other code, GoogleTest among
// it: include this header in the shell's own sources only.
#pragma once

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace veska::x11 {

// libxcb.so.1
#define VESKA_XCB_FUNCTIONS(X)                                                                     \
    X(xcb_connection_has_error)                                                                    \
    X(xcb_get_file_descriptor)                                                                     \
    X(xcb_flush)                                                                                   \
    X(xcb_generate_id)                                                                             \
    X(xcb_get_setup)                                                                               \
    X(xcb_setup_roots_iterator)                                                                    \
    X(xcb_screen_next)                                                                             \
    X(xcb_poll_for_event)                                                                          \
    X(xcb_poll_for_queued_event)                                                                   \
    X(xcb_request_check)                                                                           \
    X(xcb_get_geometry)                                                                            \
    X(xcb_get_geometry_reply)                                                                      \
    X(xcb_get_property)                                                                            \
    X(xcb_get_property_reply)                                                                      \
    X(xcb_get_property_value)                                                                      \
    X(xcb_get_property_value_length)                                                               \
    X(xcb_create_colormap_checked)                                                                 \
    X(xcb_free_colormap)                                                                           \
    X(xcb_create_window_checked)                                                                   \
    X(xcb_map_window_checked)                                                                      \
    X(xcb_destroy_window)                                                                          \
    X(xcb_configure_window)                                                                        \
    X(xcb_change_property)                                                                         \
    X(xcb_set_input_focus)

// libX11.so.6
#define VESKA_XLIB_FUNCTIONS(X)                                                                    \
    X(XOpenDisplay)                                                                                \
    X(XCloseDisplay)

// libX11-xcb.so.1
#define VESKA_XLIB_XCB_FUNCTIONS(X)                                                                \
    X(XGetXCBConnection)                                                                           \
    X(XSetEventQueueOwner)

// libxkbcommon.so.0
#define VESKA_XKB_FUNCTIONS(X)                                                                     \
    X(xkb_context_new)                                                                             \
    X(xkb_context_unref)                                                                           \
    X(xkb_context_set_log_fn)                                                                      \
    X(xkb_context_set_log_level)                                                                   \
    X(xkb_keymap_unref)                                                                            \
    X(xkb_state_unref)                                                                             \
    X(xkb_state_update_mask)                                                                       \
    X(xkb_state_key_get_one_sym)                                                                   \
    X(xkb_keysym_to_utf8)

// libxkbcommon-x11.so.0
#define VESKA_XKB_X11_FUNCTIONS(X)                                                                 \
    X(xkb_x11_setup_xkb_extension)                                                                 \
    X(xkb_x11_get_core_keyboard_device_id)                                                         \
    X(xkb_x11_keymap_new_from_device)                                                              \
    X(xkb_x11_state_new_from_device)

#define VESKA_X11_DECLARE(name) decltype(&::name) name = nullptr;

struct XcbApi {
    VESKA_XCB_FUNCTIONS(VESKA_X11_DECLARE)
};

struct XlibApi {
    VESKA_XLIB_FUNCTIONS(VESKA_X11_DECLARE)
};

struct XlibXcbApi {
    VESKA_XLIB_XCB_FUNCTIONS(VESKA_X11_DECLARE)
};

struct XkbApi {
    VESKA_XKB_FUNCTIONS(VESKA_X11_DECLARE)
};

struct XkbX11Api {
    VESKA_XKB_X11_FUNCTIONS(VESKA_X11_DECLARE)
};

#undef VESKA_X11_DECLARE

// The five tables together: the window shell needs every one of them (Xlib opens the display the
// GPU layer takes, xcb does the rest, xkbcommon-x11 reads the key map from the server).
struct ClientApi : XcbApi, XlibApi, XlibXcbApi, XkbApi, XkbX11Api {};

// The process's entries, loaded on first use; null when any of the five libraries or any entry is
// missing. Nothing is written to standard error either way. Any thread.
const ClientApi* client();

} // namespace veska::x11
