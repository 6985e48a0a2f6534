/*
 * Draws the routing mode choice and the sidechain feed selector. The selection is read afresh from
 * the context on each call and a click on a mode only sends a gesture, so the panel holds no
 * choice of its own and shows a new one once the context reports it.
 */
#include "torvellin/gui/routing_panel.hpp"

#include "torvellin/gui/gesture.hpp"
#include "torvellin/gui/utilities_panel.hpp"
#include "torvellin/gui/utility_selectors.hpp"

namespace torvellin {
namespace {

constexpr std::uint32_t STEREO_ROUTING_ID = param_id("Stereo Routing");
constexpr std::uint32_t SIDECHAIN_FEED_ID = param_id("Sidechain Feed");
constexpr double SUM_DIFF_INDEX = static_cast<double>(StereoRouting::SumDiff);
constexpr double EXTERNAL_INDEX = static_cast<double>(SidechainFeed::ExtIn34);

} // namespace

void draw_routing_panel(veska::Ui& ui, const veska::EditorContext& context,
                        const TorvellinParams& params) {
    // The choices read their parameters' stored indices (the plain values) through the context,
    // as every control does.
    const bool mono = params.mono_layout.load(std::memory_order_relaxed);
    // Exact comparison works because the stored values are whole indices, which a double holds
    // exactly.
    const bool sum_diff = context.get_value(STEREO_ROUTING_ID) == SUM_DIFF_INDEX;
    const bool external = context.get_value(SIDECHAIN_FEED_ID) == EXTERNAL_INDEX;

    ui.set_min_width(ui.available_width());
    ui.horizontal([](veska::Ui& row) { draw_section_title(row, "ROUTING & SCH"); });
    ui.add_space(4.0f);
    // In mono the mode row is disabled and neither label is selected, whatever routing is stored.
    // The stored routing is not changed, so it shows again when mono ends.
    ui.add_enabled_ui(!mono, [&](veska::Ui& scope) {
        scope.horizontal([&](veska::Ui& row) {
            row.spacing_mut().item_spacing.x = 4.0f;
            row.label("Mode:");
            if (row.selectable_label(!mono && !sum_diff, "Stereo").clicked()) {
                send_gesture(context, STEREO_ROUTING_ID, 0.0);
            }
            if (row.selectable_label(!mono && sum_diff, "Sum/Diff").clicked()) {
                // Gestures take normalized values, so 0.0 and 1.0 are the two ends of the range,
                // not the stored index compared above.
                send_gesture(context, STEREO_ROUTING_ID, 1.0);
            }
            if (mono) {
                row.label(veska::RichText("(Mono)").with_size(10.0f).make_weak().make_italics());
            }
        });
    });
    ui.add_space(2.0f);
    // This row sits outside the disabled scope, so mono does not grey it out.
    ui.horizontal([&](veska::Ui& row) { draw_sidechain_feed_selector(row, external, context); });
}

} // namespace torvellin
