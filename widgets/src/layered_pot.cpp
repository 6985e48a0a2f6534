/*
 * Draws a pot from stacked textures around a given centre, applies this pass's gestures and writes
 * the value, or a meter reading, in a box near its top. The value returned by run_dial_gestures
 * sets the angle that both the accent texture and the turning top layer use, so the two stay
 * aligned. Gestures come before the visibility test, and a pot outside the view returns without
 * painting. format_pot_value shortens numbers to fit the box and depends on no widget state.
 */
#include "widgets/layered_pot.hpp"

#include <cmath>
#include <numbers>

#include "dial.hpp"
#include "veska/core/numeric.hpp"
#include "widget_support.hpp"

namespace widgets {
namespace {

using veska::Color32;
using veska::Vec2;

constexpr float PI = std::numbers::pi_v<float>;
// The top layer turns through 300 degrees, -150 to +150 degrees from straight up.
constexpr float TURN = 5.0f * PI / 3.0f;
constexpr float HALF_SIZE = 44.1f;
// Twice HALF_SIZE, so a full-size layer exactly covers the rectangle that takes the input.
constexpr float LAYER = 88.2f;
constexpr std::uint32_t RING_SEGMENTS = 48;

constexpr DialRules POT_RULES{"kestrin:layered_pot:acc", 200.0f, 0.000001f, true};

bool integral(double y) {
    return std::fabs(y - veska::round_half_away(y)) < 0.0001;
}

// Order is depth: each image covers the ones before it. The five fixed layers and the accent are
// drawn unrotated, as the accent texture was already made for this angle; only pot_l8 is turned
// here.
void draw_layers(veska::Painter& painter, const PotTextures& t, veska::TextureId accent, Vec2 c,
                 float angle) {
    const std::pair<const veska::TextureHandle*, float> fixed[] = {
        {&t.pot_l1, LAYER}, {&t.pot_l2, LAYER}, {&t.pot_l3, 62.5f},
        {&t.pot_l4, 57.5f}, {&t.pot_l5, 45.2f},
    };
    for (const auto& [texture, size] : fixed) {
        draw_rotated_image(painter, texture->id(), Color32::WHITE, c.x, c.y, size, size, 0.0f);
    }
    draw_rotated_image(painter, accent, Color32::WHITE, c.x, c.y, LAYER, LAYER, 0.0f);
    draw_rotated_image(painter, t.pot_l8.id(), Color32::WHITE, c.x, c.y, LAYER, LAYER, angle);
}

void draw_value_box(veska::Painter& painter, Vec2 c, std::string text) {
    const veska::Galley g = painter.layout_no_wrap(
        std::move(text), veska::FontId::proportional(10.5f), hex(0xFFDD99FF));
    const veska::Rect r = veska::Align2::CENTER_CENTER.anchor_size({c.x, c.y - 40.5f}, g.size);
    // The lower edge stops at 31.25 above the centre, so a taller text cannot push the box further
    // down over the dial.
    const veska::Rect box{{r.min.x - 2.0f, r.min.y - 1.0f},
                          {r.max.x + 2.0f, std::fmin(r.max.y + 1.0f, c.y - 31.25f)}};
    painter.rect_filled(box, 0.0f, hex(0x2B2C2BFF));
    painter.galley(r.min, g);
}

} // namespace

std::string format_pot_value(double x) {
    if (!std::isfinite(x)) {
        return "---";
    }
    // Tiny values of either sign, negative zero included, become plain zero before any rounding.
    if (std::fabs(x) < 0.000001) {
        x = 0.0;
    }
    const double r = veska::round_half_away(x);
    // From 99.95 up, one decimal would round to 100.0 or more, so whole numbers take over there.
    if (std::fabs(x - r) < 0.0001 || std::fabs(x) >= 99.95) {
        return format_fixed(r, 0);
    }
    // 9.995 is the matching limit for two decimals: 9.996 is handled in tenths, rounds to 10.0 and
    // is printed as "10".
    const bool tenths = std::fabs(x) >= 9.995;
    const double scale = tenths ? 10.0 : 100.0;
    const double y = veska::round_half_away(x * scale) / scale;
    // Rounding can reach a whole number that the first test missed: 2.998 becomes 3.00 and is
    // printed as "3".
    if (integral(y)) {
        return format_fixed(veska::round_half_away(y), 0);
    }
    std::string text = format_fixed(y, tenths ? 1 : 2);
    // 1.504 is formatted as "1.50" and shortened to "1.5". Removing one zero is enough, because a
    // result ending in ".00" has already returned above.
    if (!tenths && text.back() == '0') {
        text.pop_back();
    }
    return text;
}

veska::Response layered_pot(veska::Ui& ui, const veska::EditorContext& context,
                            const UiTextures& textures, std::uint32_t id, bool show_meter, float cx,
                            float cy, std::uint32_t meter_id, bool show_ring,
                            LinkPairing* pairing) {
    const Vec2 c{cx, cy};
    const veska::Rect rect{{cx - HALF_SIZE, cy - HALF_SIZE}, {cx + HALF_SIZE, cy + HALF_SIZE}};
    veska::Response response = ui.allocate_rect(rect, veska::Sense::click_and_drag());

    const LinkState link = link_state(ui, response, context, pairing, id);
    const DialTarget target{id, find_param_info(ui.ctx(), context, id), link.partner};
    auto v = static_cast<float>(context.get_normalized(id));
    note_pointer(ui, response, pairing, id);
    if (pairing != nullptr) {
        // With no button down, a drag still held by the pairing is ended before a new one may
        // begin. begin_drag is then repeated on each dragged pass, not just the first.
        if (!ui.input().any_down()) {
            pairing->end_drag(ui);
        }
        if (response.drag_started || response.dragged) {
            pairing->begin_drag(ui, id);
        }
    }
    v = run_dial_gestures(ui, response, context, target, v, POT_RULES, pairing);
    if (show_meter) {
        ui.ctx().request_repaint_after(METER_REPAINT_S);
    }
    if (!ui.is_rect_visible(rect)) {
        return response;
    }

    veska::Painter painter = ui.painter();
    // In degrees this is v * 300 - 150, so 0.5 gives 0 and the top layer points straight up.
    const float angle = v * TURN - 5.0f * PI / 6.0f;
    const PotTextures& layers = textures.pot;
    veska::TextureId accent;
    if (layers.colour_mask && layers.rotating_mask) {
        accent =
            accent_ring_texture(ui.ctx(), id, *layers.colour_mask, *layers.rotating_mask, angle);
    }
    register_link_anchor(ui.ctx(), painter, pairing, link, id, c, 31.25f, {1.5f, hex(0x8C8C8CFF)});
    draw_layers(painter, layers, accent, c, angle);

    const bool percent = target.info && target.info->unit == veska::ParamUnit::Percent;
    // Percent parameters hold fractions, so a plain value of 0.5 is shown as "50". The same factor
    // applies to the meter reading, but not to text from format_value.
    const double factor = percent ? 100.0 : 1.0;
    const float meter = show_meter ? context.meter(meter_id) : 0.0f;
    std::string text;
    if (show_meter) {
        text = format_pot_value(static_cast<double>(meter) * factor);
    } else if (target.info && target.info->range.step_count() > 0) {
        text = context.format_value(id);
    } else {
        const auto plain = static_cast<float>(context.get_value(id));
        text = format_pot_value(static_cast<double>(plain) * factor);
    }
    draw_value_box(painter, c, std::move(text));

    if (show_meter && show_ring) {
        float t = target.info ? static_cast<float>(target.info->range.normalize(meter)) : v;
        // A NaN position would spoil both the span and the colour choice; falling back to v gives
        // an arc of zero length.
        if (std::isnan(t)) {
            t = v;
        }
        // Arc angles count from the right and image angles from straight up, so the start below is
        // the image angle less 90 degrees: -150 - 90 = -240, or -4 * PI / 3. A lower end of 0.5
        // starts at 150 - 240 = -90, which is straight up.
        const float span = std::fabs(t - v);
        const Color32 colour = t > v ? hex(0xFF5B00FF) : hex(0x00A0FFFF);
        // Drawn even at zero length, so the ring's path is there whatever the meter reads.
        stroke_arc(painter, c, 33.75f, std::fmin(v, t) * TURN - 4.0f * PI / 3.0f, span * TURN,
                   arc_segments(span, RING_SEGMENTS), {2.5f, colour});
    }
    return response;
}

} // namespace widgets
