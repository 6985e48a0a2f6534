// The header row of the title bar and its popups.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "torvellin/enums.hpp"
#include "torvellin/gui/editor.hpp"
#include "torvellin/gui/gesture.hpp"
#include "torvellin/gui/title_bar.hpp"

namespace torvellin {
namespace {

using veska::RichText;

// Each id is computed from its string at compile time. The text is a key here, not a caption, so
// rewording it would address a different id.
constexpr std::uint32_t DC_COUPLING_ID = param_id("DC Coupling");
constexpr std::uint32_t LOOKAHEAD_ID = param_id("Lookahead");
constexpr std::uint32_t PITCH_TRACK_ID = param_id("Filter Pitch Track");
constexpr std::uint32_t MASTER_TUNING_ID = param_id("Master Tuning");
constexpr std::uint32_t OVERSAMPLING_ID = param_id("Oversampling");
constexpr std::uint32_t QUALITY_ID = param_id("Oversampling Quality");

// The row's geometry: the combos' fixed widths, the space between a label and its control and
// between groups, and after the compact switch.
constexpr float COUPLING_WIDTH = 48.0f;
// These widths are used both for drawing and in header_controls_width, so a change here reaches
// both.
constexpr float LOOKAHEAD_WIDTH = 62.0f;
constexpr float PITCH_TRACK_WIDTH = 44.0f;
constexpr float OVERSAMPLING_WIDTH = 58.0f;
constexpr float QUALITY_WIDTH = 68.0f;
constexpr float NEAR_SPACE = 3.0f;
constexpr float GROUP_SPACE = 14.0f;
constexpr float END_SPACE = 6.0f;

// draw_header_controls picks these by index and header_controls_width measures all of them, so the
// order matters, and an entry that is not drawn would still widen the row.
constexpr std::array<std::string_view, 4> LABELS{"COUPLING", "LOOKAHEAD", "FILTER PITCH TRACK",
                                                 "OVERSAMPLING"};

// Shared by the button and the width calculation, so that the measured text is the drawn one.
RichText switch_text(bool expanded) {
    return RichText(std::string(expanded ? EXPANDED_SWITCH_TEXT : COMPACT_SWITCH_TEXT))
        .with_size(HEADER_TEXT_SIZE);
}

RichText entry_text(std::string_view text) {
    return RichText(std::string(text)).with_size(HEADER_TEXT_SIZE);
}

// One popup entry with a fixed normalized value, the one sent when it is clicked. The label is a
// view and needs text that outlives it, such as the literals below.
struct FixedEntry {
    std::string_view label;
    double value;
};

constexpr std::array<FixedEntry, 2> COUPLING_ENTRIES{{{"AC", 0.0}, {"DC", 1.0}}};
constexpr std::array<FixedEntry, 2> PITCH_TRACK_ENTRIES{{{"Off", 0.0}, {"On", 1.0}}};
constexpr std::array<FixedEntry, 3> QUALITY_ENTRIES{
    {{"Economy", 0.0}, {"Standard", 0.5}, {"Ultra", 1.0}}};

// A switch's popup: the entry of its state is selected.
void switch_options(veska::Ui& popup, std::span<const FixedEntry> entries, bool on,
                    const veska::EditorContext& context, std::uint32_t id) {
    for (const FixedEntry& e : entries) {
        // Both sides are reduced to on or off: with on = false, the entry of value 0.0 gives false
        // == false and is selected, the one of 1.0 is not. Clicking the selected entry still sends
        // a gesture.
        if (popup.selectable_label((e.value > 0.5) == on, entry_text(e.label)).clicked()) {
            send_gesture(context, id, e.value);
        }
    }
}

void quality_options(veska::Ui& popup, double v, const veska::EditorContext& context) {
    for (const FixedEntry& e : QUALITY_ENTRIES) {
        if (popup.selectable_label(entry_selected(v, e.value), entry_text(e.label)).clicked()) {
            send_gesture(context, QUALITY_ID, e.value);
        }
    }
}

// Seven entries, entry i writing i / 6.
template <std::size_t N>
void counted_options(veska::Ui& popup, const std::array<std::string_view, N>& labels, double v,
                     const veska::EditorContext& context, std::uint32_t id) {
    // The loop bound and the divisor 6 are fixed for seven labels. With another count, entries
    // would be missing or read past the array.
    static_assert(N == 7);
    for (int i = 0; i < 7; ++i) {
        const auto& label = labels[static_cast<std::size_t>(i)];
        if (popup.selectable_label(counted_entry_selected(v, i), entry_text(label)).clicked()) {
            // The cast comes before the division, since i / 6 in integers would be 0 for every
            // entry but the last. Entry 3 writes 0.5 and entry 6 writes 1.0.
            send_gesture(context, id, static_cast<double>(i) / 6.0);
        }
    }
}

// The layout switch: the wrapper's size answers follow compact_window, so it changes before the
// host is asked (a host may resize from inside the request), and changes back when the host
// refuses.
void switch_layout(veska::Ui& ui, const veska::EditorContext& context, TorvellinParams& params,
                   TitleBarCells& cells) {
    // The old expanded state is also the compact state of the layout being switched to: leaving
    // the expanded layout stores true in compact_window.
    const bool was_expanded = cells.expanded;
    const veska::EditorSize size = zoomed_window_size(cells.zoom, was_expanded);
    params.compact_window.store(was_expanded, std::memory_order_relaxed);
    // On refusal only compact_window has been touched, so putting it back restores everything;
    // cells and the zoom hold are written after acceptance.
    if (!context.request_resize(size.width, size.height)) {
        params.compact_window.store(!was_expanded, std::memory_order_relaxed);
        return;
    }
    // The flip is visible to the caller within this frame, as cells is passed by reference.
    cells.expanded = !was_expanded;
    ui.ctx().insert_temp<std::uint8_t>(cells.zoom_hold_key, ZOOM_HOLD_FRAMES);
}

} // namespace

// Draws the row from left to right and returns the response of each control. The popup lambdas
// capture the values below by reference, so they must run inside the combo_box call and must not
// be kept. An edit made here shows in the captions when the row is next drawn, since they use the
// values read at the start. Items, widths and spaces have to agree with header_controls_width.
HeaderResponses draw_header_controls(veska::Ui& ui, const veska::EditorContext& context,
                                     TorvellinParams& params, TitleBarCells& cells) {
    // Every value as it stands before any popup of this frame acts.
    const bool dc_on = context.get_normalized(DC_COUPLING_ID) > 0.5;
    const double lookahead = context.get_normalized(LOOKAHEAD_ID);
    const std::string lookahead_text = context.format_value(LOOKAHEAD_ID);
    const bool pitch_track_on = context.get_normalized(PITCH_TRACK_ID) > 0.5;
    const double oversampling = context.get_normalized(OVERSAMPLING_ID);
    const std::string oversampling_text = context.format_value(OVERSAMPLING_ID);
    const double quality = context.get_normalized(QUALITY_ID);
    const std::string quality_text = context.format_value(QUALITY_ID);

    HeaderResponses out;
    out.coupling_label = ui.label(header_text(LABELS[0]));
    out.coupling_label.on_hover_text(hover_text::COUPLING_LABEL);
    ui.add_space(NEAR_SPACE);
    out.coupling =
        ui.combo_box(veska::Id::make("header_coupling_dropdown"), header_text(dc_on ? "DC" : "AC"),
                     COUPLING_WIDTH, [&](veska::Ui& popup) {
                         switch_options(popup, COUPLING_ENTRIES, dc_on, context, DC_COUPLING_ID);
                     });
    out.coupling.on_hover_text(hover_text::COUPLING);

    ui.add_space(GROUP_SPACE);
    out.lookahead_label = ui.label(header_text(LABELS[1]));
    out.lookahead_label.on_hover_text(hover_text::LOOKAHEAD_LABEL);
    ui.add_space(NEAR_SPACE);
    out.lookahead = ui.combo_box(
        veska::Id::make("header_lookahead_dropdown"), header_text(lookahead_text), LOOKAHEAD_WIDTH,
        [&](veska::Ui& popup) {
            counted_options(popup, ENUM_LABELS<Lookahead>, lookahead, context, LOOKAHEAD_ID);
        });
    out.lookahead.on_hover_text(hover_text::LOOKAHEAD);

    ui.add_space(GROUP_SPACE);
    // The label works as a toggle: it sends the opposite of the state read at the top, while the
    // combo beside it still shows the old state in this frame.
    out.pitch_track_label = ui.clickable_label(header_text(LABELS[2]));
    if (out.pitch_track_label.clicked()) {
        send_gesture(context, PITCH_TRACK_ID, pitch_track_on ? 0.0 : 1.0);
    }
    out.pitch_track_label.on_hover_text(hover_text::PITCH_TRACK_LABEL);
    ui.add_space(NEAR_SPACE);
    out.pitch_track = ui.combo_box(
        veska::Id::make("header_pitch_track_dropdown"), header_text(pitch_track_on ? "On" : "Off"),
        PITCH_TRACK_WIDTH, [&](veska::Ui& popup) {
            switch_options(popup, PITCH_TRACK_ENTRIES, pitch_track_on, context, PITCH_TRACK_ID);
        });
    out.pitch_track.on_hover_text(hover_text::PITCH_TRACK);

    ui.add_space(NEAR_SPACE);
    constexpr double tuning_span_hz = MAX_TUNING_HZ - MIN_TUNING_HZ;
    // Maps 0..1 linearly to MIN_TUNING_HZ..MAX_TUNING_HZ; the code below applies the inverse, so a
    // frequency halfway between the limits is sent as 0.5.
    double tuning_hz = context.get_normalized(MASTER_TUNING_ID) * tuning_span_hz + MIN_TUNING_HZ;
    out.tuning = tuning_drag_value(ui, tuning_hz);
    // Each frame with a change sends a complete gesture of its own, so a long drag consists of
    // many short ones.
    if (out.tuning.changed) {
        // The edited value is limited in Hz first; the second clamp keeps rounding in the division
        // from leaving 0..1.
        const double hz = std::clamp(tuning_hz, MIN_TUNING_HZ, MAX_TUNING_HZ);
        send_gesture(context, MASTER_TUNING_ID,
                     std::clamp((hz - MIN_TUNING_HZ) / tuning_span_hz, 0.0, 1.0));
    }
    out.tuning.on_hover_text(hover_text::TUNING);

    ui.add_space(GROUP_SPACE);
    out.oversampling_label = ui.label(header_text(LABELS[3]));
    out.oversampling_label.on_hover_text(hover_text::OVERSAMPLING_LABEL);
    ui.add_space(NEAR_SPACE);
    out.oversampling =
        ui.combo_box(veska::Id::make("header_oversampling_dropdown"),
                     header_text(oversampling_text), OVERSAMPLING_WIDTH, [&](veska::Ui& popup) {
                         counted_options(popup, ENUM_LABELS<Oversampling>, oversampling, context,
                                         OVERSAMPLING_ID);
                     });
    out.oversampling.on_hover_text(hover_text::OVERSAMPLING);
    ui.add_space(NEAR_SPACE);
    out.quality = ui.combo_box(veska::Id::make("header_oversampling_quality_dropdown"),
                               header_text(quality_text), QUALITY_WIDTH,
                               [&](veska::Ui& popup) { quality_options(popup, quality, context); });
    out.quality.on_hover_text(hover_text::QUALITY);

    ui.add_space(GROUP_SPACE);
    // The switch is the last control, so the whole row is already drawn for the old layout when a
    // click flips cells.expanded.
    out.compact_switch = ui.button(switch_text(cells.expanded));
    if (out.compact_switch.clicked()) {
        switch_layout(ui, context, params, cells);
    }
    ui.add_space(END_SPACE);
    return out;
}

// Adds up the width of the row without drawing it. Nothing ties the sum to draw_header_controls,
// so a control or space added there must be added here by hand. The result depends on expanded
// because the switch's text does.
float header_controls_width(const veska::Ui& ui, bool expanded) {
    float width = 0.0f;
    for (const std::string_view label : LABELS) {
        width += ui.layout_text(header_text(label), HEADER_TEXT_COLOUR).size.x;
    }
    // The combos have fixed widths, 48 + 62 + 44 + 58 + 68 = 280 together, so their current
    // captions do not affect the sum.
    width += COUPLING_WIDTH + LOOKAHEAD_WIDTH + PITCH_TRACK_WIDTH + OVERSAMPLING_WIDTH +
             QUALITY_WIDTH + tuning_field_width(ui);
    // A button is its text plus the padding on both sides.
    width += ui.layout_text(switch_text(expanded), HEADER_TEXT_COLOUR).size.x +
             2.0f * ui.spacing().button_padding.x;
    // Eleven items with the layout's spacing between them; the space after the last one is not
    // part of the row.
    width += 10.0f * ui.spacing().item_spacing.x + 6.0f * NEAR_SPACE + 4.0f * GROUP_SPACE;
    // The explicit spaces contribute 6 * 3 + 4 * 14 = 74, and END_SPACE is left out.
    return width;
}

} // namespace torvellin
