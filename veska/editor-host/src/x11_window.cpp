// The X11 window shell: one child window, one connection and one thread per editor window.
//
// The connection is opened through Xlib (the GPU layer's EGL needs an Xlib display) and handed to
// xcb at once (XCBOwnsEventQueue): every request and every event goes through xcb, so X errors
// come back on this connection as replies or events and never reach Xlib's error handler, which
// would end the host. The X11 client libraries are reached through the tables of x11_api.hpp,
// opened at the first window: without them no window opens.
//
// The thread waits on the connection and on an eventfd (the close request) between frames, and
// calls the handler's on_frame every 15 ms. Each handler call runs under a catch.
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <future>
#include <string>
#include <thread>

#include "veska/core/log.hpp"
#include "veska/editor_host/window_shell.hpp"
#include "veska/gui/editor_scale.hpp"
#include "x11_api.hpp"
#include "x11_input.hpp"

namespace veska {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds FRAME_INTERVAL{15};

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T> using XcbPtr = std::unique_ptr<T, FreeDeleter>;

void log_window_warning(std::string_view what, std::string_view detail) noexcept {
    if (!log_enabled(LogLevel::Warn)) {
        return;
    }
    try {
        std::string line(what);
        line += ": ";
        line += detail;
        log(LogLevel::Warn, WINDOW_LOG_TARGET, line);
    } catch (...) {
    }
}

// Runs one handler call; a failure is logged and dropped (it must not end the window thread).
template <typename F> void guarded(std::string_view what, F&& call) noexcept {
    try {
        call();
    } catch (const std::exception& e) {
        log_window_warning(what, e.what());
    } catch (...) {
        log_window_warning(what, "unknown failure");
    }
}

// xkbcommon's own messages would go to standard error, which is the host's: they go to the
// logging facade instead.
void xkb_log(xkb_context*, xkb_log_level, const char* format, va_list args) {
    if (!log_enabled(LogLevel::Warn)) {
        return;
    }
    char text[256];
    if (std::vsnprintf(text, sizeof text, format, args) >= 0) {
        log_window_warning("xkbcommon", text);
    }
}

// The key map of the core keyboard, through xkbcommon.
class Keyboard {
public:
    explicit Keyboard(const x11::ClientApi& x) : x_(x) {}
    ~Keyboard() { release(); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    void load(xcb_connection_t* conn) {
        release();
        if (x_.xkb_x11_setup_xkb_extension(
                conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) != 1) {
            return;
        }
        const std::int32_t device = x_.xkb_x11_get_core_keyboard_device_id(conn);
        if (device < 0) {
            return;
        }
        // The key map comes from the server: no include files, no names from the environment.
        context_ = x_.xkb_context_new(static_cast<xkb_context_flags>(
            XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
        if (context_ == nullptr) {
            return;
        }
        x_.xkb_context_set_log_fn(context_, xkb_log);
        x_.xkb_context_set_log_level(context_, XKB_LOG_LEVEL_WARNING);
        keymap_ =
            x_.xkb_x11_keymap_new_from_device(context_, conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap_ != nullptr) {
            state_ = x_.xkb_x11_state_new_from_device(keymap_, conn, device);
        }
    }

    // The key of a keycode under the event's modifier and group state; none without a key map.
    std::optional<WindowKey> key(std::uint8_t keycode, std::uint16_t x11_state) {
        if (state_ == nullptr) {
            return std::nullopt;
        }
        // The core state carries the effective modifiers and the group (bits 13 and 14).
        x_.xkb_state_update_mask(state_, x11_state & 0xFFU, 0, 0, 0, 0, (x11_state >> 13) & 3U);
        return x11::window_key(x_.xkb_state_key_get_one_sym(state_, keycode));
    }

private:
    void release() {
        x_.xkb_state_unref(state_);
        x_.xkb_keymap_unref(keymap_);
        x_.xkb_context_unref(context_);
        state_ = nullptr;
        keymap_ = nullptr;
        context_ = nullptr;
    }
    const x11::ClientApi& x_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

class X11Window final : public WindowShell {
public:
    explicit X11Window(const x11::ClientApi& x) : x_(x), keyboard_(x) {}
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // Opens the connection and makes and maps the child; false leaves nothing behind.
    bool create(std::uint64_t parent, const WindowOptions& options);
    // Builds the handler and runs the frame loop until stop is set (wake_fd is written then).
    void run(const WindowBuilder& build, const std::atomic<bool>& stop, int wake_fd);

    void resize(EditorSize logical) override;
    double scale() const override { return scale_; }
    void request_scale(double scale) override;

private:
    // Whether a checked request succeeded (its error, if any, is dropped).
    bool request_ok(xcb_void_cookie_t cookie) const;
    double system_scale() const;
    NativeWindow native() const;
    xcb_generic_event_t* next_event();
    void drain_events();
    void dispatch(const xcb_generic_event_t& event);
    void pointer_at(std::int16_t x, std::int16_t y, std::uint16_t state);
    void on_key(const xcb_key_press_event_t& event, bool down);
    void deliver(const WindowEvent& event);
    void deliver_raised();
    void configure(EditorSize physical);

    const x11::ClientApi& x_;
    Display* display_ = nullptr;
    xcb_connection_t* conn_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    int screen_number_ = 0;
    xcb_window_t window_ = 0;
    xcb_colormap_t colormap_ = 0;
    double scale_ = 1.0;
    double logical_width_ = 1.0;
    double logical_height_ = 1.0;
    // The physical size last reported to the handler.
    EditorSize physical_;
    // The child was destroyed (with its parent) or the connection broke: no more handler calls.
    bool gone_ = false;
    std::unique_ptr<WindowHandler> handler_;
    // Events the shell itself raises while the handler runs; delivered after it returns.
    std::deque<WindowEvent> raised_;
    XcbPtr<xcb_generic_event_t> held_;
    std::optional<Vec2> pointer_;
    Keyboard keyboard_;
    std::bitset<256> keys_down_;
};

X11Window::~X11Window() {
    handler_.reset();
    if (conn_ != nullptr) {
        if (window_ != 0 && !gone_) {
            x_.xcb_destroy_window(conn_, window_);
        }
        if (colormap_ != 0) {
            x_.xcb_free_colormap(conn_, colormap_);
        }
        x_.xcb_flush(conn_);
    }
    held_.reset();
    // A broken connection is left unclosed: XCloseDisplay would sync with the server, and Xlib's
    // fatal I/O error handler, which ends the process, would answer the failure.
    if (display_ != nullptr && (conn_ == nullptr || x_.xcb_connection_has_error(conn_) == 0)) {
        x_.XCloseDisplay(display_);
    }
}

bool X11Window::request_ok(xcb_void_cookie_t cookie) const {
    XcbPtr<xcb_generic_error_t> error(x_.xcb_request_check(conn_, cookie));
    return !error;
}

double X11Window::system_scale() const {
    // The resources live on the first screen's root window.
    const xcb_screen_t* first = x_.xcb_setup_roots_iterator(x_.xcb_get_setup(conn_)).data;
    if (first == nullptr) {
        return 1.0;
    }
    constexpr std::uint32_t MAX_WORDS = 1U << 16;
    XcbPtr<xcb_get_property_reply_t> reply(x_.xcb_get_property_reply(
        conn_,
        x_.xcb_get_property(conn_, 0, first->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0,
                            MAX_WORDS),
        nullptr));
    if (!reply || reply->format != 8) {
        return 1.0;
    }
    const auto* text = static_cast<const char*>(x_.xcb_get_property_value(reply.get()));
    const auto length = static_cast<std::size_t>(x_.xcb_get_property_value_length(reply.get()));
    return x11::xft_scale(std::string_view(text, length)).value_or(1.0);
}

bool X11Window::create(std::uint64_t parent, const WindowOptions& options) {
    if (parent == 0 || parent > UINT32_MAX) {
        return false;
    }
    display_ = x_.XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        return false;
    }
    conn_ = x_.XGetXCBConnection(display_);
    x_.XSetEventQueueOwner(display_, XCBOwnsEventQueue);
    if (conn_ == nullptr || x_.xcb_connection_has_error(conn_) != 0) {
        return false;
    }
    const auto parent_id = static_cast<xcb_window_t>(parent);
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_get_geometry_reply_t> geometry(
        x_.xcb_get_geometry_reply(conn_, x_.xcb_get_geometry(conn_, parent_id), &error));
    std::free(error);
    if (!geometry) {
        return false;
    }
    int number = 0;
    for (auto it = x_.xcb_setup_roots_iterator(x_.xcb_get_setup(conn_)); it.rem > 0;
         x_.xcb_screen_next(&it), ++number) {
        if (it.data->root == geometry->root) {
            screen_ = it.data;
            screen_number_ = number;
        }
    }
    if (screen_ == nullptr) {
        return false;
    }

    scale_ = options.scale.follow_system ? system_scale() : options.scale.exact;
    if (!valid_scale(scale_)) {
        scale_ = 1.0;
    }
    logical_width_ = std::fmax(options.logical_width, 1.0);
    logical_height_ = std::fmax(options.logical_height, 1.0);
    physical_ = x11::window_size(logical_width_, logical_height_, scale_);

    // The screen's own visual and depth with a colormap of our own, whatever the parent's visual:
    // the GPU layer finds a config for it, and a child of another depth is legal this way.
    colormap_ = x_.xcb_generate_id(conn_);
    if (!request_ok(x_.xcb_create_colormap_checked(conn_, XCB_COLORMAP_ALLOC_NONE, colormap_,
                                                   screen_->root, screen_->root_visual))) {
        colormap_ = 0;
        return false;
    }
    const std::uint32_t event_mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                     XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                                     XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_KEY_PRESS |
                                     XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW |
                                     XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE;
    // In the order of their mask bits. No background: the server does not clear the window
    // before we paint it, so it never flashes.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, event_mask, colormap_};
    window_ = x_.xcb_generate_id(conn_);
    if (!request_ok(x_.xcb_create_window_checked(
            conn_, screen_->root_depth, window_, parent_id, 0, 0,
            static_cast<std::uint16_t>(physical_.width),
            static_cast<std::uint16_t>(physical_.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            screen_->root_visual,
            XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
            values))) {
        window_ = 0;
        return false;
    }
    x_.xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                           8, static_cast<std::uint32_t>(options.title.size()),
                           options.title.data());
    if (!request_ok(x_.xcb_map_window_checked(conn_, window_))) {
        return false;
    }
    keyboard_.load(conn_);
    x_.xcb_flush(conn_);
    return true;
}

NativeWindow X11Window::native() const {
    NativeWindow n;
    n.xlib_display = display_;
    n.xcb_connection = conn_;
    n.screen = screen_number_;
    n.window = window_;
    n.visual_id = screen_->root_visual;
    return n;
}

void X11Window::configure(EditorSize physical) {
    if (gone_) {
        return;
    }
    const std::uint32_t values[] = {physical.width, physical.height};
    x_.xcb_configure_window(conn_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                            values);
}

void X11Window::resize(EditorSize logical) {
    logical_width_ = std::max<double>(logical.width, 1.0);
    logical_height_ = std::max<double>(logical.height, 1.0);
    configure(x11::window_size(logical_width_, logical_height_, scale_));
}

void X11Window::request_scale(double scale) {
    if (!valid_scale(scale)) {
        return;
    }
    scale_ = scale;
    const EditorSize physical = x11::window_size(logical_width_, logical_height_, scale_);
    if (physical != physical_) {
        configure(physical);
        physical_ = physical;
    }
    raised_.push_back(
        ResizedEvent{logical_width_, logical_height_, physical_, scale_, 1.0 / scale_});
}

void X11Window::deliver(const WindowEvent& event) {
    raised_.push_back(event);
    deliver_raised();
}

void X11Window::deliver_raised() {
    while (!raised_.empty()) {
        const WindowEvent next = std::move(raised_.front());
        raised_.pop_front();
        if (!gone_ && handler_) {
            guarded("window event failed", [&] { handler_->on_event(*this, next); });
        }
    }
}

void X11Window::pointer_at(std::int16_t x, std::int16_t y, std::uint16_t state) {
    const Vec2 position{static_cast<float>(x / scale_), static_cast<float>(y / scale_)};
    if (pointer_ && pointer_->x == position.x && pointer_->y == position.y) {
        return;
    }
    pointer_ = position;
    deliver(CursorMovedEvent{position, x11::modifier_bits(state)});
}

void X11Window::on_key(const xcb_key_press_event_t& event, bool down) {
    std::optional<WindowKey> key = keyboard_.key(event.detail, event.state);
    const bool repeat = down && keys_down_.test(event.detail);
    keys_down_.set(event.detail, down);
    if (key) {
        deliver(KeyboardEvent{std::move(*key), down, repeat, x11::modifier_bits(event.state)});
    }
}

xcb_generic_event_t* X11Window::next_event() {
    if (held_) {
        return held_.release();
    }
    return x_.xcb_poll_for_event(conn_);
}

void X11Window::drain_events() {
    while (true) {
        XcbPtr<xcb_generic_event_t> event(next_event());
        if (!event) {
            return;
        }
        const std::uint8_t type = event->response_type & 0x7FU;
        if (type == XCB_KEY_RELEASE) {
            // The server repeats a held key as a release and a press with the same time: drop
            // such a release, so the press arrives as a repeat of a key still down.
            held_.reset(x_.xcb_poll_for_event(conn_));
            if (held_ && (held_->response_type & 0x7FU) == XCB_KEY_PRESS) {
                const auto& release = reinterpret_cast<const xcb_key_release_event_t&>(*event);
                const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(*held_);
                if (press.detail == release.detail && press.time == release.time) {
                    continue;
                }
            }
        }
        dispatch(*event);
    }
}

void X11Window::dispatch(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7FU) {
    case 0:
        // An error of an unchecked request (a window already gone, for one): nothing to do.
        return;
    case XCB_EXPOSE: {
        const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
        if (e.count == 0) {
            deliver(DamagedEvent{});
        }
        return;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        const EditorSize physical{std::max<std::uint32_t>(e.width, 1),
                                  std::max<std::uint32_t>(e.height, 1)};
        if (e.window != window_ || physical == physical_) {
            return;
        }
        physical_ = physical;
        deliver(ResizedEvent{physical.width / scale_, physical.height / scale_, physical, scale_,
                             1.0 / scale_});
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        if (e.window == window_) {
            // Destroyed with the host's parent window: nothing more is painted or handled until
            // close.
            gone_ = true;
        }
        return;
    }
    case XCB_MOTION_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
        pointer_at(e.event_x, e.event_y, e.state);
        return;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(event);
        const bool press = (event.response_type & 0x7FU) == XCB_BUTTON_PRESS;
        pointer_at(e.event_x, e.event_y, e.state);
        const std::uint32_t modifiers = x11::modifier_bits(e.state);
        const x11::ButtonInput input = x11::button_input(e.detail);
        if (input.wheel_lines) {
            if (press) {
                deliver(WheelEvent{*input.wheel_lines, true, modifiers});
            }
            return;
        }
        if (press) {
            // Keys reach an embedded window only while it has the keyboard focus.
            x_.xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, window_, e.time);
            deliver(ButtonPressedEvent{*input.button, modifiers});
        } else {
            deliver(ButtonReleasedEvent{*input.button, modifiers});
        }
        return;
    }
    case XCB_ENTER_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
        deliver(CursorEnteredEvent{});
        pointer_at(e.event_x, e.event_y, e.state);
        return;
    }
    case XCB_LEAVE_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_leave_notify_event_t&>(event);
        // While a button is held the window keeps the pointer (a drag goes on outside it); it
        // leaves when the grab ends.
        if (e.mode == XCB_NOTIFY_MODE_NORMAL && x11::any_button_held(e.state)) {
            return;
        }
        pointer_.reset();
        deliver(CursorLeftEvent{});
        return;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        on_key(reinterpret_cast<const xcb_key_press_event_t&>(event),
               (event.response_type & 0x7FU) == XCB_KEY_PRESS);
        return;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        const auto& e = reinterpret_cast<const xcb_focus_in_event_t&>(event);
        if (e.mode == XCB_NOTIFY_MODE_GRAB || e.mode == XCB_NOTIFY_MODE_UNGRAB ||
            e.detail == XCB_NOTIFY_DETAIL_POINTER) {
            return;
        }
        if ((event.response_type & 0x7FU) == XCB_FOCUS_IN) {
            deliver(FocusedEvent{});
        } else {
            keys_down_.reset();
            deliver(UnfocusedEvent{});
        }
        return;
    }
    case XCB_MAPPING_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
        if (e.request == XCB_MAPPING_KEYBOARD) {
            keyboard_.load(conn_);
        }
        return;
    }
    default:
        return;
    }
}

