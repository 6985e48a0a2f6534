/*
 * Lays out one row from left to right: level meters, two gain graphs, a gap that takes up the
 * spare width, and three fixed columns for linking, delay, and routing with filter modulation.
 * Each part advances the row's cursor, so the order of the calls is the order on screen. Item
 * spacing is set to zero first, which leaves the distances to the explicit spaces and lets the gap
 * be worked out from constants. The responses of the parts are gathered into one result for the
 * caller.
 */
#include "torvellin/gui/utilities_panel.hpp"

#include <cmath>
#include <string>

#include "torvellin/gui/feedback_delay_panel.hpp"
#include "torvellin/gui/gain_graph.hpp"
#include "torvellin/gui/module_linking.hpp"
#include "torvellin/gui/routing_panel.hpp"
#include "torvellin/gui/stereo_link_sync.hpp"
#include "torvellin/gui/stereo_links.hpp"
#include "veska/core/numeric.hpp"

namespace torvellin {
namespace {

constexpr float TITLE_TEXT_SIZE = 11.0f;
constexpr float GROUP_MARGIN = 6.0f;
constexpr float ROW_START_SPACE = 2.0f;
constexpr float GRAPH_SPACE = 2.0f;
// Three columns and the two spaces between them.
constexpr float COLUMNS_WIDTH = 3.0f * UTILITY_COLUMN_WIDTH + 2.0f * UTILITY_COLUMN_SPACE;
constexpr float MIN_GAP = 2.0f;

// One column: a top-down region of 190 x 284 at the cursor. Its panels fit; it is clipped to that
// size all the same, so nothing it holds can spill into the frame's margin or the next column.
veska::Response draw_column(veska::Ui& row, const std::function<void(veska::Ui&)>& content) {
    // The region starts at the cursor as it is now, so any space before a column has to be added
    // before this call.
    const veska::Rect rect =
        veska::Rect::from_min_size(row.cursor(), {UTILITY_COLUMN_WIDTH, UTILITY_COLUMN_HEIGHT});
    return row.child_at_rect(rect, veska::Layout::top_down(), [&](veska::Ui& column) {
        // Holds the column at full width even when its content is narrower.
        column.set_min_width(UTILITY_COLUMN_WIDTH);
        content(column);
    });
}

} // namespace

// A SumDiff meter reads S and D even in mono, while a ByRouting meter does so only with sum/diff
// routing outside mono. Every other case reads L and R.
std::array<std::string_view, 2> meter_channel_labels(MeterChannels channels, bool mono,
                                                     bool sum_diff) noexcept {
    const bool sd = channels == MeterChannels::SumDiff ||
                    (channels == MeterChannels::ByRouting && sum_diff && !mono);
    return sd ? std::array<std::string_view, 2>{"S", "D"}
              : std::array<std::string_view, 2>{"L", "R"};
}

// A meter takes eight ids in a row: an offset of 8 covers base + 8 to base + 15. Offsets less than
// eight apart would make two meters share ids.
widgets::LevelMeterIds level_meter_ids(std::uint32_t first_offset) noexcept {
    const std::uint32_t b = veska::METER_ID_BASE + first_offset;
    return {b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7};
}

// What the three columns leave over becomes the gap, so they end at the right edge. It is at least
// 2, so in a row that is too narrow the columns run past the edge instead of covering the graphs.
// The result snaps to 1/32: 5.3 becomes 170 / 32 = 5.3125.
float utilities_gap(float available_width) noexcept {
    const float g = std::fmax(available_width - COLUMNS_WIDTH, MIN_GAP);
    return static_cast<float>(veska::round_half_away(static_cast<double>(g) * 32.0) / 32.0);
}

veska::Response draw_section_title(veska::Ui& ui, std::string_view text) {
    return ui.label(veska::RichText(std::string(text))
                        .with_size(TITLE_TEXT_SIZE)
                        .with_family(veska::FontFamily::named("Roboto Bold")));
}

// Stroke and corners come from the current visuals, so the frame follows the theme. The margin
// takes 12 off the width its content gets.
veska::Response draw_group_frame(veska::Ui& ui, const std::function<void(veska::Ui&)>& content) {
    veska::Frame frame;
    frame.inner_margin = veska::Margin::same(GROUP_MARGIN);
    frame.stroke = ui.visuals().widgets.noninteractive.bg_stroke;
    frame.corner_radius = ui.visuals().widgets.noninteractive.corner_radius;
    return ui.frame(frame, content);
}

UtilitiesRowResponses draw_utilities_panel(veska::Ui& ui, const veska::EditorContext& context,
                                           const TorvellinParams& params) {
    ui.spacing_mut().item_spacing = {0.0f, 0.0f};
    const bool mono = params.mono_layout.load(std::memory_order_relaxed);
    const bool sum_diff = params.stereo_routing.get() == StereoRouting::SumDiff;
    UtilitiesRowResponses out;

    ui.add_space(ROW_START_SPACE);
    for (std::size_t i = 0; i < UTILITY_METERS.size(); ++i) {
        const UtilityMeter& m = UTILITY_METERS[i];
        const auto labels = meter_channel_labels(m.channels, mono, sum_diff);
        // The callback captures the loop's variables by reference, so it must run within this
        // iteration and not be kept.
        auto draw = [&](veska::Ui& region) {
            out.meters[i] = widgets::level_meter(region, context, level_meter_ids(m.first_offset),
                                                 m.title, UTILITY_METER_HEIGHT, labels);
        };
        // In mono these meters are drawn disabled instead of left out, so the rest of the row does
        // not shift.
        if (m.sum_diff_block) {
            ui.add_enabled_ui(!mono, draw);
        } else {
            draw(ui);
        }
    }

    out.graphs[0] = draw_gain_graph(ui, context, params, DynamicsModule::A);
    ui.add_space(GRAPH_SPACE);
    out.graphs[1] = draw_gain_graph(ui, context, params, DynamicsModule::B);
    // The width has to be read here, after the meters and graphs have taken theirs and before the
    // first column; elsewhere the gap would come out wrong.
    ui.add_space(utilities_gap(ui.available_width()));

    out.columns[0] = draw_column(ui, [&](veska::Ui& column) {
        // get_value gives the stored index 0, 1 or 2, which stereo_link_mode expects; the
        // normalized value for Adjustable, 0.5, would be read as Linked.
        const StereoLink mode = stereo_link_mode(context.get_value(STEREO_LINK_ID));
        draw_group_frame(column, [&](veska::Ui& panel) {
            draw_module_linking(panel, mode, STEREO_LINK_PAIRS, context, STEREO_LINK_ID);
        });
    });
    ui.add_space(UTILITY_COLUMN_SPACE);
    out.columns[1] = draw_column(ui, [&](veska::Ui& column) {
        draw_group_frame(column, [&](veska::Ui& panel) {
            out.delay = draw_feedback_delay_panel(panel, context);
        });
    });
    ui.add_space(UTILITY_COLUMN_SPACE);
    out.columns[2] = draw_column(ui, [&](veska::Ui& column) {
        draw_group_frame(column,
                         [&](veska::Ui& panel) { draw_routing_panel(panel, context, params); });
        // The third column holds two framed groups, and this space keeps their borders apart.
        column.add_space(UTILITY_COLUMN_SPACE);
        draw_group_frame(column, [&](veska::Ui& panel) { draw_filter_mod_panel(panel, context); });
    });
    return out;
}

} // namespace torvellin
