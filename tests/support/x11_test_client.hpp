// The tests' own X11 client, playing the host: a parent window, the tree below it, geometry,
// pixels read back from a window, the root's X resources, the windows made under a parent, and
// the errors its connection got.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pixel_difference.hpp"

namespace veska::test {

struct WindowPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // top row first, alpha 255
};

// How far a window's pixels lie from a picture of width x height (difference above); a picture
// of another size differs by 255 everywhere.
inline PixelDifference difference(const WindowPixels& window, std::uint32_t width,
                                  std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
    if (window.width != width || window.height != height) {
        return {255, SIZE_MAX};
    }
    return difference(window.rgba, rgba);
}

class X11TestClient {
public:
    X11TestClient() : conn_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(conn_) == 0) {
            screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        }
    }
    ~X11TestClient() { xcb_disconnect(conn_); }
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    bool ok() const { return screen_ != nullptr; }
    xcb_connection_t* connection() const { return conn_; }

    // A mapped top-level window at (0, 0), as a host's editor frame.
    xcb_window_t create_parent(std::uint16_t width, std::uint16_t height) {
        const xcb_window_t w = xcb_generate_id(conn_);
        const std::uint32_t values[] = {screen_->black_pixel};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL,
                          values);
        xcb_map_window(conn_, w);
        sync();
        return w;
    }
    void resize(xcb_window_t w, std::uint32_t width, std::uint32_t height) {
        const std::uint32_t values[] = {width, height};
        xcb_configure_window(conn_, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        sync();
    }
    void destroy(xcb_window_t w) {
        xcb_destroy_window(conn_, w);
        sync();
    }

    std::vector<xcb_window_t> children(xcb_window_t w) {
        std::vector<xcb_window_t> out;
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), nullptr);
        if (r != nullptr) {
            const xcb_window_t* c = xcb_query_tree_children(r);
            out.assign(c, c + xcb_query_tree_children_length(r));
            std::free(r);
        }
        return out;
    }

    struct Size {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool operator==(const Size&) const = default;
    };
    std::optional<Size> size(xcb_window_t w) {
        xcb_get_geometry_reply_t* r =
            xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr);
        if (r == nullptr) {
            return std::nullopt;
        }
        const Size s{r->width, r->height};
        std::free(r);
        return s;
    }

    // The window's pixels (a 24-bit TrueColor window on a little-endian server: B, G, R, pad).
    std::optional<WindowPixels> pixels(xcb_window_t w) {
        const std::optional<Size> s = size(w);
        if (!s) {
            return std::nullopt;
        }
        xcb_get_image_reply_t* r =
            xcb_get_image_reply(conn_,
                                xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0,
                                              static_cast<std::uint16_t>(s->width),
                                              static_cast<std::uint16_t>(s->height), ~0U),
                                nullptr);
        if (r == nullptr) {
            return std::nullopt;
        }
        WindowPixels out{s->width, s->height, {}};
        const std::uint8_t* data = xcb_get_image_data(r);
        const std::size_t count = std::size_t{s->width} * s->height;
        if (static_cast<std::size_t>(xcb_get_image_data_length(r)) >= count * 4) {
            out.rgba.resize(count * 4);
            for (std::size_t i = 0; i < count; ++i) {
                out.rgba[i * 4 + 0] = data[i * 4 + 2];
                out.rgba[i * 4 + 1] = data[i * 4 + 1];
                out.rgba[i * 4 + 2] = data[i * 4 + 0];
                out.rgba[i * 4 + 3] = 255;
            }
        }
        std::free(r);
        return out;
    }

    // Replaces the X resources of the root window (where Xft.dpi lives).
    void set_resources(const std::string& text) {
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, screen_->root, XCB_ATOM_RESOURCE_MANAGER,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(text.size()),
                            text.data());
        sync();
    }

    // From now on, counts the windows any client makes as children of w (children_created),
    // however briefly they live.
    void watch_children(xcb_window_t w) {
        const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_change_window_attributes(conn_, w, XCB_CW_EVENT_MASK, mask);
        sync();
    }
    // The number of children made under watched windows until now (everything the server did
    // before this call).
    int children_created() {
        sync();
        read_events();
        return created_;
    }

    // The number of X errors this connection has received so far.
    int errors() {
        read_events();
        return errors_;
    }

private:
    void read_events() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
            if (e->response_type == 0) {
                ++errors_;
            }
            if ((e->response_type & 0x7F) == XCB_CREATE_NOTIFY) {
                ++created_;
            }
            std::free(e);
        }
    }

    void sync() {
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    }

    xcb_connection_t* conn_;
    const xcb_screen_t* screen_ = nullptr;
    int errors_ = 0;
    int created_ = 0;
};

} // namespace veska::test
