// The X11 shell's translations that need no server: modifier bits, buttons and wheel steps,
// keysyms, the system scale from the X resources and window sizes. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "veska/core/editor.hpp"
#include "veska/editor_host/window_shell.hpp"

namespace veska::x11 {

// Window-event modifier bits from an X11 key or button state.
std::uint32_t modifier_bits(std::uint16_t state);

// Whether an X11 state has a pointer button held.
bool any_button_held(std::uint16_t state);

// A button press: a mouse button, or one wheel step in lines (buttons 4 ... 7).
struct ButtonInput {
    std::optional<MouseButton> button;
    std::optional<Vec2> wheel_lines;
};
ButtonInput button_input(std::uint8_t detail);

// The window key of a keysym: a named key, its characters (from libxkbcommon, through the client
// tables of x11_api.hpp), or Other (also for characters when the client libraries are missing).
WindowKey window_key(std::uint32_t keysym);

// The scale in X resources (the RESOURCE_MANAGER text): Xft.dpi / 96 when the entry is a finite
// number above 0; none otherwise.
std::optional<double> xft_scale(std::string_view resources);

// An X11 window side for a logical side at a scale: rounded half away from zero, 1 ... 32767.
EditorSize window_size(double logical_width, double logical_height, double scale);

inline constexpr std::uint32_t MAX_WINDOW_SIDE = 32767;

} // namespace veska::x11
