/*
 * Lays out a fixed-size knob, applies this pass's gestures and paints the dial, an optional meter
 * arc and the texts around it. knob() gathers the link state and parameter info, passes the
 * current value through run_dial_gestures and draws the value that comes back, so the picture
 * already shows this pass's edit. Input is handled before the visibility test, so a drag on a knob
 * that has left the view can still end; only the anchor and the drawing are skipped.
 * knob_arc_points is a separate helper that turns an arc into points.
 */
#include "widgets/knob.hpp"

#include <cmath>
#include <numbers>

#include "dial.hpp"
#include "widget_support.hpp"

namespace widgets {
namespace {

using veska::Color32;
using veska::Stroke;
using veska::Vec2;

constexpr float PI = std::numbers::pi_v<float>;
// The dial runs clockwise from the lower left over the top to the lower right.
constexpr float START = 3.0f * PI / 4.0f;
// In degrees the dial starts at 135 and sweeps 270. As y grows downward, angles increase
// clockwise: value 0.5 lands on 270, straight up, and value 1 on 405, the lower right.
constexpr float SWEEP = 3.0f * PI / 2.0f;
constexpr std::uint32_t FULL_SEGMENTS = 64;

constexpr Vec2 SIZE{70.0f, 86.0f};
constexpr float CENTRE_BELOW_TOP = 33.0f;
constexpr float TEXT_SIZE = 10.0f;

constexpr DialRules KNOB_RULES{"kestrin:knob:acc", 150.0f, 0.00001f, false};

std::string ms_text(double value) {
    return format_fixed(value, 1) + " ms";
}

// What a knob shows besides its value: the arguments of knob() that only the drawing reads.
struct KnobFace {
    bool show_meter;
    std::uint32_t meter_id;
    // Read only when has_override is set, so zero is a valid override. meter_position depends on
    // meter_position_given in the same way.
    double value_override;
    float meter_position;
    bool has_override;
    bool meter_position_given;
    std::string_view label;
};

struct KnobLook {
    Vec2 centre;
    float v = 0.0f;
    bool highlighted = false; // hovered or dragged
};

void draw_knob(veska::Ui& ui, const veska::EditorContext& context, const DialTarget& target,
               const KnobFace& face, const KnobLook& k) {
    const veska::Visuals& visuals = ui.visuals();
    veska::Painter painter = ui.painter();
    const Vec2 c = k.centre;
    const float v = k.v;
    if (k.highlighted) {
        stroke_arc(painter, c, 31.0f, START, SWEEP, FULL_SEGMENTS, {1.5f, hex(0x737373FF)});
    }
    stroke_arc(painter, c, 25.0f, START, SWEEP, FULL_SEGMENTS,
               {3.0f, visuals.widgets.inactive.bg_fill});
    if (v > 0.001f) {
        stroke_arc(painter, c, 25.0f, START, v * SWEEP, arc_segments(v, FULL_SEGMENTS),
                   {3.0f, visuals.widgets.active.bg_fill});
    }
    const float a = START + v * SWEEP;
    painter.line_segment(c, c + Vec2{15.0f * std::cos(a), 15.0f * std::sin(a)},
                         {2.0f, visuals.widgets.active.fg_stroke.color});

    const veska::FontId font = veska::FontId::proportional(TEXT_SIZE);
    // Read once, so that the arc and both texts show the same reading within a pass.
    const float meter = face.show_meter ? context.meter(face.meter_id) : 0.0f;
    if (face.show_meter) {
        // Starting from v means that a meter with neither a given position nor parameter info has
        // a span of zero and draws no arc.
        float p = v;
        if (face.meter_position_given) {
            p = face.meter_position;
        } else if (target.info) {
            p = static_cast<float>(target.info->range.normalize(meter));
        }
        const float span = std::fabs(p - v);
        if (span > 0.001f) {
            // The arc runs from the lower of the two positions to the higher. With v at 0.6 and p
            // at 0.4 it starts at 0.4, covers 0.2 * 270 = 54 degrees and is blue; with p above v
            // it is orange.
            const Color32 colour = p > v ? hex(0xFF5B00FF) : hex(0x00A0FFFF);
            stroke_arc(painter, c, 29.0f, START + std::fmin(v, p) * SWEEP, span * SWEEP,
                       arc_segments(span, FULL_SEGMENTS), {2.0f, colour});
        }
        painter.text({c.x, c.y - 34.0f}, veska::Align2::CENTER_BOTTOM, ms_text(meter), font,
                     hex(0x00A0FFFF));
    }
    std::string value_text;
    // The override wins over the meter reading, and the parameter's own formatting is used when
    // there is neither.
    if (face.has_override) {
        value_text = ms_text(face.value_override);
    } else if (face.show_meter) {
        value_text = ms_text(meter);
    } else {
        value_text = context.format_value(target.id);
    }
    painter.text({c.x, c.y + 29.0f}, veska::Align2::CENTER_TOP, value_text, font,
                 visuals.text_color());
    painter.text({c.x, c.y + 42.0f}, veska::Align2::CENTER_TOP, face.label, font,
                 visuals.widgets.noninteractive.fg_stroke.color);
}

} // namespace

// Both ends are included, so n segments give n + 1 points: 4 segments place them at 0, 0.25, 0.5,
// 0.75 and 1 of the sweep. Zero segments give the start point alone, with t set to 0 because 0 / 0
// would be NaN.
std::vector<Vec2> knob_arc_points(Vec2 centre, float radius, float start, float sweep,
                                  std::uint32_t segments) {
    std::vector<Vec2> points;
    points.reserve(static_cast<std::size_t>(segments) + 1);
    const auto n = static_cast<float>(segments);
    for (std::uint32_t i = 0; i <= segments; ++i) {
        const float t = segments == 0 ? 0.0f : static_cast<float>(i) / n;
        const float a = start + t * sweep;
        points.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
    return points;
}

veska::Response knob(veska::Ui& ui, const veska::EditorContext& context, std::uint32_t id,
                     bool show_meter, std::uint32_t meter_id, double value_override,
                     float meter_position, bool has_override, bool meter_position_given,
                     std::string_view label, LinkPairing* pairing) {
    auto [rect, response] = ui.allocate_exact_size(SIZE, veska::Sense::click_and_drag());
    const Vec2 centre{rect.center().x, rect.top() + CENTRE_BELOW_TOP};

    const LinkState link = link_state(ui, response, context, pairing, id);
    const DialTarget target{id, find_param_info(ui.ctx(), context, id), link.partner};
    note_pointer(ui, response, pairing, id);
    // The pairing must learn of the drag before run_dial_gestures, which calls end_drag when the
    // drag stops.
    if (pairing != nullptr && response.drag_started) {
        pairing->begin_drag(ui, id);
    }
    auto v = static_cast<float>(context.get_normalized(id));
    v = run_dial_gestures(ui, response, context, target, v, KNOB_RULES, pairing);
    if (show_meter) {
        ui.ctx().request_repaint_after(METER_REPAINT_S);
    }
    if (!ui.is_rect_visible(rect)) {
        return response;
    }
    veska::Painter painter = ui.painter();
    // Coming after the visibility test, this leaves a knob outside the view without an anchor, so
    // draw_link_overlay has nothing to highlight there.
    register_link_anchor(ui.ctx(), painter, pairing, link, id, centre, 31.0f,
                         {1.5f, hex(0x00DCFFFF)});
    const KnobFace face{show_meter,     meter_id,     value_override,
                        meter_position, has_override, meter_position_given,
                        label};
    draw_knob(ui, context, target, face, {centre, v, response.hovered || response.dragged});
    return response;
}

} // namespace widgets
