/*
 * Does the arithmetic on 8-bit premultiplied colours, places boxes around anchor points, and
 * supplies the default fonts and the dark look. Colour channels are stored already multiplied by
 * alpha, so scaling and mixing treat all four channels alike, and only the conversions to and from
 * plain RGBA divide or multiply by alpha. The text colours are worked out on request from the
 * visuals, so a changed override or window fill shows at the next call.
 */
#include "veska/editor_host/gui_types.hpp"

#include "veska/editor_host/gui_fonts.hpp"
#include "veska/editor_host/gui_visuals.hpp"

namespace veska {
namespace {

// Expects a factor from 0 to 1, which keeps the result within a byte. Channel 200 at alpha 128
// gives 200 * 0.502 = 100.4, stored as 100.
std::uint8_t premultiply_channel(std::uint8_t c, float alpha_factor) {
    return static_cast<std::uint8_t>(std::floor(static_cast<float>(c) * alpha_factor + 0.5f));
}

std::uint8_t round_channel(float v) {
    // Clamping comes before the cast because converting an out-of-range float to a byte is
    // undefined; fmax also turns NaN into 0.
    const float clamped = std::fmin(std::fmax(v, 0.0f), 255.0f);
    return static_cast<std::uint8_t>(std::floor(clamped + 0.5f));
}

} // namespace

Color32 Color32::from_rgba_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                        std::uint8_t a) {
    if (a == 0) {
        return TRANSPARENT;
    }
    if (a == 255) {
        return {r, g, b, 255};
    }
    const float f = static_cast<float>(a) / 255.0f;
    return {premultiply_channel(r, f), premultiply_channel(g, f), premultiply_channel(b, f), a};
}

// Alpha shrinks together with the colour, which keeps the result premultiplied. A NaN factor
// counts as 0.
Color32 Color32::gamma_multiply(float factor) const {
    const float f = std::fmin(std::fmax(factor, 0.0f), 1.0f);
    return {round_channel(r * f), round_channel(g * f), round_channel(b * f), round_channel(a * f)};
}

// Rounding makes the way back inexact: 200 at alpha 128 was stored as 100 and returns as 199. A
// channel larger than alpha saturates at 255.
Color32 Color32::to_unmultiplied() const {
    if (a == 0) {
        return TRANSPARENT;
    }
    if (a == 255) {
        return *this;
    }
    const float k = 255.0f / static_cast<float>(a);
    return {round_channel(r * k), round_channel(g * k), round_channel(b * k), a};
}

Color32 Color32::lerp_to(Color32 o, float t) const {
    const float u = std::fmin(std::fmax(t, 0.0f), 1.0f);
    auto mix = [u](std::uint8_t x, std::uint8_t y) {
        return round_channel(static_cast<float>(x) + (static_cast<float>(y) - x) * u);
    };
    return {mix(r, o.r), mix(g, o.g), mix(b, o.b), mix(a, o.a)};
}

// Each axis is placed by itself: at position 100 with size 40, Min spans 100 to 140, Center 80 to
// 120 and Max 60 to 100.
Rect Align2::anchor_size(Vec2 pos, Vec2 size) const {
    auto place = [](Align al, float p, float s) {
        switch (al) {
        case Align::Min:
            return p;
        case Align::Center:
            return p - s * 0.5f;
        case Align::Max:
            return p - s;
        }
        return p;
    };
    const Vec2 min{place(x, pos.x, size.x), place(y, pos.y, size.y)};
    return Rect::from_min_size(min, size);
}

FontData FontData::from_static(std::span<const std::uint8_t> bytes) {
    FontData d;
    d.bytes = bytes;
    return d;
}

FontData FontData::toolkit_default() {
    FontData d;
    d.builtin = true;
    return d;
}

FontDefinitions FontDefinitions::defaults() {
    FontDefinitions defs;
    // The family lists refer to fonts by this key, so the name must be the same in all three
    // places.
    defs.font_data.emplace("toolkit-default", FontData::toolkit_default());
    defs.families[FontFamily::proportional()] = {"toolkit-default"};
    defs.families[FontFamily::monospace()] = {"toolkit-default"};
    return defs;
}

Visuals Visuals::dark() {
    Visuals v;
    const auto gray = Color32::from_gray;
    // These initialisers are positional: swapping the two fills or the two strokes of a state
    // would still compile.
    v.widgets.noninteractive = {gray(27), gray(27),          {1.0f, gray(60)},
                                2.0f,     {1.0f, gray(140)}, 0.0f};
    v.widgets.inactive = {gray(60), gray(60),          {0.0f, Color32::TRANSPARENT},
                          2.0f,     {1.0f, gray(180)}, 0.0f};
    v.widgets.hovered = {gray(70), gray(70), {1.0f, gray(150)}, 3.0f, {1.5f, gray(240)}, 1.0f};
    v.widgets.active = {gray(55), gray(55), {1.0f, Color32::WHITE}, 2.0f, {2.0f, Color32::WHITE},
                        1.0f};
    v.widgets.open = {gray(27), gray(45), {1.0f, gray(60)}, 2.0f, {1.0f, gray(210)}, 0.0f};
    v.selection = {Color32::from_rgb(0, 92, 128), {1.0f, Color32::from_rgb(192, 222, 255)}};
    v.hyperlink_color = Color32::from_rgb(90, 170, 255);
    // Alpha 0 with colour left in it is meaningful only when premultiplied: it brightens what lies
    // below without covering it. to_unmultiplied would turn it into TRANSPARENT.
    v.faint_bg_color = Color32::from_rgba_premultiplied(5, 5, 5, 0);
    v.extreme_bg_color = gray(10);
    v.window_fill = gray(27);
    v.window_stroke = {1.0f, gray(60)};
    v.window_corner_radius = 6.0f;
    v.menu_corner_radius = 6.0f;
    v.panel_fill = gray(27);
    return v;
}

Color32 Visuals::text_color() const {
    return override_text_color.value_or(widgets.noninteractive.fg_stroke.color);
}

// Unlike text_color, this ignores override_text_color.
Color32 Visuals::strong_text_color() const {
    return widgets.active.fg_stroke.color;
}

Color32 Visuals::weak_text_color() const {
    return text_color().lerp_to(window_fill, 0.5f);
}

} // namespace veska
