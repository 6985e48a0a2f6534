// The strip's LED gain meter and its soft-clip lights.
#include <algorithm>
#include <cmath>

#include "torvellin/gui/channel_strip.hpp"
#include "veska/core/numeric.hpp"

namespace torvellin {
namespace {

constexpr float GLOW_GROWTH = 1.8f;
constexpr std::uint8_t GLOW_ALPHA = 0x26;
constexpr veska::Color32 CENTRE_TICK = veska::Color32::from_rgba_premultiplied(150, 150, 150, 150);
constexpr veska::Color32 CLIP_AMBER = veska::Color32::from_rgb(0xFF, 0xAD, 0x00);

// The alpha of c is dropped, and the result is built from straight, not premultiplied, channels.
veska::Color32 with_alpha(veska::Color32 c, std::uint8_t alpha) {
    return veska::Color32::from_rgba_unmultiplied(c.r, c.g, c.b, alpha);
}

// The glow is painted first, so the opaque segment covers its middle and only the margin of 1.8 on
// each side stays faint.
void draw_lit_segment(veska::Painter& painter, veska::Rect rect, veska::Color32 colour) {
    painter.rect_filled(rect.expand(GLOW_GROWTH), 1.0f, with_alpha(colour, GLOW_ALPHA));
    painter.rect_filled(rect, 0.0f, with_alpha(colour, 255));
}

} // namespace

// Segment index needs index + 1 full steps, so the first one lights only after a whole step. The
// row's sign flip and the clamp at 0 keep a value from lighting both rows, and fmax turns NaN into
// 0. With a step of 3 dB, for instance, -7 dB would light negative segments 0 and 1 (3 and 6 dB)
// but not 2 (9 dB).
bool led_segment_lit(float value_db, bool negative_row, std::uint32_t index) noexcept {
    const float magnitude = std::fmax(negative_row ? -value_db : value_db, 0.0f);
    return magnitude >= LED_ROW.db_per_segment * static_cast<float>(index + 1);
}

void draw_led_meter(veska::Painter& painter, float x, float y, float value_db) {
    const float top = y + LED_ROW.top;
    const veska::Vec2 size = veska::Vec2::splat(LED_ROW.segment_size);
    for (std::uint32_t i = 0; i < LED_ROW.negative_count; ++i) {
        const veska::Rect r =
            veska::Rect::from_min_size({x + LED_ROW.negative_segment_left(i), top}, size);
        if (led_segment_lit(value_db, true, i)) {
            draw_lit_segment(painter, r, LED_BLUE);
        }
    }
    for (std::uint32_t k = 0; k < LED_ROW.positive_count; ++k) {
        const veska::Rect r =
            veska::Rect::from_min_size({x + LED_ROW.positive_segment_left(k), top}, size);
        if (led_segment_lit(value_db, false, k)) {
            draw_lit_segment(painter, r, LED_ORANGE);
        }
    }
    // The centre tick comes after both rows, so it lies over any glow that reaches it. It stands
    // out 2 above and below the segments.
    const float cx = x + LED_ROW.centre_x;
    painter.line_segment({cx, top - 2.0f}, {cx, top + LED_ROW.segment_size + 2.0f},
                         {1.0f, CENTRE_TICK});
}

// Strength a reaches full at an excess of 0.4. An excess of 0.2 gives a = 0.5, so 127.5 goes into
// the solid alpha's cast, 35 into the glow's, and grow is 1.25.
ClipLightLook clip_light_look(float excess) noexcept {
    // fmax before fmin, so that NaN ends at 0.
    const float a = std::fmin(std::fmax(2.5f * excess, 0.0f), 1.0f);
    ClipLightLook look;
    if (a <= 0.05f) {
        return look;
    }
    look.drawn = true;
    look.solid_alpha = veska::saturating_cast<std::uint8_t>(255.0 * static_cast<double>(a));
    look.glow_alpha =
        veska::saturating_cast<std::uint8_t>(std::fmin(70.0 * static_cast<double>(a), 255.0));
    look.grow = 2.5f * a;
    return look;
}

void draw_glow_indicator(veska::Painter& painter, bool points_down, float base_x, float base_y,
                         float apex_x, float apex_y, float excess) {
    const ClipLightLook look = clip_light_look(excess);
    if (!look.drawn) {
        return;
    }
    const float half = CLIP_LIGHT_HALF_BASE;
    painter.convex_polygon({{base_x - half, base_y}, {base_x + half, base_y}, {apex_x, apex_y}},
                           with_alpha(CLIP_AMBER, look.solid_alpha), veska::Stroke::none());
    // The halo is the same triangle pushed outwards by g. Y grows downwards, so for a light that
    // points down the base moves up by g / 1.5 and the apex down by 1.5 * g, and the sign of s
    // turns both round otherwise. points_down must therefore agree with the side of the base the
    // apex is on, or the halo would shrink in height.
    const float g = look.grow;
    const float s = points_down ? g : -g;
    painter.convex_polygon({{base_x - half - g, base_y - s / 1.5f},
                            {base_x + half + g, base_y - s / 1.5f},
                            {apex_x, apex_y + 1.5f * s}},
                           with_alpha(CLIP_AMBER, look.glow_alpha), veska::Stroke::none());
}

} // namespace torvellin
