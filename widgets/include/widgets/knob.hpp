// The kit's vector-drawn parameter knob: a 270-degree dial with a value arc and a pointer, an
// optional meter ring, the value text and a caption. Every change is a host gesture through the
// EditorContext; a linked knob moves its partner with it.
//
// Gestures: the wheel (while hovered) moves one step per notch on a stepped parameter, 0.002 of
// the range on a continuous one (0.0002 with Shift); dragging up raises the value by the whole
// range over 150 points (1500 with Shift), quantized to the steps, as one gesture from drag start
// to drag stop; a double-click resets the default in one gesture. Window thread, inside a pass.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"
#include "widgets/stereo_link.hpp"

namespace widgets {

// Places a 70 x 86 knob in ui's layout for parameter id (dial centre 33 below the area's top).
// - show_meter: draws the ring from the value to the meter's position and the meter text "{:.1}
//   ms" of meter(meter_id) above the dial, and asks for a pass every 33 ms;
// - has_override: the value text is "{:.1} ms" of value_override; otherwise it is the parameter's
//   own text (or, with show_meter, the meter's value in ms);
// - meter_position_given: the ring ends at meter_position (normalized) instead of the meter's
//   value normalized through the parameter's range;
// - pairing (may be null): link menu on right click, link highlight, partner following.
// An id the parameter set does not describe acts continuous and has no double-click reset.
// Returns the knob area's response, changed when this pass sent a value of id.
veska::Response knob(veska::Ui& ui, const veska::EditorContext& context, std::uint32_t id,
                     bool show_meter, std::uint32_t meter_id, double value_override,
                     float meter_position, bool has_override, bool meter_position_given,
                     std::string_view label, LinkPairing* pairing);

// The segments + 1 points centre + radius x (cos a, sin a), a = start + (i / segments) x sweep,
// in 32-bit floats. Angles in radians in screen coordinates: a positive sweep runs clockwise.
// Any thread.
std::vector<veska::Vec2> knob_arc_points(veska::Vec2 centre, float radius, float start, float sweep,
                                         std::uint32_t segments);

} // namespace widgets
