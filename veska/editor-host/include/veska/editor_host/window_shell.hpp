// The window shell: a child window inside a host's X11 window, with a thread of its own that calls
// the window's handler for every frame and every event. The editor window (editor_window.hpp) is
// written against the small interfaces here, so that it can be driven by a fake shell in tests and
// by the X11 shell (open_child_window) in a host.
//
// The X11 shell talks to the server over a connection of its own, opened through Xlib and handed
// to xcb (XCBOwnsEventQueue); every request whose failure matters is checked, and X errors arrive
// on that connection only. It never calls XInitThreads or XSetErrorHandler (both process-wide, the
// host's) and never lets Xlib's default error handler see an error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "veska/core/editor.hpp"
#include "veska/editor_host/gpu_renderer.hpp"
#include "veska/editor_host/gui_types.hpp"

namespace veska {

// Modifier bits of window events.
inline constexpr std::uint32_t MODIFIER_ALT = 1U << 0;
inline constexpr std::uint32_t MODIFIER_CAPS_LOCK = 1U << 2;
inline constexpr std::uint32_t MODIFIER_CONTROL = 1U << 3;
inline constexpr std::uint32_t MODIFIER_META = 1U << 6;
inline constexpr std::uint32_t MODIFIER_NUM_LOCK = 1U << 7;
inline constexpr std::uint32_t MODIFIER_SHIFT = 1U << 9;

// A key as the window reports it: a named key, or the characters it types (UTF-8).
enum class NamedKey : std::uint8_t {
    Character, // text holds the characters
    Enter,
    Tab,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    End,
    Home,
    PageDown,
    PageUp,
    Backspace,
    Delete,
    Escape,
    Other // a key with neither a name above nor characters
};

struct WindowKey {
    NamedKey name = NamedKey::Other;
    std::string text;
};

enum class MouseButton : std::uint8_t { Left, Middle, Right, Back, Forward, Other };

// Positions are logical pixels of the window (physical / the window's scale).
struct CursorMovedEvent {
    Vec2 position;
    std::uint32_t modifiers = 0;
};
struct ButtonPressedEvent {
    MouseButton button = MouseButton::Left;
    std::uint32_t modifiers = 0;
};
struct ButtonReleasedEvent {
    MouseButton button = MouseButton::Left;
    std::uint32_t modifiers = 0;
};
// Positive y: the wheel turned away from the user (content moves down); positive x: to the left.
struct WheelEvent {
    Vec2 delta;
    bool in_lines = true; // lines, or pixels
    std::uint32_t modifiers = 0;
};
struct CursorEnteredEvent {};
struct CursorLeftEvent {};
struct KeyboardEvent {
    WindowKey key;
    bool down = true;
    bool repeat = false;
    std::uint32_t modifiers = 0;
};
struct ResizedEvent {
    double logical_width = 0.0;
    double logical_height = 0.0;
    EditorSize physical;
    double scale = 1.0;
    double scale_recip = 1.0;
};
struct FocusedEvent {};
struct UnfocusedEvent {};
// The window's contents were lost (uncovered, mapped): they must be painted again.
struct DamagedEvent {};
struct WillCloseEvent {};

using WindowEvent =
    std::variant<CursorMovedEvent, ButtonPressedEvent, ButtonReleasedEvent, WheelEvent,
                 CursorEnteredEvent, CursorLeftEvent, KeyboardEvent, ResizedEvent, FocusedEvent,
                 UnfocusedEvent, DamagedEvent, WillCloseEvent>;

enum class EventStatus : std::uint8_t { Captured, Ignored };

// What the handler may ask of its window. Window thread only.
class WindowShell {
public:
    virtual ~WindowShell() = default;
    // Resizes the window to a logical size (physical = logical x scale, each side held to
    // 1 ... 32767, the X11 limit). A resized event follows once the server has done it.
    virtual void resize(EditorSize logical) = 0;
    // The window's current scale (physical pixels per logical pixel).
    virtual double scale() const = 0;
    // Makes scale the window's scale: the window keeps its logical size, takes the physical size
    // that gives, and reports both in a resized event. Finite values above 0 only.
    virtual void request_scale(double scale) = 0;
};

// The window's handler, called on the window thread: on_frame when 15 ms have passed since the
// previous frame, on_event for each event in between. A call that throws is logged under
// WINDOW_LOG_TARGET and skipped; the window goes on.
class WindowHandler {
public:
    virtual ~WindowHandler() = default;
    virtual void on_frame(WindowShell& shell) = 0;
    virtual EventStatus on_event(WindowShell& shell, const WindowEvent& event) = 0;
};

// How the window's scale is chosen: the system's (Xft.dpi / 96 from the X resources, 1 when
// unset), or exactly the given one.
struct ScalePolicy {
    bool follow_system = false;
    double exact = 1.0;
};

struct WindowOptions {
    std::string title;
    double logical_width = 1.0;
    double logical_height = 1.0;
    ScalePolicy scale;
};

// Builds the handler once the child window exists, on the window thread. The native handles stay
// valid while the handler lives. Throwing or returning null closes the window.
using WindowBuilder =
    std::function<std::unique_ptr<WindowHandler>(WindowShell& shell, const NativeWindow& native)>;

// An open child window and its thread. Destroying the handle closes the window.
class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    // Asks the window to close (its handler gets will-close, then is destroyed with its renderer)
    // and waits until the window thread has ended; nothing of the handler runs after it returns.
    // Later calls do nothing. The thread that opened the window.
    virtual void close() = 0;
};

// Opens a child window of the X11 window parent on the display named by DISPLAY, of physical size
// logical x scale (rounded half away from zero, each side 1 ... 32767), mapped, and starts its
// thread, which runs build and then the frame loop. Returns once the window exists; none when the
// X11 client libraries (libX11, libX11-xcb, libxcb, libxkbcommon, libxkbcommon-x11, opened here
// on first use) are missing, no display can be reached, the parent does not exist or the window
// cannot be made (nothing is left behind, nothing is written to standard error). When the parent is
// destroyed first, the thread notices, stops calling the handler and waits for close. Main thread.
std::unique_ptr<WindowHandle> open_child_window(std::uint64_t parent, const WindowOptions& options,
                                                WindowBuilder build);

} // namespace veska
