/*
 * Provides the steps that the widgets repeat in every GUI pass: looking up a parameter's
 * description, sending a gesture, formatting numbers, handling links, reading the wheel and sizing
 * arcs. A control calls link_state first and hands the result to register_link_anchor later in the
 * same pass. The link helpers take a null pairing and then do nothing. The state kept here between
 * passes is the map of parameter descriptions, stored in the GUI context.
 */
#include "widget_support.hpp"

#include <charconv>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "veska/core/numeric.hpp"
#include "widgets/knob.hpp"
#include "widgets/toolkit_values.hpp"

namespace widgets {
namespace {

// Copies of this struct share one map, so passing it through the context's storage does not copy
// the descriptions. The weak pointer identifies the parameter set without keeping it alive.
struct ParamInfoCache {
    std::weak_ptr<const veska::Params> params;
    std::shared_ptr<const std::unordered_map<std::uint32_t, veska::ParamInfo>> by_id;
};

constexpr veska::Id PARAM_INFO_KEY = veska::Id::make("kestrin:param_infos");

bool same_owner(const std::weak_ptr<const veska::Params>& a,
                const std::shared_ptr<veska::Params>& b) {
    // Compares ownership instead of addresses: a new set allocated where a destroyed one lay has a
    // different control block and is not mistaken for it.
    return !a.owner_before(b) && !b.owner_before(a) && !a.expired();
}

} // namespace

std::optional<veska::ParamInfo>
find_param_info(veska::GuiContext& gui, const veska::EditorContext& context, std::uint32_t id) {
    const std::shared_ptr<veska::Params>& params = context.params();
    auto cache = gui.get_temp<ParamInfoCache>(PARAM_INFO_KEY);
    // There is one slot per GUI context, so a different parameter set rebuilds the map and
    // replaces the previous one.
    if (!cache || !same_owner(cache->params, params)) {
        auto by_id = std::make_shared<std::unordered_map<std::uint32_t, veska::ParamInfo>>();
        for (const veska::ParamInfo& info : params->param_infos()) {
            by_id->try_emplace(info.id, info); // the first description of an id wins
        }
        cache = ParamInfoCache{params, std::move(by_id)};
        gui.insert_temp<ParamInfoCache>(PARAM_INFO_KEY, *cache);
    }
    const auto it = cache->by_id->find(id);
    if (it == cache->by_id->end()) {
        return std::nullopt;
    }
    return it->second;
}

void send_gesture(const veska::EditorContext& context, std::uint32_t id, double normalized) {
    context.begin_edit(id);
    context.set_value(id, normalized);
    context.end_edit(id);
}

std::string format_fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "---";
    }
    const double scale = std::pow(10.0, decimals);
    // With one decimal, -0.04 scales to -0.4 and rounds to zero, so it is replaced by 0.0 and does
    // not print as "-0.0".
    if (veska::round_half_away(value * scale) == 0.0) {
        value = 0.0;
    }
    // The largest double has 309 digits before the point; with sign and point that leaves room for
    // 89 decimals. A longer text makes to_chars report an error, which prints as "---".
    char buf[400];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) {
        return "---";
    }
    return std::string(buf, res.ptr);
}

LinkState link_state(veska::Ui& ui, const veska::Response& response,
                     const veska::EditorContext& context, LinkPairing* pairing, std::uint32_t id) {
    LinkState link;
    if (pairing == nullptr) {
        return link;
    }
    link.linked = pairing->is_linked(ui, context, id);
    if (link.linked) {
        link.partner = pairing->partner(ui, context, id);
    }
    // The menu is offered whether or not the pair is linked, and after the reads, so link holds
    // the state from before it ran.
    link_context_menu(ui, response, context, *pairing, id);
    return link;
}

void note_pointer(veska::Ui& ui, const veska::Response& response, LinkPairing* pairing,
                  std::uint32_t id) {
    if (pairing == nullptr) {
        return;
    }
    if (response.hovered) {
        pairing->note_hovered(ui, id);
    }
    if (response.is_pointer_button_down_on) {
        pairing->note_pressed(ui, id);
    }
}

void register_link_anchor(veska::GuiContext& gui, veska::Painter& painter, LinkPairing* pairing,
                          const LinkState& link, std::uint32_t id, veska::Vec2 centre, float radius,
                          veska::Stroke stroke) {
    if (pairing == nullptr) {
        return;
    }
    const veska::ShapeIdx slot = painter.add(veska::NoopShape{});
    pairing->register_anchor(
        gui, LinkAnchor{link.partner, slot, centre, stroke, id, radius, link.linked});
}

int wheel_direction(const veska::InputState& input) {
    const veska::Vec2 d = control_wheel_delta(input);
    const float delta = std::fabs(d.y) > 0.0001f ? d.y : d.x;
    // Written as a negated comparison so that a NaN delta also counts as no wheel.
    if (!(std::fabs(delta) > 0.0001f)) {
        return 0;
    }
    return delta > 0.0f ? 1 : -1;
}

std::uint32_t arc_segments(float fraction, std::uint32_t full) {
    // A fraction of 0.5 of 64 gives 32 segments; 0.01 of 64 floors to 0 and is raised to 2.
    const auto n = veska::saturating_cast<std::uint32_t>(std::floor(fraction * full));
    return n < 2 ? 2 : n;
}

void stroke_arc(veska::Painter& painter, veska::Vec2 centre, float radius, float start, float sweep,
                std::uint32_t segments, veska::Stroke stroke) {
    painter.line(knob_arc_points(centre, radius, start, sweep, segments), stroke);
}

} // namespace widgets
