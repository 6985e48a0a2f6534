/*
 * Draws the utility sections for the wet feedback delay and for filter frequency modulation. Both
 * are built from rows of three cells, a left control, a caption and a right control, whose widths
 * come from delay_cell_widths. Normalised parameter values are turned into indices here, and a
 * side's sync index decides which parameter its delay knob edits and which selector its step cell
 * offers. The delay panel reads both sides' modes and sync settings before drawing, so a choice
 * made in a combo box reaches the knobs and the step row on the next frame.
 */
#include "torvellin/gui/feedback_delay_panel.hpp"

#include <cmath>
#include <functional>
#include <string>

#include "dsp/division.hpp"
#include "dsp/pitch_note.hpp"
#include "torvellin/enums.hpp"
#include "torvellin/gui/stereo_links.hpp"
#include "torvellin/gui/utilities_panel.hpp"
#include "torvellin/gui/utility_selectors.hpp"
#include "veska/core/numeric.hpp"
#include "widgets/drag_value.hpp"
#include "widgets/knob.hpp"

namespace torvellin {
namespace {

using veska::RichText;

constexpr float CELL_HEIGHT = 20.0f;
constexpr float CONTROL_HEIGHT = 18.0f; // combo boxes and drag fields
constexpr float KNOB_WIDTH = 70.0f;
constexpr float KNOB_TEXT_SIZE = 10.0f; // the knob's own texts
constexpr float COMBO_TEXT_SIZE = 10.0f;
constexpr float CAPTION_TEXT_SIZE = 10.5f;
// A delay meter at or below this counts as having no reading, so no division or note is looked up
// for it.
constexpr float MIN_METER_MS = 0.001f;
// The highest index of each list. It is also the scale between an index and its normalised value,
// used in both directions in this code.
constexpr std::uint32_t LAST_DIVISION = dsp::Division::COUNT - 1;
constexpr std::uint32_t LAST_NOTE = dsp::PitchNote::COUNT - 1;

namespace tooltip {
constexpr std::string_view DELAY_SOURCE = "Feedback delay operating mode & modulation source "
                                          "(Right-click controls to toggle Stereo Link)";
constexpr std::string_view DELAY_AMOUNT =
    "Auto modulation amount: -100% reduces delay time, +100% increases delay time";
constexpr std::string_view DELAY_PITCH =
    "Pitch glide slew intensity: 0% = instant snap, 100% = full analog tape glide";
constexpr std::string_view DELAY_SYNC =
    "Delay sync mode: Free running ms, host tempo-sync, or musical pitch notes";
constexpr std::string_view DELAY_STEP =
    "Stepped division or musical pitch note tuning for delay time";
constexpr std::string_view FILTER_SOURCE =
    "Filter frequency modulation source (Right-click controls to toggle Stereo Link)";
constexpr std::string_view FILTER_AMOUNT =
    "Filter frequency modulation amount: -100% lowers cutoff, +100% raises cutoff";
} // namespace tooltip

float normalized_f32(const veska::EditorContext& context, std::uint32_t id) {
    return static_cast<float>(context.get_normalized(id));
}

// round(n x v) with the saturating conversion (negative or NaN: 0), at most last.
std::uint32_t step_index(float v, std::uint32_t last) {
    // With last = 10, a v of 0.46 gives 4.6 and so 5, while 1.2 gives 12 and is held at 10.
    const auto i = veska::saturating_round<std::uint32_t>(static_cast<double>(last) * v);
    return i < last ? i : last;
}

float round_to_32nd(float x) {
    // Thirty-seconds are exact in binary floating point, so the rounded offset carries no error of
    // its own: 10.02 becomes 320.64, then 321, then 10.03125.
    return static_cast<float>(veska::round_half_away(static_cast<double>(x) * 32.0) / 32.0);
}

// The content of one side's cell: the cell's region and the side (0: L, 1: R).
using SideCell = std::function<void(veska::Ui&, std::size_t)>;

// A control cell: width x 20 at the cursor, its 18 high control centred vertically.
void control_cell(veska::Ui& row, float width, const SideCell& content, std::size_t side) {
    // The rectangle is fixed before the content is drawn, so a control's own size does not shift
    // the cells after it.
    const veska::Rect rect = veska::Rect::from_min_size(row.cursor(), {width, CELL_HEIGHT});
    row.child_at_rect(rect, veska::Layout::top_down(), [&](veska::Ui& cell) {
        cell.add_space((CELL_HEIGHT - CONTROL_HEIGHT) * 0.5f);
        content(cell, side);
    });
}

void caption_cell(veska::Ui& row, float width, std::string_view caption, std::string_view tip) {
    const veska::Rect rect = veska::Rect::from_min_size(row.cursor(), {width, CELL_HEIGHT});
    row.child_at_rect(rect, veska::Layout::top_down(veska::Align::Center), [&](veska::Ui& cell) {
        const RichText text =
            RichText(std::string(caption)).with_size(CAPTION_TEXT_SIZE).make_strong();
        // The text is measured first because its height depends on the font; half of what remains
        // goes above it. A height of 12 leaves 4 above and 4 below.
        const float h = cell.layout_text(text, cell.text_color_of(text)).size.y;
        cell.add_space((CELL_HEIGHT - h) * 0.5f);
        cell.label(text).on_hover_text(tip);
    });
}

// Left control, caption, right control, on one line of the given width.
void three_cell_row(veska::Ui& ui, float width, const DelayCellWidths& cells,
                    std::string_view caption, std::string_view tip, const SideCell& side_cell) {
    ui.horizontal([&](veska::Ui& row) {
        // Without this the spacing between items would be added to the three widths, and the row
        // would come out wider than the width they were computed for.
        row.spacing_mut().item_spacing.x = 0.0f;
        row.set_min_width(width);
        control_cell(row, cells.control, side_cell, 0);
        caption_cell(row, cells.caption, caption, tip);
        control_cell(row, cells.control, side_cell, 1);
    });
}

RichText combo_face(std::string_view text) {
    return RichText(std::string(text)).with_size(COMBO_TEXT_SIZE);
}

// A combo box with a fixed key whose popup lists popup_entries, then the link menu of id.
veska::Response list_combo(veska::Ui& cell, std::string_view key, const RichText& face, float width,
                           std::uint32_t id, const veska::EditorContext& context,
                           widgets::LinkPairing& pairing,
                           const std::function<void(veska::Ui&)>& popup_entries) {
    // The key is fixed because the face changes with the selection; an identity taken from the
    // text would change along with it.
    const veska::Response r = cell.combo_box(veska::Id::make(key), face, width, popup_entries);
    widgets::link_context_menu(cell, r, context, pairing, id);
    return r;
}

veska::Response mode_combo(veska::Ui& cell, std::string_view key, std::uint32_t id, float width,
                           const veska::EditorContext& context, widgets::LinkPairing& pairing) {
    const float v = normalized_f32(context, id);
    // mod_source_index falls back to 0 for anything outside the label table, so this lookup stays
    // within it.
    const std::string_view label = ENUM_LABELS<ModSource>[mod_source_index(v)];
    return list_combo(cell, key, combo_face(label), width, id, context, pairing,
                      [&](veska::Ui& popup) { draw_mode_options(popup, v, context, id); });
}

veska::Response sync_combo(veska::Ui& cell, const DelaySideIds& side, float width,
                           const veska::EditorContext& context, widgets::LinkPairing& pairing) {
    const float v = normalized_f32(context, side.sync_mode);
    // The index is 0, 1 or 2, whatever the parameter holds.
    const std::string_view label = ENUM_LABELS<DelaySyncMode>[delay_sync_index(v)];
    return list_combo(
        cell, side.sync_combo, combo_face(label), width, side.sync_mode, context, pairing,
        [&](veska::Ui& popup) { draw_sync_options(popup, v, context, side.sync_mode, side.sync); });
}

// The division or note combo of a synced side; "---" for a free one.
veska::Response step_cell(veska::Ui& cell, const DelaySideIds& side, std::uint32_t sync,
                          float width, const veska::EditorContext& context,
                          widgets::LinkPairing& pairing) {
    // The sync index comes from the caller, so the cell follows the same setting as the row's
    // caption. Host offers divisions, Pitch offers notes, and anything else draws the dashes.
    if (sync == static_cast<std::uint32_t>(DelaySyncMode::Host)) {
        const float v = normalized_f32(context, side.division);
        RichText face = combo_face(context.format_value(side.division));
        // Common divisions stand out on the closed combo box, too.
        if (dsp::Division::from_index(step_index(v, LAST_DIVISION)).is_common()) {
            face.make_strong();
        }
        return list_combo(
            cell, side.division_combo, face, width, side.division, context, pairing,
            [&](veska::Ui& popup) { draw_division_options(popup, v, context, side.division); });
    }
    if (sync == static_cast<std::uint32_t>(DelaySyncMode::Pitch)) {
        const float v = normalized_f32(context, side.pitch);
        return list_combo(cell, side.pitch_combo, combo_face(context.format_value(side.pitch)),
                          width, side.pitch, context, pairing, [&](veska::Ui& popup) {
                              draw_note_options(popup, v, context, side.pitch);
                          });
    }
    // As wide and high as a combo box, so the row keeps its shape when only the other side is
    // synced.
    const veska::Rect rect = veska::Rect::from_min_size(cell.cursor(), {width, CONTROL_HEIGHT});
    cell.child_at_rect(rect, veska::Layout::top_down(veska::Align::Center), [](veska::Ui& c) {
        const RichText dash = RichText("---").with_size(COMBO_TEXT_SIZE).make_weak();
        c.add_space((CONTROL_HEIGHT - c.layout_text(dash, c.text_color_of(dash)).size.y) * 0.5f);
        c.label(dash);
    });
    // The dashes take no input, so the caller gets an empty response.
    return {};
}

} // namespace

// The sources are spaced over five steps: 0.4 gives 2 and 1.0 gives 5. An index beyond the table
// becomes 0, the first source, and is not held at the last one as step_index would do.
std::uint32_t mod_source_index(double normalized) noexcept {
    const float v = static_cast<float>(normalized);
    const auto n = veska::saturating_round<std::uint32_t>(5.0 * static_cast<double>(v));
    return n < ENUM_LABELS<ModSource>.size() ? n : 0;
}

// Two steps: values from 0.25 up to just under 0.75 give 1, and 1.0 gives 2. A result of 3 or more
// falls back to 0, the unsynced setting.
std::uint32_t delay_sync_index(double normalized) noexcept {
    const float v = static_cast<float>(normalized);
    const auto t = veska::saturating_round<std::uint32_t>(2.0 * static_cast<double>(v));
    return t == 1 || t == 2 ? t : 0;
}

// Both limits are exclusive, so exactly 10 or 1000 gives 120 as well. Zero, a negative tempo and
// one that is not a number fail the comparison too, so the division lengths are computed from a
// usable tempo.
double delay_tempo_bpm(double transport_tempo) noexcept {
    return transport_tempo > 10.0 && transport_tempo < 1000.0 ? transport_tempo : 120.0;
}

// The controls share what is left beside a caption of 46, up to 62 each, and the caption takes any
// surplus. An available width of 146 gives 50, 46, 50; a width of 200 gives 62, 76, 62.
DelayCellWidths delay_cell_widths(float available) noexcept {
    const float control = std::fmin((available - 46.0f) / 2.0f, 62.0f);
    return {control, std::fmax(available - 2.0f * control, 40.0f)};
}

// One synced side is enough to show the row; a free side then fills its cell with dashes.
bool delay_step_row_shown(std::uint32_t sync_l, std::uint32_t sync_r) noexcept {
    return sync_l != 0 || sync_r != 0;
}

// Both sides share one caption. Pitch wins when one side follows notes and the other divisions.
std::string_view delay_step_caption(std::uint32_t sync_l, std::uint32_t sync_r) noexcept {
    const auto pitch = static_cast<std::uint32_t>(DelaySyncMode::Pitch);
    return sync_l == pitch || sync_r == pitch ? "Pitch Note" : "Div";
}

// Chooses the parameter that the delay knob edits, the time in milliseconds it displays and the
// place of its meter. A synced side edits its stepped parameter but still shows a time, so the
// value is overridden; a free side keeps the defaults and shows its own time parameter.
DelayKnobBinding delay_knob_binding(const DelaySideIds& side, std::uint32_t sync_index,
                                    const veska::EditorContext& context, double tuning_hz,
                                    double tempo_bpm) {
    DelayKnobBinding b;
    const float m = context.meter(side.meter_id);
    switch (static_cast<DelaySyncMode>(sync_index)) {
    case DelaySyncMode::Host: {
        b.id = side.division;
        const std::uint32_t d = step_index(normalized_f32(context, side.division), LAST_DIVISION);
        b.value_override = dsp::Division::from_index(d).ms_at_tempo(tempo_bpm);
        b.has_override = true;
        if (m > MIN_METER_MS) {
            // The meter reads in milliseconds while the knob is scaled by division, so the reading
            // is mapped to the nearest division and then to that index's share of the range, 0 to
            // 1.
            b.meter_position = static_cast<float>(dsp::Division::nearest(m, tempo_bpm).index()) /
                               static_cast<float>(LAST_DIVISION);
            b.meter_position_given = true;
        }
        break;
    }
    case DelaySyncMode::Pitch: {
        b.id = side.pitch;
        const std::uint32_t p = step_index(normalized_f32(context, side.pitch), LAST_NOTE);
        // The value is in octaves, twelve indices to each. A4_INDEX is converted to double first
        // so that the difference can go negative. Higher indices mean lower notes: with a tuning
        // of 440, twelve above A4_INDEX gives -1 and so 220 Hz.
        const double semitones = (static_cast<double>(dsp::PitchNote::A4_INDEX) - p) / 12.0;
        const double f = tuning_hz * std::exp2(semitones);
        // The delay is one period of the note: 440 Hz gives about 2.27 ms and 220 Hz about 4.55
        // ms. A tuning that yields no positive frequency shows 20 ms instead of dividing by zero.
        b.value_override = f > 0.0 ? 1000.0 / f : 20.0;
        b.has_override = true;
        if (m > MIN_METER_MS) {
            b.meter_position = static_cast<float>(dsp::pitch_note_for_delay(m, tuning_hz).index()) /
                               static_cast<float>(LAST_NOTE);
            b.meter_position_given = true;
        }
        break;
    }
    // A free side has no override and no separate meter position.
    default:
        b.id = side.time;
        break;
    }
    return b;
}

veska::Response delay_time_knob(veska::Ui& ui, const DelaySideIds& side, std::uint32_t mode_index,
                                std::uint32_t sync_index, double tuning_hz, double tempo_bpm,
                                const veska::EditorContext& context,
                                widgets::LinkPairing& pairing) {
    const DelayKnobBinding b = delay_knob_binding(side, sync_index, context, tuning_hz, tempo_bpm);
    veska::Response r;
    // With source 0 the knob stays in its place but is disabled. Its response leaves the callback
    // through r.
    ui.add_enabled_ui(mode_index != 0, [&](veska::Ui& scope) {
        r = widgets::knob(scope, context, b.id, true, side.meter_id, b.value_override,
                          b.meter_position, b.has_override, b.meter_position_given, side.knob_label,
                          &pairing);
    });
    return r;
}

FeedbackDelayResponses draw_feedback_delay_panel(veska::Ui& ui,
                                                 const veska::EditorContext& context) {
    ui.spacing_mut().item_spacing.y = 1.0f;
    ui.set_min_width(ui.available_width());
    ui.horizontal([](veska::Ui& row) { draw_section_title(row, "WET FEEDBACK DELAY"); });
    ui.add_space(1.0f);
    // The knobs print the effective time just above their areas (its bottom 1 above): keep that
    // line clear of the title instead of writing it over the title's letters.
    const RichText meter_line = RichText("0.0 ms").with_size(KNOB_TEXT_SIZE);
    ui.add_space(ui.layout_text(meter_line, ui.text_color_of(meter_line)).size.y - 1.0f);

    std::array<std::uint32_t, 2> mode{}, sync{};
    for (std::size_t s = 0; s < 2; ++s) {
        // Read once for the whole frame, so the knobs, the step row's caption and its cells agree
        // with each other even if a combo box changes the setting while the panel is being drawn.
        mode[s] = mod_source_index(context.get_normalized(DELAY_SIDES[s].mode));
        sync[s] = delay_sync_index(context.get_normalized(DELAY_SIDES[s].sync_mode));
    }
    const double tuning = static_cast<float>(context.get_value(MASTER_TUNING_ID));
    const double tempo = delay_tempo_bpm(context.transport().tempo);
    // One object serves all controls of the panel, and the callbacks below take it by reference.
    EditorLinks links;
    FeedbackDelayResponses out;

    ui.horizontal([&](veska::Ui& row) {
        out.knob[0] =
            delay_time_knob(row, DELAY_SIDES[0], mode[0], sync[0], tuning, tempo, context, links);
        // Moves the second knob to the right edge. The width has to be read after the first knob
        // is drawn, as it is what remains beside it: 100 left over gives a gap of 30. Too little
        // room gives no gap rather than a negative one.
        row.add_space(round_to_32nd(std::fmax(row.available_width() - KNOB_WIDTH, 0.0f)));
        out.knob[1] =
            delay_time_knob(row, DELAY_SIDES[1], mode[1], sync[1], tuning, tempo, context, links);
    });
    ui.add_space(2.0f);

    const float width = ui.available_width();
    const DelayCellWidths cells = delay_cell_widths(width);
    // A width, not a height: that of each control cell.
    const float h = cells.control;
    auto row = [&](std::string_view caption, std::string_view tip, const SideCell& side_cell) {
        three_cell_row(ui, width, cells, caption, tip, side_cell);
    };

    row("Source", tooltip::DELAY_SOURCE, [&](veska::Ui& c, std::size_t s) {
        const DelaySideIds& side = DELAY_SIDES[s];
        out.source[s] = mode_combo(c, side.mode_combo, side.mode, h, context, links);
    });
    ui.add_space(1.0f);
    row("Amount", tooltip::DELAY_AMOUNT, [&](veska::Ui& c, std::size_t s) {
        // The limits are in percent, and both signs are allowed here, while the pitch row below
        // starts at 0. The drag fields' responses are not passed on in out.
        widgets::param_drag_value(c, context, links, DELAY_SIDES[s].auto_mod, -100.0f, 100.0f, h,
                                  COMBO_TEXT_SIZE);
    });
    ui.add_space(2.0f);
    row("Pitch", tooltip::DELAY_PITCH, [&](veska::Ui& c, std::size_t s) {
        widgets::param_drag_value(c, context, links, DELAY_SIDES[s].pitch_shift, 0.0f, 100.0f, h,
                                  COMBO_TEXT_SIZE);
    });
    ui.add_space(1.0f);
    row("Sync", tooltip::DELAY_SYNC, [&](veska::Ui& c, std::size_t s) {
        out.sync[s] = sync_combo(c, DELAY_SIDES[s], h, context, links);
    });
    // Depends on the settings read at the top. While the row is hidden, out.step keeps its default
    // responses.
    if (delay_step_row_shown(sync[0], sync[1])) {
        ui.add_space(1.0f);
        row(delay_step_caption(sync[0], sync[1]), tooltip::DELAY_STEP,
            [&](veska::Ui& c, std::size_t s) {
                out.step[s] = step_cell(c, DELAY_SIDES[s], sync[s], h, context, links);
            });
    }
    return out;
}

// Uses the same rows and widths as the delay panel, so the two sections' columns line up when they
// are equally wide. It has its own link object and returns no responses.
void draw_filter_mod_panel(veska::Ui& ui, const veska::EditorContext& context) {
    ui.spacing_mut().item_spacing.y = 1.0f;
    ui.set_min_width(ui.available_width());
    ui.horizontal([](veska::Ui& row) { draw_section_title(row, "FILTER FREQ MODULATION"); });
    ui.add_space(1.0f);
    const float width = ui.available_width();
    const DelayCellWidths cells = delay_cell_widths(width);
    EditorLinks links;
    three_cell_row(ui, width, cells, "Source", tooltip::FILTER_SOURCE,
                   [&](veska::Ui& c, std::size_t s) {
                       const FilterModSideIds& side = FILTER_MOD_SIDES[s];
                       mode_combo(c, side.mode_combo, side.mode, cells.control, context, links);
                   });
    ui.add_space(1.0f);
    three_cell_row(ui, width, cells, "Amount", tooltip::FILTER_AMOUNT,
                   [&](veska::Ui& c, std::size_t s) {
                       widgets::param_drag_value(c, context, links, FILTER_MOD_SIDES[s].amount,
                                                 -100.0f, 100.0f, cells.control, COMBO_TEXT_SIZE);
                   });
}

} // namespace torvellin
