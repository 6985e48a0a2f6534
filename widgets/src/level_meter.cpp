/*
 * Draws a two-channel level meter with a title, a dB scale, bars, held markers and numeric
 * readouts. level_meter works out the vertical geometry once and hands it to draw_meter_bars for
 * both channels, so bars and scale ticks line up. Each reading goes through meter_db to a level
 * from -60 to 0 dB and then through fraction_of to a height. Within a channel the trough, bars and
 * held markers are painted in that order, since later shapes cover earlier ones.
 */
#include "widgets/level_meter.hpp"

#include <array>
#include <cmath>
#include <string>

#include "veska/core/numeric.hpp"
#include "widget_support.hpp"

namespace widgets {
namespace {

using veska::Color32;
using veska::Vec2;

constexpr float FLOOR_DB = -60.0f;
constexpr float SILENT_DB = -59.5f; // at or below: shown as -60 and without a marker
constexpr float BAR_WIDTH = 12.0f;
constexpr Color32 TROUGH = hex(0x1A1A1AFF);
constexpr Color32 AMBER = hex(0xFFAD00FF);
constexpr Color32 RED = hex(0xFF5B00FF);
constexpr Color32 PEAK_BLUE = hex(0x80D0FFFF);
constexpr Color32 RMS_BLUE = hex(0x00A0FFFF);

// Linear in dB: -60 gives 0, -12 gives 48 / 60 = 0.8 and 0 gives 1. Levels outside that range are
// clamped to its ends.
float fraction_of(float db) {
    return std::fmin(std::fmax((db - FLOOR_DB) / -FLOOR_DB, 0.0f), 1.0f);
}

// The zone a level lies in: its own colour below -12 dB, amber below -6, red above.
Color32 zone_colour(float db, Color32 low) {
    if (db < -12.0f) {
        return low;
    }
    return db < -6.0f ? AMBER : RED;
}

// "{} " of the rounded level (-60 at the floor), in the zone's colour or the quiet colour.
void readout(veska::Painter& painter, float db, Vec2 centre_top, Color32 low, Color32 quiet,
             bool enabled) {
    const bool silent = db <= SILENT_DB;
    const double n = silent ? FLOOR_DB : veska::round_half_away(db);
    const Color32 colour = enabled && !silent ? zone_colour(db, low) : quiet;
    painter.text(centre_top, veska::Align2::CENTER_TOP, format_fixed(n, 0) + " ",
                 veska::FontId::proportional(9.0f), colour);
}

// Vertical geometry of one bar. Screen y grows downward, so yb is larger than yt and a louder
// level has a smaller y. h must equal yb - yt, or top_of would miss the top of the bar at 0 dB.
struct Scale {
    float yt, yb, h, y12, y6;
    float top_of(float db) const { return yb - fraction_of(db) * h; }
};

// The three zones of a level from the scale's bottom up to top: paint(from_y, to_y, colour) draws
// one zone (from_y below to_y).
template <typename Paint>
void zones(const Scale& s, float top, const std::array<Color32, 3>& colours, Paint&& paint) {
    // Written as a negation so that a NaN top returns too, along with an empty bar.
    if (!(top < s.yb)) {
        return;
    }
    // Each zone ends at its threshold or at the level, whichever is lower on screen. With yb 126
    // and h 100, y12 is 46 and y6 is 36; a level of -9 dB has its top at 41, so the low colour
    // runs from 126 to 46, amber from 46 to 41, and red is skipped.
    paint(s.yb, std::fmax(top, s.y12), colours[0]);
    if (top < s.y12) {
        paint(s.y12, std::fmax(top, s.y6), colours[1]);
    }
    if (top < s.y6) {
        paint(s.y6, top, colours[2]);
    }
}

void held_marker(veska::Painter& painter, const Scale& s, float db, float left, float right,
                 Color32 low) {
    if (!(db > SILENT_DB)) {
        return;
    }
    const float y = s.top_of(db);
    // The marker is 1.5 high with its upper edge 1.5 above y. At 0 dB y equals yt, and the two
    // limits shift the marker to yt..yt + 1.5 so that it stays inside the bar.
    painter.rect_filled({{left, std::fmax(y - 1.5f, s.yt)}, {right, std::fmax(y, s.yt + 1.5f)}},
                        0.0f, zone_colour(db, low));
}

} // namespace

// Converts a linear amplitude to dB: 1.0 gives 0, 0.5 about -6, and anything above 1.0 is held at
// 0. The negated test sends zero, negative and NaN readings to the floor before log10 sees them.
float meter_db(float value) {
    if (!(value > 0.0001f)) {
        return FLOOR_DB;
    }
    return std::fmin(std::fmax(20.0f * std::log10(value), FLOOR_DB), 0.0f);
}

void draw_meter_bars(veska::Painter& painter, const veska::EditorContext& context,
                     const ChannelMeterIds& ids, float x, float yt, float yb, float h, float y12,
                     float y6, Color32 text_colour, bool enabled) {
    const Scale s{yt, yb, h, y12, y6};
    const float peak_db = meter_db(context.meter(ids.peak));
    const float held_peak_db = meter_db(context.meter(ids.held_peak));
    const float rms_db = meter_db(context.meter(ids.rms));
    const float held_rms_db = meter_db(context.meter(ids.held_rms));
    const float centre = x + BAR_WIDTH / 2.0f;

    readout(painter, held_peak_db, {centre, yt - 14.0f}, PEAK_BLUE, text_colour, enabled);

    painter.rect_filled({{x - 1.0f, yt}, {x + 13.0f, yb}}, 1.0f, TROUGH);
    painter.rect_filled({{x + 3.0f, yt}, {x + 9.0f, yb}}, 0.0f, TROUGH);
    const veska::Stroke edge{1.5f, TROUGH};
    painter.line_segment({x + 0.75f, yt}, {x + 0.75f, yb}, edge);
    painter.line_segment({x + 11.25f, yt}, {x + 11.25f, yb}, edge);

    // RMS fills the middle of the trough and the peak runs as a thin line along each side, so both
    // levels can be read at once without one hiding the other.
    zones(s, s.top_of(rms_db), {RMS_BLUE, AMBER, RED}, [&](float from, float to, Color32 c) {
        painter.rect_filled({{x + 3.0f, to}, {x + 9.0f, from}}, 0.0f, c);
    });
    zones(s, s.top_of(peak_db), {PEAK_BLUE, AMBER, RED}, [&](float from, float to, Color32 c) {
        painter.line_segment({x + 0.75f, from}, {x + 0.75f, to}, {1.5f, c});
        painter.line_segment({x + 11.25f, from}, {x + 11.25f, to}, {1.5f, c});
    });
    // The held peak marker spans the whole bar and the held RMS marker only its middle. RMS is
    // painted second, so it stays visible where the two meet.
    held_marker(painter, s, held_peak_db, x, x + BAR_WIDTH, PEAK_BLUE);
    held_marker(painter, s, held_rms_db, x + 3.0f, x + 9.0f, RMS_BLUE);

    readout(painter, held_rms_db, {centre, yb + 2.0f}, RMS_BLUE, text_colour, enabled);
}

veska::Response level_meter(veska::Ui& ui, const veska::EditorContext& context,
                            const LevelMeterIds& ids, std::string_view title, float h,
                            const std::array<std::string_view, 2>& labels) {
    const veska::Visuals& visuals = ui.visuals();
    const Color32 weak = visuals.widgets.noninteractive.fg_stroke.color;
    // The override colour applies only while the Ui is enabled; a disabled meter uses the weak
    // colour for its texts.
    const Color32 text = ui.is_enabled() ? visuals.override_text_color.value_or(weak) : weak;
    // Requested before the visibility test, so a meter outside the view asks for repaints as well.
    ui.ctx().request_repaint_after(METER_REPAINT_S);
    // The extra 50 is 26 above the bars for the title and held peak readout, and 24 below for the
    // held RMS readout and channel labels.
    auto [rect, response] = ui.allocate_exact_size({56.5f, h + 50.0f}, veska::Sense::hover());
    if (!ui.is_rect_visible(rect)) {
        return response;
    }
    const float x0 = rect.left();
    const float yt = rect.top() + 26.0f;
    const float yb = yt + h;
    // 0.8 and 0.9 are fraction_of(-12) and fraction_of(-6). They must match the limits in
    // zone_colour, or the bars would change colour at other levels than the markers and readouts.
    const float y12 = yb - 0.8f * h;
    const float y6 = yb - 0.9f * h;
    veska::Painter painter = ui.painter();

    painter.text({x0 + 36.0f, rect.top() - 2.0f}, veska::Align2::CENTER_TOP, title,
                 veska::FontId::proportional(10.0f), text);
    const Color32 minor = weak.gamma_multiply(0.4f);
    for (int i = 0; i <= 60; ++i) {
        const float db = static_cast<float>(i - 60);
        const float y = yb - fraction_of(db) * h;
        // Every sixth tick is long and numbered, from -60 at i = 0 to 0 at i = 60. The remainder
        // of a negative multiple of 6 is still 0, so the test holds below zero.
        if ((i - 60) % 6 == 0) {
            painter.line_segment({x0 + 16.0f, y}, {x0 + 20.0f, y}, {1.0f, weak});
            painter.text({x0 + 15.0f, y}, veska::Align2::RIGHT_CENTER, format_fixed(i - 60, 0),
                         veska::FontId::proportional(8.0f), weak);
        } else {
            painter.line_segment({x0 + 18.0f, y}, {x0 + 20.0f, y}, {0.5f, minor});
        }
    }
    painter.line_segment({x0 + 20.0f, yt}, {x0 + 20.0f, yb}, {1.0f, TROUGH});

    const bool enabled = ui.is_enabled();
    draw_meter_bars(painter, context, ids.left(), x0 + 21.5f, yt, yb, h, y12, y6, text, enabled);
    draw_meter_bars(painter, context, ids.right(), x0 + 38.5f, yt, yb, h, y12, y6, text, enabled);

    const veska::FontId label_font = veska::FontId::proportional(9.0f);
    // The label offsets 27.5 and 44.5 are the bar offsets 21.5 and 38.5 plus half of BAR_WIDTH,
    // which centres each label under its bar.
    painter.text({x0 + 27.5f, yb + 14.0f}, veska::Align2::CENTER_TOP, labels[0], label_font, text);
    painter.text({x0 + 44.5f, yb + 14.0f}, veska::Align2::CENTER_TOP, labels[1], label_font, text);
    return response;
}

} // namespace widgets
