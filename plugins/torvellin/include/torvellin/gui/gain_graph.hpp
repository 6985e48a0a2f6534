// The gain graph: the static input/output transfer curve of one dynamics module on a decibel grid
// from -67 to +7 dB on both axes, with two dots that show where the signal sits: grey after the
// gain smoothing and the stereo mixing, blue where the static curve puts it. It only displays;
// its area senses nothing.
//
// The curve follows the module's gain computer: threshold (the Threshold parameter advanced one
// step on a copy of its smoother), slope K, knee width and makeup as the engine last published
// them, and the module's direction flags. Every drawn output level goes through the same soft clip
// as the module's saturation, so nothing is drawn above 20 log10(2), about +6.02 dB.
//
// Until the engine has published a slope (a fresh instance, a host that processes only while its
// transport rolls, a screenshot), the slope meter reads 0: the graph then shows its frame, grid and
// texts but no curve and no dots, rather than a curve and operating point the module does not
// have.
//
// Window thread, inside a pass, unless a comment says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "torvellin/torvellin_params.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"

namespace torvellin {

// Module A reads the L parameters and the A meters, module B the R parameters and the B meters.
enum class DynamicsModule : std::uint8_t { A, B };

inline constexpr float GAIN_GRAPH_WIDTH = 259.0f;
inline constexpr double GRAPH_MIN_DB = -67.0;
inline constexpr double GRAPH_MAX_DB = 7.0;
inline constexpr std::size_t TRANSFER_CURVE_POINTS = 300;

// What one frame of a graph is drawn from.
struct GainGraphInputs {
    double threshold_db = 0.0; // the smoother's next value, at 32-bit precision
    double ratio = 0.0;        // the slope K, a plain factor
    double knee_db = 0.0;
    double makeup_db = 0.0; // signed for the module's direction
    bool downward = true;
    bool compress = true;
    double level_db = 0.0;       // the gain computer's input level
    double gain_change_db = 0.0; // before smoothing, negative for a downward module
    double total_gain_db = 0.0;  // after stereo mixing, makeup included
};

// The module's inputs as they stand: parameters from their records, the rest from its meters.
GainGraphInputs read_gain_graph_inputs(const veska::EditorContext& context,
                                       const TorvellinParams& params, DynamicsModule module);

// A level after the module's soft clip: 10^(L/20) above 1 becomes 1 + tanh(m - 1), back in dB.
// NaN stays NaN. Any thread.
double soft_clip_db(double level_db) noexcept;

// The clipped output level of the static curve for one input level (dB). A knee of 0 or less is
// the hard corner. Any thread.
double transfer_curve_db(double input_db, bool downward, bool compress, double threshold_db,
                         double ratio, double knee_db, double makeup_db) noexcept;

// Where a level lies on an axis: (L + 67) / 74 in 32-bit floats, held to 0 ... 1 (NaN gives 0,
// the plot's left or bottom edge). Any thread.
float graph_fraction(double level_db) noexcept;

// The curve's screen points in order of rising input level, 300 inputs evenly from -67 to +7 dB;
// a point whose output is not a number or above +7 dB is left out. Any thread.
std::vector<veska::Vec2> transfer_curve_points(veska::Rect plot, bool downward, bool compress,
                                               double threshold_db, double ratio, double knee_db,
                                               double makeup_db);

// Whether the graph draws its curve and dots: only for a published, finite slope (not 0).
// Any thread.
bool gain_graph_shows_curve(double ratio) noexcept;

// The two dots' centres on the plot.
struct GainGraphDots {
    veska::Vec2 grey; // input level + total gain
    veska::Vec2 blue; // input level + gain change + makeup
};
GainGraphDots gain_graph_dots(veska::Rect plot, const GainGraphInputs& in) noexcept; // any thread

// What a curve was computed from. Two keys match when every number is equal bit for bit and both
// flags are equal.
struct GainCurveKey {
    double threshold_db = 0.0;
    double ratio = 0.0;
    double knee_db = 0.0;
    double makeup_db = 0.0;
    veska::Rect plot;
    bool downward = true;
    bool compress = true;

    bool matches(const GainCurveKey& other) const noexcept;
};

struct GainCurveCache {
    GainCurveKey key;
    std::vector<veska::Vec2> points;
};

// The module's cached curve, kept in the GUI context from frame to frame: the stored one when its
// key matches, else a new one computed for key and stored in its place.
std::shared_ptr<const GainCurveCache> gain_curve(veska::GuiContext& gui, DynamicsModule module,
                                                 const GainCurveKey& key);

// "Module A (Sum)" and "Module B (Diff)" under the sum/difference routing outside a mono layout;
// "Module A (Left)" and "Module B (Right)" otherwise. Any thread.
std::string_view gain_graph_title(DynamicsModule module, bool mono, bool sum_diff) noexcept;

// Places a graph GAIN_GRAPH_WIDTH wide and as tall as the height still available at ui's cursor,
// its 220 x 220 plot centred vertically when that height exceeds 270, and asks for a pass within
// 33 ms so that the dots follow the meters. Returns the area's response.
veska::Response draw_gain_graph(veska::Ui& ui, const veska::EditorContext& context,
                                const TorvellinParams& params, DynamicsModule module);

} // namespace torvellin
