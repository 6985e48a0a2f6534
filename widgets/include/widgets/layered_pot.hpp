// The kit's large textured pot: stacked layers from the pot textures, a top layer that turns
// through 300 degrees with the value, an accent ring whose notched rim turns with it (re-rendered
// in software when the value moves), a value box above and an optional meter ring. Its gestures
// are the knob's (knob.hpp) with its own constants: 200 points of drag for the whole range (2000
// with Shift), and a double-click resets each side of a linked pair to its own default. Window
// thread, inside a pass.
#pragma once

#include <cstdint>
#include <string>

#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"
#include "widgets/stereo_link.hpp"
#include "widgets/textures.hpp"

namespace widgets {

// Allocates the 88.2 x 88.2 square centred at (cx, cy) for parameter id and draws the pot. The
// value box shows format_pot_value of the plain value (times 100 for a Percent parameter), or the
// parameter's own text for a stepped one; with show_meter, the meter(meter_id) value instead, a
// pass every 33 ms, and with show_ring also the ring from the value to the meter's position.
// pairing may be null. An id the parameter set does not describe acts continuous, has no reset
// and shows its plain value. Returns the square's response, changed when this pass sent a value
// of id.
veska::Response layered_pot(veska::Ui& ui, const veska::EditorContext& context,
                            const UiTextures& textures, std::uint32_t id, bool show_meter, float cx,
                            float cy, std::uint32_t meter_id, bool show_ring, LinkPairing* pairing);

// The value box's text: "---" for NaN and infinities; whole numbers (and everything from 99.95 up
// in magnitude) without decimals; one decimal from 9.995 up; two below, less one trailing zero
// (3.14, 2.5, 12.3, 100, 0). Never "-0". Any thread.
std::string format_pot_value(double x);

// The accent ring for a pot angle: the colour mask's pixels where the rotating mask, turned by
// angle radians about the image centre, covers them (bilinear), as premultiplied RGBA of the
// colour mask's size. Coverage is the rotating mask's alpha, or the mean of its colour channels
// when it has no pixel below alpha 250. Any thread.
ColorImage render_accent_ring(const ColorImage& colour_mask, const ColorImage& rotating_mask,
                              float angle);

// The uploaded ring of parameter id for angle, cached per parameter in gui's storage: rendered
// and uploaded again (as "kestrin:pot_dyn_l6_{id}", the old texture freed) only when the angle
// has moved more than 0.005 radians from the cached one.
veska::TextureId accent_ring_texture(veska::GuiContext& gui, std::uint32_t id,
                                     const ColorImage& colour_mask, const ColorImage& rotating_mask,
                                     float angle);

} // namespace widgets