void X11Window::run(const WindowBuilder& build, const std::atomic<bool>& stop, int wake_fd) {
    guarded("window build failed", [&] { handler_ = build(*this, native()); });
    if (!handler_) {
        return;
    }
    const int x_fd = x_.xcb_get_file_descriptor(conn_);
    auto next_frame = Clock::now() + FRAME_INTERVAL;
    while (!stop.load(std::memory_order_acquire)) {
        drain_events();
        const bool broken = x_.xcb_connection_has_error(conn_) != 0;
        if (broken) {
            gone_ = true;
        }
        const auto now = Clock::now();
        if (now >= next_frame) {
            if (!gone_) {
                guarded("window frame failed", [&] { handler_->on_frame(*this); });
                // The resize that a scale request of the frame raised.
                deliver_raised();
            }
            next_frame = now + FRAME_INTERVAL;
        }
        if (!broken) {
            x_.xcb_flush(conn_);
        }
        // Events read while the frame talked to the server are already queued: handle them
        // before sleeping.
        if (!broken && !held_) {
            held_.reset(x_.xcb_poll_for_queued_event(conn_));
        }
        if (held_) {
            continue;
        }
        int timeout_ms = -1;
        if (!gone_) {
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(next_frame - Clock::now());
            timeout_ms = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 1000));
        }
        pollfd fds[2] = {{wake_fd, POLLIN, 0}, {broken ? -1 : x_fd, POLLIN, 0}};
        ::poll(fds, 2, timeout_ms);
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_fd, &count, sizeof count);
        }
    }
    if (!gone_) {
        guarded("window close failed", [&] { handler_->on_event(*this, WillCloseEvent{}); });
    }
    guarded("window teardown failed", [&] { handler_.reset(); });
}

