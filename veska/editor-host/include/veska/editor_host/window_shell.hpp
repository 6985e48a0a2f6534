// The window shell: a child window inside a host's X11 window, with a thread of its own that calls
// the window's handler for every frame and every event. The editor window (editor_window.hpp) is
// written against the small interfaces here, so that it can be driven by a fake shell in tests as
// well as by a real one.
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

} // namespace veska
