// What the kit's widgets share: parameter descriptions looked up once per GUI context, whole
// gestures, locale-free number texts, the wheel as the controls read it, and arcs. Window thread,
// inside a GUI pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"
#include "widgets/stereo_link.hpp"

namespace widgets {

// The widgets that show a meter or a highlight ask for a pass this far ahead, so moving meters
// refresh at about 30 frames per second without continuous repainting.
inline constexpr double METER_REPAINT_S = 0.033;

constexpr veska::Color32 hex(std::uint32_t rgba) {
    return veska::Color32::from_hex_premultiplied(rgba);
}

// The description of id in the context's parameter set; none when the set does not describe it.
// Descriptions never change after construction, so they are read once per GUI context and
// parameter set and kept in the context's storage.
std::optional<veska::ParamInfo>
find_param_info(veska::GuiContext& gui, const veska::EditorContext& context, std::uint32_t id);

// One whole gesture: begin_edit, set_value, end_edit.
void send_gesture(const veska::EditorContext& context, std::uint32_t id, double normalized);

// value with `decimals` digits after the point ("{:.1}"), without the locale. A value that rounds
// to zero prints without a minus sign; NaN and infinities print "---".
std::string format_fixed(double value, int decimals);

// +1 or -1 by the sign of the wheel as the kit's controls read it (toolkit_values.hpp): the
// vertical component when its magnitude exceeds 0.0001, else the horizontal one; 0 without wheel.
int wheel_direction(const veska::InputState& input);

// max(2, floor(fraction x full)) segments: an arc for a fraction of the full dial (NaN gives 2).
std::uint32_t arc_segments(float fraction, std::uint32_t full);

// A linkable control's link for this pass: whether its pair is linked and, while it is, the
// partner. With a pairing it also shows the control's link menu; without one nothing is linked.
struct LinkState {
    bool linked = false;
    std::optional<std::uint32_t> partner;
};
LinkState link_state(veska::Ui& ui, const veska::Response& response,
                     const veska::EditorContext& context, LinkPairing* pairing, std::uint32_t id);

// With a pairing: notes the control as hovered and as pressed while it is.
void note_pointer(veska::Ui& ui, const veska::Response& response, LinkPairing* pairing,
                  std::uint32_t id);

// With a pairing: reserves an empty shape in painter, where the link overlay may later put the
// control's ring beneath it, and registers the control's anchor.
void register_link_anchor(veska::GuiContext& gui, veska::Painter& painter, LinkPairing* pairing,
                          const LinkState& link, std::uint32_t id, veska::Vec2 centre, float radius,
                          veska::Stroke stroke);

// An open polyline through knob_arc_points.
void stroke_arc(veska::Painter& painter, veska::Vec2 centre, float radius, float start, float sweep,
                std::uint32_t segments, veska::Stroke stroke);

} // namespace widgets
