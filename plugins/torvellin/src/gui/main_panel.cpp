/*
 * Reserves a fixed-size area, paints the background once for each strip and draws the left and
 * right channel strips over it, with the link overlay last.
 */
#include "torvellin/gui/main_panel.hpp"

#include "torvellin/gui/channel_strip.hpp"
#include "torvellin/gui/editor.hpp"
#include "widgets/stereo_link.hpp"

namespace torvellin {

veska::Response draw_main_panel(veska::Ui& ui, const veska::EditorContext& context,
                                const TorvellinParams& params,
                                const std::shared_ptr<const widgets::UiTextures>& textures) {
    auto [rect, response] = ui.allocate_exact_size(
        {static_cast<float>(BASE_WIDTH), MAIN_PANEL_HEIGHT}, veska::Sense::hover());
    if (!ui.is_rect_visible(rect)) {
        // The space is already allocated here, so a hidden panel keeps its place in the layout.
        return response;
    }
    const float x = rect.min.x;
    const float y = rect.min.y;
    {
        veska::Painter painter = ui.painter_at(rect);
        const veska::Rect full_uv = veska::Rect::from_min_max({0.0f, 0.0f}, {1.0f, 1.0f});
        for (const float left : {x, x + RIGHT_STRIP_OFFSET}) {
            const veska::Rect half =
                veska::Rect::from_min_size({left, y}, {STRIP_WIDTH, MAIN_PANEL_HEIGHT});
            painter.image(textures->named.id(), half, full_uv, veska::Color32::WHITE);
        }
    }
    // The reset has to come before either strip draws and the overlay after both, so that the
    // overlay works from this frame and lies over the finished controls.
    widgets::reset_link_frame(ui);
    draw_channel_strip(ui, context, params, textures, StripSide::Left, x, y);
    draw_channel_strip(ui, context, params, textures, StripSide::Right, x + RIGHT_STRIP_OFFSET, y);
    widgets::draw_link_overlay(ui);
    return response;
}

} // namespace torvellin
