/*
 * Builds the editor's dark widget colours and puts the editor's font face ahead of the default
 * ones. The two functions are independent: one returns a value, the other changes the context it
 * is given.
 */
#include "veska/editor_host/theme.hpp"

namespace veska {

Visuals editor_widget_visuals() {
    // What is not assigned below, such as the corner radii and the hyperlink colour, keeps the
    // dark preset's value.
    Visuals v = Visuals::dark();
    const auto rgb = Color32::from_rgb;
    v.override_text_color = rgb(0xE6, 0xE6, 0xEB);
    v.widgets.noninteractive.fg_stroke = {1.0f, rgb(0x8C, 0x8C, 0x99)};
    v.widgets.noninteractive.bg_fill = rgb(0x2E, 0x2E, 0x38);
    v.widgets.inactive.fg_stroke = {1.0f, rgb(0xE6, 0xE6, 0xEB)};
    v.widgets.inactive.bg_fill = rgb(0x40, 0x40, 0x4D);
    v.widgets.hovered.fg_stroke = {1.5f, rgb(0xFF, 0xFF, 0xFF)};
    v.widgets.hovered.bg_fill = rgb(0x4D, 0x4D, 0x5C);
    v.widgets.active.fg_stroke = {1.0f, rgb(0xFF, 0xFF, 0xFF)};
    v.widgets.active.bg_fill = rgb(0x4D, 0x99, 0xF2);
    v.selection.stroke = {1.0f, rgb(0x4D, 0x99, 0xF2)};
    // #4D99F2 at 40 % opacity, premultiplied.
    v.selection.bg_fill = Color32::from_rgba_premultiplied(31, 61, 97, 102);
    v.faint_bg_color = rgb(0x2E, 0x2E, 0x38);
    v.extreme_bg_color = rgb(0x14, 0x14, 0x1A);
    v.window_fill = rgb(0x2E, 0x2E, 0x38);
    v.panel_fill = rgb(0x1F, 0x1F, 0x24);
    return v;
}

void install_editor_font(GuiContext& gui, std::span<const std::uint8_t> bytes) {
    FontDefinitions defs = FontDefinitions::defaults();
    defs.font_data.insert_or_assign(EDITOR_FONT_NAME, FontData::from_static(bytes));
    for (const FontFamily& family : {FontFamily::proportional(), FontFamily::monospace()}) {
        auto& list = defs.families[family];
        // Going in at the front puts this face ahead of the defaults, which stay in the list
        // behind it.
        list.insert(list.begin(), EDITOR_FONT_NAME);
    }
    gui.set_fonts(std::move(defs));
}

} // namespace veska
