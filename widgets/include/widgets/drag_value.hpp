// A numeric drag field bound to a parameter, shown in a plain range (for example -100 ... 100 %).
// Window thread, inside a pass.
#pragma once

#include <cstdint>

#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"
#include "widgets/stereo_link.hpp"

namespace widgets {

// A width x 18 drag field at ui's cursor showing the parameter's normalized value mapped onto
// min ... max with the suffix "%", text at text_size. Dragging changes it by 0.5 per point
// (right or up raises it); a click lets the user type a number. Every change, each step of a
// drag too, is one whole gesture of id; a linked partner follows through the editor's own link
// synchronisation, not here. A right click opens pairing's link menu. Callers pass finite
// min <= max.
void param_drag_value(veska::Ui& ui, const veska::EditorContext& context, LinkPairing& pairing,
                      std::uint32_t id, float min, float max, float width, float text_size);

} // namespace widgets
