// Input handed to the GUI toolkit for one pass. Coordinates are logical points of the pass
// (window pixels divided by the scale and by the zoom factor). Values only; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "veska/editor_host/gui_types.hpp"

namespace veska {

enum class PointerButton : std::uint8_t {
    Primary = 0,
    Secondary = 1,
    Middle = 2,
    Extra1 = 3,
    Extra2 = 4
};
inline constexpr int POINTER_BUTTON_COUNT = 5;

// The keys the editor maps from the window (digits, letters and the named editing keys). The
// window never sends Space; the toolkit's keyboard navigation refuses to run without a key for it.
// clang-format off
enum class Key : std::uint8_t {
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Enter, Tab, ArrowDown, ArrowLeft, ArrowRight, ArrowUp, End, Home, PageDown, PageUp,
    Backspace, Delete, Escape, Space,
    Count
};
// clang-format on

struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;
    constexpr bool operator==(const Modifiers&) const = default;
};

struct PointerMovedEvent {
    Vec2 pos;
};
struct PointerButtonEvent {
    Vec2 pos;
    PointerButton button = PointerButton::Primary;
    bool pressed = false;
    Modifiers modifiers;
};
struct PointerGoneEvent {};
// A wheel movement in points; positive y scrolls the content down (the wheel turned up).
struct MouseWheelEvent {
    Vec2 delta;
    Modifiers modifiers;
};
struct TextEvent {
    std::string text;
};
struct KeyEvent {
    Key key = Key::Escape;
    bool pressed = false;
    bool repeat = false;
    Modifiers modifiers;
};

using InputEvent = std::variant<PointerMovedEvent, PointerButtonEvent, PointerGoneEvent,
                                MouseWheelEvent, TextEvent, KeyEvent>;

struct RawInput {
    // The screen in points; none keeps the previous pass's screen (1 x 1 at first).
    std::optional<Rect> screen_rect;
    // Seconds since some fixed start; none advances by 1/60 s.
    std::optional<double> time;
    Modifiers modifiers;
    // In arrival order. Events that cannot be told apart within one pass (a press and a
    // release of the same button, two changes of one key) are kept for the following passes,
    // so nothing is lost; the context then asks for another pass at once.
    std::vector<InputEvent> events;
    bool focused = true;
    // Window pixels per logical pixel (the editor scale). Bad values are clamped.
    float native_pixels_per_point = 1.0f;
};

} // namespace veska
