/*
 * Draws the input-to-output level graph of one dynamics module, with its static curve and two
 * moving dots. draw_gain_graph lays out the plot, reads parameters and meters into one
 * GainGraphInputs snapshot, and draws both curve and dots from it. The curve's points come from
 * transfer_curve_db and stay in the GUI context's temporary storage, one entry per module, until a
 * value in their GainCurveKey changes. Curve and dots go through the same soft clip and the same
 * level-to-pixel mapping, so their positions can be compared directly.
 */
#include "torvellin/gui/gain_graph.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <string>

#include "torvellin/engine/level_meter.hpp"

namespace torvellin {
namespace {

using veska::Color32;
using veska::Vec2;

// exp(db * LN10_OVER_20) equals 10^(db / 20), the amplitude factor of a level in dB.
constexpr double LN10_OVER_20 = 2.302585092994046 / 20.0;
constexpr float SPAN_DB = static_cast<float>(GRAPH_MAX_DB - GRAPH_MIN_DB);

// The plot: 220 x 220, 23 from the area's left edge, 18 below the top (plus the padding).
constexpr float PLOT_LEFT = 23.0f;
constexpr float PLOT_RIGHT = 243.0f;
constexpr float PLOT_TOP = 18.0f;
constexpr float PLOT_BOTTOM = 238.0f;
// The height the plot and its texts need; a taller area centres them.
constexpr float CONTENT_HEIGHT = 270.0f;
constexpr Color32 PLOT_FILL = Color32::from_rgb(0x1A, 0x1A, 0x1A);
constexpr float DOT_RADIUS = 5.5f;
constexpr float TEXT_SIZE = 10.0f;
constexpr double REPAINT_S = 0.033;

constexpr std::array<int, 7> GRID_DB{-60, -50, -40, -30, -20, -10, 0};

// The module is mixed into the id, so the modules' curves do not overwrite each other in the
// shared storage.
constexpr veska::Id cache_key(DynamicsModule module) {
    return veska::Id::make("torvellin:gain_curve").with(static_cast<std::uint64_t>(module));
}

// Compares representations, not values: a NaN matches the same NaN, where == would never match and
// the curve would be rebuilt on every frame. 0.0 and -0.0 count as different, which only costs a
// rebuild.
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

float x_of(veska::Rect plot, double level_db) {
    return plot.min.x + graph_fraction(level_db) * (plot.max.x - plot.min.x);
}
// Screen y grows downwards, so the fraction is taken off the bottom edge: the lowest level lies at
// max.y.
float y_of(veska::Rect plot, double level_db) {
    return plot.max.y - graph_fraction(level_db) * (plot.max.y - plot.min.y);
}

std::string db_label(int db) {
    // Eight characters hold every label of GRID_DB. to_chars writes no terminator, so the string
    // must end at res.ptr.
    char buf[8];
    const auto res = std::to_chars(buf, buf + sizeof buf, db);
    return std::string(buf, res.ptr);
}

void draw_grid(veska::Painter& p, veska::Rect plot, const veska::Visuals& visuals,
               const veska::FontId& font, Color32 text) {
    const veska::Stroke line{1.0f, visuals.widgets.noninteractive.bg_stroke.color};
    for (const int db : GRID_DB) {
        const float x = x_of(plot, db);
        const float y = y_of(plot, db);
        p.line_segment({plot.min.x, y}, {plot.max.x, y}, line);
        p.line_segment({x, plot.min.y}, {x, plot.max.y}, line);
        // Labels go to -60, -40, -20 and 0; negative multiples of 20 leave remainder 0 as well.
        if (db % 20 == 0) {
            const std::string label = db_label(db);
            p.text({plot.min.x - 6.0f, y}, veska::Align2::RIGHT_CENTER, label, font, text);
            p.text({x, plot.max.y + 7.0f}, veska::Align2::CENTER_TOP, label, font, text);
        }
    }
    // Drawn after the loop, so that the 0 and -60 lines lie over their plain versions.
    const veska::Stroke emphasis{1.0f, text.gamma_multiply(0.30f)};
    for (const int db : {0, -60}) {
        p.line_segment({plot.min.x, y_of(plot, db)}, {plot.max.x, y_of(plot, db)}, emphasis);
        p.line_segment({x_of(plot, db), plot.min.y}, {x_of(plot, db), plot.max.y}, emphasis);
    }
    // Both axes cover the same dB range, so on this diagonal the output equals the input.
    p.line_segment(plot.left_bottom(), plot.right_top(), {1.0f, text.gamma_multiply(0.45f)});
}

void draw_dot(veska::Painter& p, Vec2 centre, Color32 fill, Color32 outline) {
    p.circle_filled(centre, DOT_RADIUS, fill);
    p.circle_stroke(centre, DOT_RADIUS, {1.5f, outline});
}

} // namespace

GainGraphInputs read_gain_graph_inputs(const veska::EditorContext& context,
                                       const TorvellinParams& params, DynamicsModule module) {
    const bool a = module == DynamicsModule::A;
    const veska::FloatParam& threshold = a ? params.threshold_l : params.threshold_r;
    // The smoother belongs to the audio thread: advance a copy of it.
    veska::Smoother smoother(threshold.smoother);
    // The second module's meter sits one after module A's, so the *_A offsets are enough to reach
    // both.
    const auto meter = [&](std::uint32_t a_offset) {
        return static_cast<double>(context.meter(meter::id(a_offset + (a ? 0U : 1U))));
    };
    GainGraphInputs in;
    in.threshold_db = static_cast<float>(smoother.next(threshold.value()));
    in.ratio = meter(meter::SLOPE_A);
    in.knee_db = meter(meter::KNEE_WIDTH_A);
    in.makeup_db = meter(meter::MAKEUP_A);
    in.downward =
        (a ? params.upward_downward_l : params.upward_downward_r).get() == UpwardDownward::Downward;
    in.compress =
        (a ? params.expand_compress_l : params.expand_compress_r).get() == ExpandCompress::Compress;
    in.level_db = meter(meter::LEVEL_A);
    in.gain_change_db = meter(meter::GAIN_CHANGE_A);
    in.total_gain_db = meter(meter::TOTAL_GAIN_A);
    return in;
}

// Levels up to 0 dB come back unchanged apart from rounding. Above that, tanh bends the excess
// amplitude so that the result approaches a factor of 2, about 6.02 dB: an input of 6.02 dB gives
// m = 2, then 1 + tanh(1) = 1.76, or about 4.9 dB. Minus infinity gives m = 0 and stays minus
// infinity, which graph_fraction puts on the lower edge.
double soft_clip_db(double level_db) noexcept {
    double m = std::exp(level_db * LN10_OVER_20);
    if (m > 1.0) {
        m = 1.0 + std::tanh(m - 1.0);
    }
    return 20.0 * std::log10(m);
}

double transfer_curve_db(double input_db, bool downward, bool compress, double threshold_db,
                         double ratio, double knee_db, double makeup_db) noexcept {
    // Distance into the side of the threshold where the gain changes. Downward compression and
    // upward expansion act above the threshold, the other two pairings below it.
    const double over = downward == compress ? input_db - threshold_db : threshold_db - input_db;
    // h is measured from the upper end of the knee, so the knee spans h from -knee_db to 0.
    const double h = over - knee_db / 2.0;
    double g = std::fmax(h, 0.0);
    // Without a knee the division below would be 0 / 0. Past the knee, inside equals knee_db and
    // adds knee_db / 2, which makes g equal to over; before it, inside is 0. At the threshold with
    // a 6 dB knee, h = -3, inside = 3 and g = 9 / 12 = 0.75, so the curve bends without a jump.
    if (knee_db > 0.0) {
        const double inside = std::fmax(knee_db + std::fmin(h, 0.0), 0.0);
        g += inside * inside / (2.0 * knee_db);
    }
    // The size of the gain change; downward subtracts it, upward adds it. With ratio 4, no knee
    // and an input 12 dB over the threshold, g = 12 and d = 12 - 3 = 9 dB.
    const double d = g - g / ratio;
    return soft_clip_db(downward ? input_db - d + makeup_db : input_db + d + makeup_db);
}

// Clamps to 0..1, so positions never leave the plot. fmax returns its other argument for a NaN,
// which therefore lands at 0; std::clamp would let it through.
float graph_fraction(double level_db) noexcept {
    const float t = (static_cast<float>(level_db) - static_cast<float>(GRAPH_MIN_DB)) / SPAN_DB;
    return std::fmin(std::fmax(t, 0.0f), 1.0f);
}

// Samples inputs evenly from GRAPH_MIN_DB to GRAPH_MAX_DB, both ends included. Outputs above the
// top are dropped, because clamping would draw them as a flat line along the upper edge; outputs
// below the bottom are kept and clamped. The result can be shorter than TRANSFER_CURVE_POINTS,
// even empty.
std::vector<Vec2> transfer_curve_points(veska::Rect plot, bool downward, bool compress,
                                        double threshold_db, double ratio, double knee_db,
                                        double makeup_db) {
    std::vector<Vec2> points;
    points.reserve(TRANSFER_CURVE_POINTS);
    const auto last = static_cast<double>(TRANSFER_CURVE_POINTS - 1);
    for (std::size_t j = 0; j < TRANSFER_CURVE_POINTS; ++j) {
        const double in =
            static_cast<double>(j) / last * (GRAPH_MAX_DB - GRAPH_MIN_DB) + GRAPH_MIN_DB;
        const double out =
            transfer_curve_db(in, downward, compress, threshold_db, ratio, knee_db, makeup_db);
        // Written so that NaN fails it too.
        if (!(out <= GRAPH_MAX_DB)) {
            continue;
        }
        points.push_back({x_of(plot, in), y_of(plot, out)});
    }
    return points;
}

// transfer_curve_db divides by the ratio, and with ratio 0 an input that has g = 0 would give 0 /
// 0.
bool gain_graph_shows_curve(double ratio) noexcept {
    return std::isfinite(ratio) && ratio != 0.0;
}

// The dots share the input level as x and differ only in the gain added to it. Unlike curve
// points, dots above the range are not dropped but held at the edge.
GainGraphDots gain_graph_dots(veska::Rect plot, const GainGraphInputs& in) noexcept {
    const float x = x_of(plot, in.level_db);
    return {{x, y_of(plot, soft_clip_db(in.level_db + in.total_gain_db))},
            {x, y_of(plot, soft_clip_db(in.level_db + in.gain_change_db + in.makeup_db))}};
}

// Covers every argument of transfer_curve_points. An argument added there must be compared here
// too, or an outdated curve would be reused.
bool GainCurveKey::matches(const GainCurveKey& o) const noexcept {
    return same_bits(threshold_db, o.threshold_db) && same_bits(ratio, o.ratio) &&
           same_bits(knee_db, o.knee_db) && same_bits(makeup_db, o.makeup_db) &&
           same_bits(plot.min.x, o.plot.min.x) && same_bits(plot.min.y, o.plot.min.y) &&
           same_bits(plot.max.x, o.plot.max.x) && same_bits(plot.max.y, o.plot.max.y) &&
           downward == o.downward && compress == o.compress;
}

// Keeps just the latest curve of a module. The level is not part of the key, so moving dots do not
// cause a rebuild, while a moved or resized plot does, since the points are in screen coordinates.
// The returned pointer shares ownership and keeps the points alive when the stored entry is
// replaced.
std::shared_ptr<const GainCurveCache> gain_curve(veska::GuiContext& gui, DynamicsModule module,
                                                 const GainCurveKey& key) {
    using Entry = std::shared_ptr<const GainCurveCache>;
    const veska::Id storage = cache_key(module);
    // A missing entry turns into a null pointer, so cached has to be tested before its key is
    // read.
    if (Entry cached = gui.get_temp<Entry>(storage).value_or(nullptr);
        cached && cached->key.matches(key)) {
        return cached;
    }
    auto fresh = std::make_shared<const GainCurveCache>(GainCurveCache{
        key, transfer_curve_points(key.plot, key.downward, key.compress, key.threshold_db,
                                   key.ratio, key.knee_db, key.makeup_db)});
    gui.insert_temp<Entry>(storage, fresh);
    return fresh;
}

std::string_view gain_graph_title(DynamicsModule module, bool mono, bool sum_diff) noexcept {
    const bool a = module == DynamicsModule::A;
    // Mono wins over sum/diff routing: with both set, the titles stay Left and Right.
    if (sum_diff && !mono) {
        return a ? "Module A (Sum)" : "Module B (Diff)";
    }
    return a ? "Module A (Left)" : "Module B (Right)";
}

veska::Response draw_gain_graph(veska::Ui& ui, const veska::EditorContext& context,
                                const TorvellinParams& params, DynamicsModule module) {
    // Requested before the visibility test, so the roughly 30 repaints a second go on while the
    // area is scrolled out of view.
    ui.ctx().request_repaint_after(REPAINT_S);
    const float height = ui.available_height();
    // A height of 300 gives a pad of 15 and puts the plot's top at 33; below 270 the pad stays 0
    // instead of shifting the content upwards.
    const float pad = std::fmax((height - CONTENT_HEIGHT) / 2.0f, 0.0f);
    auto [area, response] =
        ui.allocate_exact_size({GAIN_GRAPH_WIDTH, height}, veska::Sense::hover());
    if (!ui.is_rect_visible(area)) {
        return response;
    }
    const Vec2 o = area.min;
    const veska::Rect plot = veska::Rect::from_min_max({o.x + PLOT_LEFT, o.y + pad + PLOT_TOP},
                                                       {o.x + PLOT_RIGHT, o.y + pad + PLOT_BOTTOM});
    const veska::Visuals& visuals = ui.visuals();
    const Color32 text = visuals.text_color();
    const veska::FontId font = veska::FontId::monospace(TEXT_SIZE);
    veska::Painter p = ui.painter_at(area);

    p.rect_filled(plot, 2.0f, PLOT_FILL);
    draw_grid(p, plot, visuals, font, text);

    const GainGraphInputs in = read_gain_graph_inputs(context, params, module);
    // With an unusable ratio the dots are left out together with the curve; grid and texts are
    // still drawn.
    if (gain_graph_shows_curve(in.ratio)) {
        const GainCurveKey key{in.threshold_db, in.ratio,   in.knee_db, in.makeup_db, plot,
                               in.downward,     in.compress};
        const std::shared_ptr<const GainCurveCache> curve = gain_curve(ui.ctx(), module, key);
        p.line(curve->points, {2.0f, visuals.selection.stroke.color});
        const GainGraphDots dots = gain_graph_dots(plot, in);
        draw_dot(p, dots.grey, text.gamma_multiply(0.45f), text.gamma_multiply(0.75f));
        draw_dot(p, dots.blue, visuals.selection.bg_fill, visuals.selection.stroke.color);
    }

    const float mid_x = (plot.min.x + plot.max.x) * 0.5f;
    p.text({mid_x, plot.min.y - 17.0f}, veska::Align2::CENTER_TOP, "IN dB", font, text);
    p.text({plot.max.x + 9.0f, (plot.min.y + plot.max.y) * 0.5f}, veska::Align2::CENTER_CENTER,
           "O\nU\nT\n\nd\nB", font, text);
    // Relaxed order is enough, as the flag only picks a title and guards no other data.
    const bool mono = params.mono_layout.load(std::memory_order_relaxed);
    const bool sum_diff = params.stereo_routing.get() == StereoRouting::SumDiff;
    p.text({mid_x, plot.max.y + 21.0f}, veska::Align2::CENTER_TOP,
           gain_graph_title(module, mono, sum_diff), font, text);
    return response;
}

} // namespace torvellin
