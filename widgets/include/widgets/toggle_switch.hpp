// The kit's lever switch with two or three positions, drawn from the switch textures. Every
// change is a host gesture through the EditorContext; a linked switch moves its partner with it.
//
// Gestures: a click inside the 20-point circle around the centre flips a two-position switch and
// moves a three-position one on, bouncing (0, 1, 2, 1, 0, ...); a click outside the circle picks
// the position by where it lands (upper or lower half; three positions: more than 12 points above
// or below the centre, else the middle) and always sends a gesture; dragging picks the same way
// at 14 points and sends a gesture only when the position changes. Window thread, inside a pass.
#pragma once

#include <cstdint>

#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"
#include "widgets/stereo_link.hpp"
#include "widgets/textures.hpp"

namespace widgets {

// Allocates the 64 x 72 rectangle around (x, y) for parameter id and draws the switch texture
// (49 x 49, centred) of the position read at the start of the pass: "kestrin:toggle_top" for 0,
// "kestrin:toggle_bottom" for the last, "kestrin:toggle_middle" for 1 of three. positions below 3
// means two positions, 3 or more three. pairing may be null. Returns the rectangle's response,
// changed when this pass sent a value of id.
veska::Response toggle_switch(veska::Ui& ui, const veska::EditorContext& context,
                              const UiTextures& textures, std::uint32_t id, std::uint32_t positions,
                              float x, float y, LinkPairing* pairing);

} // namespace widgets