class X11WindowHandle final : public WindowHandle {
public:
    explicit X11WindowHandle(const x11::ClientApi& x) : x_(x) {}
    ~X11WindowHandle() override { close(); }
    X11WindowHandle(const X11WindowHandle&) = delete;
    X11WindowHandle& operator=(const X11WindowHandle&) = delete;

    bool start(std::uint64_t parent, const WindowOptions& options, WindowBuilder build);
    void close() override;

private:
    const x11::ClientApi& x_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int wake_fd_ = -1;
};

bool X11WindowHandle::start(std::uint64_t parent, const WindowOptions& options,
                            WindowBuilder build) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        return false;
    }
    std::promise<bool> created;
    std::future<bool> made = created.get_future();
    thread_ = std::thread([this, parent, options, build = std::move(build),
                           created = std::move(created)]() mutable noexcept {
        pthread_setname_np(pthread_self(), "veska-window");
        bool answered = false;
        try {
            X11Window window(x_);
            const bool ok = window.create(parent, options);
            created.set_value(ok);
            answered = true;
            if (ok) {
                window.run(build, stop_, wake_fd_);
            }
        } catch (const std::exception& e) {
            log_window_warning("window thread failed", e.what());
        } catch (...) {
            log_window_warning("window thread failed", "unknown failure");
        }
        if (!answered) {
            try {
                created.set_value(false);
            } catch (...) {
            }
        }
    });
    return made.get();
}

void X11WindowHandle::close() {
    if (thread_.joinable()) {
        stop_.store(true, std::memory_order_release);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
        thread_.join();
    }
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
        wake_fd_ = -1;
    }
}

} // namespace

std::unique_ptr<WindowHandle> open_child_window(std::uint64_t parent, const WindowOptions& options,
                                                WindowBuilder build) {
    // The client libraries are opened here, once per process; without them there is no window.
    const x11::ClientApi* x = x11::client();
    if (x == nullptr) {
        return nullptr;
    }
    auto handle = std::make_unique<X11WindowHandle>(*x);
    if (!handle->start(parent, options, std::move(build))) {
        return nullptr; // the destructor joins the thread, which has ended
    }
    return handle;
}

} // namespace veska
