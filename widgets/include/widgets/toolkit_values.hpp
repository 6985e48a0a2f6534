// The values of the GUI toolkit that the kit's look and gestures rest on where the widget
// definitions leave them to "the toolkit". They are fixed here once, written down in the kit's
// README and checked pass by pass by the kit's tests; the adapter's defaults and the editor theme
// give exactly these. Values only; any thread.
#pragma once

#include "veska/editor_host/gui_context.hpp"
#include "veska/editor_host/gui_types.hpp"

namespace widgets {

// Between two items of a layout: horizontally in a row, vertically in a column.
inline constexpr veska::Vec2 ITEM_SPACING{8.0f, 3.0f};
// The height of a horizontal row, and the smallest height of a framed widget.
inline constexpr float INTERACT_HEIGHT = 18.0f;
// Between a framed widget's edge and its text (left and right, top and bottom): the drag field's
// text while a number is typed into it.
inline constexpr veska::Vec2 BUTTON_PADDING{4.0f, 1.0f};
// The size of text that names none (the link menu's captions, the drag field's own text).
inline constexpr float BODY_TEXT_SIZE = 12.5f;
// A press becomes a drag once the pointer has travelled more than this many points from where it
// went down (or after 0.8 s held); the drag's first pass counts all of that travel.
inline constexpr float DRAG_THRESHOLD = 6.0f;
// Strong text (the link menu's caption) and weak text under the editor theme: the active
// widgets' foreground, and the text colour half-way towards the window fill.
inline constexpr veska::Color32 STRONG_TEXT_COLOUR{0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr veska::Color32 WEAK_TEXT_COLOUR{0x8A, 0x8A, 0x92, 0xFF};

// The wheel as the kit's controls read it: the wheel points that arrived in this pass. A knob or
// pot moves one step in each pass whose wheel delta is not zero, so a notch spread over several
// passes would turn into several steps. Positive y: the wheel turned up (away from the user).
inline veska::Vec2 control_wheel_delta(const veska::InputState& input) {
    return input.raw_scroll_delta;
}

} // namespace widgets
