// The ROUTING & SCH panel (upper part of the utilities row's third column): how the stereo signal
// is split between the modules (Stereo Routing: left/right or sum/difference) and what feeds the
// modules' filters from the sidechain side (Sidechain Feed: the wet feedback path or the external
// inputs). With a mono main bus the routing does not apply: its row is greyed, inert and marked
// "(Mono)", while the sidechain row stays usable.
//
// A choice acts on a click or the keyboard activation of the focused choice, one gesture each;
// choosing the selected one sends its value again. Window thread, inside a pass.
#pragma once

#include "torvellin/torvellin_params.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"

namespace torvellin {

void draw_routing_panel(veska::Ui& ui, const veska::EditorContext& context,
                        const TorvellinParams& params);

} // namespace torvellin
