/*
 * Lays out the title, the zoom field and the right-aligned header controls, and applies zoom
 * edits. An edited zoom goes through change_zoom, which asks the host for the matching window size
 * before it changes the parameter, the cells or the GUI's zoom factor. The field starts from
 * cells.percent on each call, so after a refused resize it shows the old zoom again. The remaining
 * helpers format, size and match the values that header fields show.
 */
#include "torvellin/gui/title_bar.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "dsp/parse_number.hpp"
#include "torvellin/gui/editor.hpp"
#include "veska/core/numeric.hpp"

namespace torvellin {
namespace {

using veska::RichText;

// The zoom field moved to value: only when the host takes the new window size does the editor
// change its zoom, so it never draws for a size its window does not get.
void change_zoom(veska::Ui& ui, const veska::EditorContext& context, TorvellinParams& params,
                 TitleBarCells& cells, double value) {
    // Rounding comes before the clamp, so the zoom is a whole percent within the limits: 99.6
    // becomes 100 and z becomes 1.0.
    const std::uint32_t p = std::clamp(veska::saturating_round<std::uint32_t>(value),
                                       MIN_ZOOM_PERCENT, MAX_ZOOM_PERCENT);
    const float z = static_cast<float>(p) / 100.0f;
    const veska::EditorSize size = zoomed_window_size(z, !cells.expanded);
    if (!context.request_resize(size.width, size.height)) {
        return;
    }
    // The parameter, the cells and the GUI must change together, and only past the check above, or
    // the field would show one zoom while the editor draws another.
    params.gui_scale_percent.store(p, std::memory_order_relaxed);
    cells.zoom = z;
    cells.percent = p;
    ui.ctx().set_zoom_factor(z);
    ui.ctx().insert_temp<std::uint8_t>(cells.zoom_hold_key, ZOOM_HOLD_FRAMES);
}

std::string with_suffix(long long value, std::string_view suffix) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion fits.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string out(buf, res.ptr);
    out += suffix;
    return out;
}

} // namespace

RichText header_text(std::string_view text) {
    return RichText(std::string(text)).with_size(HEADER_TEXT_SIZE).with_color(HEADER_TEXT_COLOUR);
}

// Rounds as change_zoom does, so 99.6 reads "100%", the percent that would be applied.
std::string format_zoom_percent(double value) {
    return with_suffix(veska::saturating_round<std::int32_t>(value), "%");
}

// Prints two decimals with a point in any locale: 440 gives "A=440.00Hz".
std::string format_tuning(double value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return "A=" + std::string(buf, res.ptr) + "Hz";
}

std::optional<double> parse_drag_text(std::string_view text) {
    return dsp::parse_number(text);
}

TitleBarResponses draw_title_bar(veska::Ui& ui, const veska::EditorContext& context,
                                 TorvellinParams& params, TitleBarCells& cells) {
    TitleBarResponses out;
    ui.add_space(8.0f);
    ui.label(RichText(std::string(TITLE_TEXT))
                 .with_size(TITLE_TEXT_SIZE)
                 .with_color(HEADER_TEXT_COLOUR));
    ui.add_space(14.0f);
    out.size_label = ui.label(header_text("SIZE"));
    out.size_label.on_hover_text(hover_text::ZOOM);
    ui.add_space(3.0f);

    double value = cells.percent;
    veska::DragValueOptions zoom;
    zoom.min = MIN_ZOOM_PERCENT;
    zoom.max = MAX_ZOOM_PERCENT;
    zoom.speed = 0.5;
    zoom.text_size = HEADER_TEXT_SIZE;
    zoom.formatter = format_zoom_percent;
    zoom.parser = parse_drag_text;
    zoom.size = veska::Vec2{46.0f, 18.0f};
    out.zoom_field = ui.drag_value(value, zoom);
    out.zoom_field.on_hover_text(hover_text::ZOOM);
    if (out.zoom_field.changed) {
        change_zoom(ui, context, params, cells, value);
    }

    // Right-aligned by the width the row's texts give it, so that already the first frame of a
    // window ends where the later ones do (a width measured in one frame would come a frame
    // late, and change when the fonts arrive).
    const float width = header_controls_width(ui, cells.expanded);
    // When the row is too narrow the space stops at 0, and the controls follow the zoom field
    // directly.
    const float space = std::fmax(ui.available_width() - width - HEADER_RIGHT_MARGIN, 0.0f);
    // Snaps the space to steps of 1/32: 10.02 becomes 321 / 32 = 10.03125.
    ui.add_space(static_cast<float>(veska::round_half_away(32.0 * space) / 32.0));
    out.header_row = ui.horizontal(
        [&](veska::Ui& row) { out.header = draw_header_controls(row, context, params, cells); });
    return out;
}

// Measures a fixed sample text instead of the current value, so the field keeps its width while
// its digits change. Padding on both sides and 4 more are added, then the sum is rounded up.
float tuning_field_width(const veska::Ui& ui) {
    veska::FontId font = ui.text_font();
    font.size = HEADER_TEXT_SIZE;
    const float text_width =
        ui.painter().layout_no_wrap("A=488.88Hz", font, HEADER_TEXT_COLOUR).size.x;
    return std::ceil(text_width + 2.0f * ui.spacing().button_padding.x + 4.0f);
}

veska::Response tuning_drag_value(veska::Ui& ui, double& value) {
    const float w = tuning_field_width(ui);
    veska::DragValueOptions o;
    o.min = MIN_TUNING_HZ;
    o.max = MAX_TUNING_HZ;
    o.speed = 0.1;
    o.text_size = HEADER_TEXT_SIZE;
    o.formatter = format_tuning;
    o.parser = parse_drag_text;
    o.size = veska::Vec2{w, ui.interact_height()};
    return ui.drag_value(value, o);
}

// The tolerance lets a value that has lost some precision still match its entry. NaN matches none.
bool entry_selected(double v, double entry_value) {
    return std::fabs(v - entry_value) < 0.0001;
}

// Entry i stands for i sixths, which a double mostly cannot hold exactly: for i = 2, a value of
// 0.3333 is about 0.00003 off and still matches.
bool counted_entry_selected(double v, int i) {
    return entry_selected(v, static_cast<double>(i) / 6.0);
}

} // namespace torvellin
