// The look of the GUI toolkit: colours and strokes per widget state, and the spacing of layouts.
// Values only; any thread.
#pragma once

#include <optional>

#include "veska/editor_host/gui_fonts.hpp"
#include "veska/editor_host/gui_types.hpp"

namespace veska {

// The look of a widget in one interaction state.
struct WidgetVisuals {
    Color32 bg_fill;      // background of frames (check boxes, combo faces, drag fields)
    Color32 weak_bg_fill; // background of buttons and selectable labels
    Stroke bg_stroke;     // outline of the background
    float corner_radius = 2.0f;
    Stroke fg_stroke; // text and foreground marks
    float expansion = 0.0f;

    Color32 text_color() const { return fg_stroke.color; }
};

struct WidgetStates {
    WidgetVisuals noninteractive;
    WidgetVisuals inactive;
    WidgetVisuals hovered;
    WidgetVisuals active;
    WidgetVisuals open;
};

struct Selection {
    Color32 bg_fill;
    Stroke stroke;
};

struct Visuals {
    std::optional<Color32> override_text_color;
    WidgetStates widgets;
    Selection selection;
    Color32 hyperlink_color;
    Color32 faint_bg_color;
    Color32 extreme_bg_color;
    Color32 window_fill;
    Stroke window_stroke;
    float window_corner_radius = 6.0f;
    float menu_corner_radius = 6.0f;
    Color32 panel_fill;

    // The toolkit's standard dark visuals.
    static Visuals dark();

    // The override when set, else the non-interactive foreground colour.
    Color32 text_color() const;
    // The active widgets' foreground colour.
    Color32 strong_text_color() const;
    // The text colour faded half-way towards the window fill.
    Color32 weak_text_color() const;
    // The colour a disabled scope fades its shapes towards.
    Color32 fade_out_to_color() const { return widgets.noninteractive.weak_bg_fill; }
};

struct Spacing {
    Vec2 item_spacing{8.0f, 3.0f};
    Vec2 button_padding{4.0f, 1.0f};
    Vec2 window_margin{6.0f, 6.0f};
    Vec2 menu_margin{6.0f, 6.0f};
    Vec2 interact_size{40.0f, 18.0f};
    float combo_width = 100.0f;
    float combo_height = 200.0f;
    float icon_width = 14.0f;
    float icon_width_inner = 8.0f;
    float icon_spacing = 4.0f;
    float tooltip_width = 500.0f;
    float scroll_bar_width = 8.0f;
    float separator_spacing = 6.0f;
};

struct Style {
    Visuals visuals = Visuals::dark();
    Spacing spacing;
    // The font of text that names no size: the proportional family at 12.5 points.
    FontId body_font;
};

} // namespace veska
