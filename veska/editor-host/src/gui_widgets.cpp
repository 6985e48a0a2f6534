// The toolkit's own widgets: text, buttons, check boxes, separators, links and drag values.
#include <charconv>
#include <cstdio>

#include "gui_context_impl.hpp"

namespace veska {
namespace {

// Takes the decimals from the drag speed, so that one step is visible: 0.25 gives ceil(0.602) = 1
// decimal and 0.01 gives 2, with 6 as the most. A speed of 1 or more, zero, negative or not finite
// shows whole numbers.
std::string default_format(double value, double speed) {
    int decimals = 0;
    if (std::isfinite(speed) && speed > 0.0 && speed < 1.0) {
        decimals = static_cast<int>(std::fmin(std::ceil(-std::log10(speed)), 6.0));
    }
    char buf[64];
    // Fixed notation of a huge double can need over 300 digits; to_chars then reports an error
    // instead of writing past the 64 characters, and dashes are shown.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) {
        return "---";
    }
    return std::string(buf, res.ptr);
}

std::optional<double> default_parse(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    double v = 0.0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number must fill the whole trimmed text, so "12 px" is refused. So are an empty text, a
    // value out of double's range, and the "inf" and "nan" that from_chars itself accepts.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// Pushes a font and a window font scale so that ImGui's own widgets draw text at font.
class FontScope {
public:
    FontScope(GuiContext::Impl& m, const FontId& font) {
        // Without a font for the family nothing is pushed, and pushed_ stays false so that the
        // destructor pops nothing.
        ImFont* f = m.font_for(font.family);
        if (f == nullptr) {
            return;
        }
        ImGui::PushFont(f);
        pushed_ = true;
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        previous_scale_ = w->FontWindowScale;
        // The window scale is relative to the font's own size: 12 points asked of a 16 point base
        // gives 0.75. A size that is not a positive number falls back to the base, which is scale
        // 1.
        const float base = f->FontSize * ImGui::GetIO().FontGlobalScale;
        const float size = std::isfinite(font.size) && font.size > 0.0f ? font.size : base;
        ImGui::SetWindowFontScale(std::fmin(std::fmax(size / base, 0.05f), 20.0f));
    }
    // The scale is put back on the window that is current now, so the scope must end inside the
    // window in which it began.
    ~FontScope() {
        if (pushed_) {
            ImGui::SetWindowFontScale(previous_scale_);
            ImGui::PopFont();
        }
    }
    // A copy would pop the font a second time.
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    bool pushed_ = false;
    float previous_scale_ = 1.0f;
};

// A text's own colour, else the strong or weak text colour it asks for, else fallback.
Color32 chosen_text_color(const RichText& text, const Visuals& visuals, Color32 fallback) {
    if (text.color) {
        return *text.color;
    }
    if (text.strong) {
        return visuals.strong_text_color();
    }
    if (text.weak) {
        return visuals.weak_text_color();
    }
    return fallback;
}

// A button's size around its text: the padding on each side, at least the interact height.
Vec2 padded_size(const Galley& g, const Spacing& sp) {
    Vec2 size = g.size + sp.button_padding * 2.0f;
    // The minimum applies to the height alone; the width is just the text and its padding.
    size.y = std::fmax(size.y, sp.interact_size.y);
    return size;
}

// A line of text that takes its size in the layout and senses as asked.
Response sensing_label(Ui& ui, const RichText& text, Sense sense) {
    const Galley g = ui.layout_text(text, ui.text_color_of(text));
    auto [rect, resp] = ui.allocate_exact_size(g.size, sense);
    // Text scrolled out of view still takes its space and gets a response; only the drawing is
    // skipped, so the layout does not depend on visibility.
    if (ui.is_rect_visible(rect)) {
        ui.painter().galley(rect.min, g);
    }
    return resp;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Ui: text and widgets

FontId Ui::font_of(const RichText& text) const {
    FontId f = text_font_;
    // A size that is missing, zero, negative or not finite leaves the style's own size in place.
    if (text.size && std::isfinite(*text.size) && *text.size > 0.0f) {
        f.size = *text.size;
    }
    if (text.family) {
        // A family that was never loaded falls back to proportional, so that layout is not asked
        // for an unknown font.
        f.family = ctx_->impl().font_by_family.count(*text.family) != 0
                       ? *text.family
                       : FontFamily::proportional();
    }
    return f;
}

Color32 Ui::text_color_of(const RichText& text) const {
    return chosen_text_color(text, style_.visuals, style_.visuals.text_color());
}

Galley Ui::layout_text(const RichText& text, Color32 fallback) const {
    return painter().layout_no_wrap(text.text, font_of(text),
                                    chosen_text_color(text, style_.visuals, fallback));
}

Response Ui::label(const RichText& text) {
    return sensing_label(*this, text, Sense::hover());
}

Response Ui::clickable_label(const RichText& text) {
    return sensing_label(*this, text, Sense::click_only());
}

Response Ui::button(const RichText& text) {
    // The colour given here is provisional. The hover and press state is known after allocation,
    // which needs the text's size first, so the final colour is set on the finished galley below.
    Galley g = layout_text(text, style_.visuals.text_color());
    auto [rect, resp] = allocate_exact_size(padded_size(g, style_.spacing), Sense::click_only());
    if (is_rect_visible(rect)) {
        const WidgetVisuals& v = visuals_for(resp);
        if (!text.color) {
            g.color = style_.visuals.override_text_color.value_or(v.text_color());
        }
        Painter p = painter();
        // The expansion enlarges the painted frame but not the allocated rectangle, so hovering
        // does not push the neighbours away.
        p.add(RectShape{rect.expand(v.expansion), v.corner_radius, v.weak_bg_fill, v.bg_stroke});
        p.galley(Align2::CENTER_CENTER.anchor_size(rect.center(), g.size).min, g);
    }
    return resp;
}

Response Ui::selectable_label(bool selected, const RichText& text) {
    const Vec2 pad = style_.spacing.button_padding;
    Galley g = layout_text(text, style_.visuals.text_color());
    auto [rect, resp] = allocate_exact_size(padded_size(g, style_.spacing), Sense::click_only());
    if (is_rect_visible(rect)) {
        // Taken by value, since a selected label overwrites the fills and the stroke for this one
        // drawing.
        WidgetVisuals v = visuals_for(resp);
        if (selected) {
            v.weak_bg_fill = style_.visuals.selection.bg_fill;
            v.bg_fill = style_.visuals.selection.bg_fill;
            v.fg_stroke = style_.visuals.selection.stroke;
        }
        Painter p = painter();
        // At rest an unselected label is bare text; the frame appears on selection, hover, press
        // or keyboard focus.
        if (selected || resp.hovered || resp.is_pointer_button_down_on || resp.has_focus()) {
            p.add(
                RectShape{rect.expand(v.expansion), v.corner_radius, v.weak_bg_fill, v.bg_stroke});
        }
        // The text's own colour comes first. A selected label then takes the selection stroke even
        // where override_text_color is set; an unselected one follows the override.
        if (!text.color) {
            g.color = selected ? v.fg_stroke.color
                               : style_.visuals.override_text_color.value_or(v.text_color());
        }
        p.galley({rect.min.x + pad.x, rect.center().y - g.size.y * 0.5f}, g);
    }
    return resp;
}

Response Ui::checkbox(bool& checked, const RichText& text) {
    const Spacing& sp = style_.spacing;
    Galley g = layout_text(text, style_.visuals.text_color());
    // An empty text drops the gap as well, leaving just the box. With an icon of 14, a gap of 4
    // and a text 50 wide, the width is 68.
    const float text_w = text.text.empty() ? 0.0f : sp.icon_spacing + g.size.x;
    const Vec2 size{sp.icon_width + text_w, std::fmax(sp.interact_size.y, g.size.y)};
    auto [rect, resp] = allocate_exact_size(size, Sense::click_only());
    // Toggled before drawing, so the tick already shows the new state in the pass of the click.
    if (resp.clicked()) {
        checked = !checked;
        resp.mark_changed();
    }
    if (is_rect_visible(rect)) {
        const WidgetVisuals& v = visuals_for(resp);
        const Rect big = Rect::from_center_size(
            {rect.min.x + sp.icon_width * 0.5f, rect.center().y}, Vec2::splat(sp.icon_width));
        const Rect small = Rect::from_center_size(big.center(), Vec2::splat(sp.icon_width_inner));
        Painter p = painter();
        p.add(RectShape{big.expand(v.expansion), v.corner_radius, v.bg_fill, v.bg_stroke});
        if (checked) {
            // The tick runs from the middle of the left edge down to the bottom centre and up to
            // the top right corner of the inner square.
            p.line({{small.left(), small.center().y},
                    {small.center().x, small.bottom()},
                    {small.right(), small.top()}},
                   v.fg_stroke);
        }
        if (!text.text.empty()) {
            if (!text.color) {
                g.color = style_.visuals.override_text_color.value_or(v.text_color());
            }
            p.galley({big.max.x + sp.icon_spacing, rect.center().y - g.size.y * 0.5f}, g);
        }
    }
    return resp;
}

Response Ui::separator() {
    const float spacing = style_.spacing.separator_spacing;
    const Stroke stroke = style_.visuals.widgets.noninteractive.bg_stroke;
    // In a left-to-right row the line stands upright and is as tall as the row is so far; in other
    // directions it lies flat across the available width.
    if (layout_.direction == Layout::Direction::LeftToRight) {
        auto [rect, resp] = allocate_exact_size({spacing, row_height_}, Sense::hover());
        painter().line_segment({rect.center().x, rect.top()}, {rect.center().x, rect.bottom()},
                               stroke);
        return resp;
    }
    auto [rect, resp] = allocate_exact_size({available_width(), spacing}, Sense::hover());
    painter().line_segment({rect.left(), rect.center().y}, {rect.right(), rect.center().y}, stroke);
    return resp;
}

// Has two modes that share one place in the layout. Normally it is a framed number that can be
// dragged; a click stores its text under edit_key, and while that entry exists the later passes
// show a text field instead. Enter or loss of focus removes the entry and writes the parsed number
// back to value.
Response Ui::drag_value(double& value, const DragValueOptions& o) {
    auto& m = ctx_->impl();
    // The counter moves on in both modes, so the ids here and further down stay the same when
    // editing begins or ends. They depend on the order of calls in the Ui.
    const Id id = id_.with(++auto_id_counter_);
    const Id edit_key = id.with("kestrin:drag_value:edit");
    const Id focus_key = id.with("kestrin:drag_value:focus");
    FontId font = text_font_;
    if (o.text_size && std::isfinite(*o.text_size) && *o.text_size > 0.0f) {
        font.size = *o.text_size;
    }
    // Bounds given the wrong way round are put in order, so the clamps below can rely on lo <= hi.
    const double lo = std::fmin(o.min, o.max);
    const double hi = std::fmax(o.min, o.max);
    auto format = [&](double v) {
        return o.formatter ? o.formatter(v) : default_format(v, o.speed);
    };
    const Vec2 pad = style_.spacing.button_padding;
    Galley g =
        painter().layout_no_wrap(format(value) + o.suffix, font, style_.visuals.text_color());
    const Vec2 size =
        o.size ? sanitize_size(*o.size)
               : Vec2{std::fmax(g.size.x + 2.0f * pad.x, style_.spacing.interact_size.x),
                      std::fmax(g.size.y + 2.0f * pad.y, style_.spacing.interact_size.y)};
    // The place is taken before the mode is chosen, from the formatted value and not from the
    // typed text, so the layout does not jump when editing starts or while the user types.
    const Rect rect = place(size);
    advance_after(rect);

    // A disabled widget, or a call outside a pass, falls through to the plain display; the stored
    // text is not removed here.
    if (auto editing = ctx_->get_temp<std::string>(edit_key); editing && enabled_ && m.in_pass) {
        Response r;
        r.id = id;
        r.rect = rect;
        r.sense = Sense::click_and_drag();
        r.ctx_ = ctx_;
        char buf[256];
        // Text beyond 255 characters is cut. The "%s" keeps a percent sign in the text from being
        // read as a format.
        std::snprintf(buf, sizeof buf, "%s", editing->c_str());
        ImGui::SetCursorScreenPos(to_im(rect.min));
        ImGui::SetNextItemWidth(std::fmax(rect.width(), 1.0f));
        FontScope fs(m, font);
        const float text_h = ImGui::GetFontSize();
        // ImGui makes a field as tall as its font plus twice this padding, so a height of 20 with
        // text of 14 needs 3 above and below. The font size must therefore be read inside the
        // FontScope.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(pad.x, std::fmax((rect.height() - text_h) * 0.5f, 0.0f)));
        // Every drag value uses the label "##edit"; the pushed id tells the fields apart.
        ImGui::PushID(static_cast<int>(to_imgui_id(id)));
        if (ctx_->get_temp<bool>(focus_key)) {
            // The toolkit hands the focus over in its next frame: have that frame now, so the
            // first key the user types already reaches the field.
            ImGui::SetKeyboardFocusHere();
            // Removed after one use, or the field would grab the focus again in every pass and
            // could never be left.
            ctx_->remove_temp<bool>(focus_key);
            m.request_repaint_after(0.0);
        }
        const bool enter = ImGui::InputText("##edit", buf, sizeof buf,
                                            ImGuiInputTextFlags_EnterReturnsTrue |
                                                ImGuiInputTextFlags_AutoSelectAll);
        // Refers to the last submitted item, so it has to be asked before any other widget is
        // drawn.
        const bool deactivated = ImGui::IsItemDeactivated();
        r.hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        ImGui::PopStyleVar();
        // The buffer lives for this pass alone. With EnterReturnsTrue the call does not report
        // plain typing, so the text is stored each time.
        ctx_->insert_temp<std::string>(edit_key, std::string(buf));
        if (enter || deactivated) {
            ctx_->remove_temp<std::string>(edit_key);
            // Escape ends the editing too, but leaves value as it was.
            if (!m.input.key_pressed(Key::Escape)) {
                const std::string_view text(buf);
                const auto parsed = o.parser ? o.parser(text) : default_parse(text);
                // A custom parser may return NaN, which the clamp below would silently turn into
                // lo. Text that does not parse keeps the old value.
                if (parsed && !std::isnan(*parsed)) {
                    const double v = std::fmin(std::fmax(*parsed, lo), hi);
                    if (v != value) {
                        value = v;
                        r.mark_changed();
                    }
                }
            }
            m.request_repaint_after(0.0);
        }
        return r;
    }

    Response r = interact(rect, id, Sense::click_and_drag());
    if (r.dragged && std::isfinite(o.speed)) {
        // Screen y grows downwards, so subtracting it makes an upward drag increase the value: 10
        // right and 4 up at speed 0.1 adds 14 * 0.1 = 1.4.
        const double delta = static_cast<double>(r.drag_delta.x - r.drag_delta.y) * o.speed;
        if (delta != 0.0) {
            const double v = std::fmin(std::fmax(value + delta, lo), hi);
            // Dragging on against a bound leaves the value as it is and reports no change.
            if (v != value) {
                value = v;
                r.mark_changed();
            }
        }
    } else if (r.clicked() && enabled_) {
        // The suffix is left out because default_parse takes nothing but a number. The field
        // itself appears in the next pass, hence the repaint request.
        ctx_->insert_temp<std::string>(edit_key, format(value));
        ctx_->insert_temp<bool>(focus_key, true);
        m.request_repaint_after(0.0);
    }
    if (is_rect_visible(rect)) {
        const WidgetVisuals& v = visuals_for(r);
        // The galley was laid out before the drag was applied; redoing it shows the new number at
        // once, though the frame keeps the old size until the next pass.
        if (r.changed) {
            g = painter().layout_no_wrap(format(value) + o.suffix, font, g.color);
        }
        g.color = style_.visuals.override_text_color.value_or(v.text_color());
        Painter p = painter_at(rect.expand(v.expansion));
        p.add(RectShape{rect.expand(v.expansion), v.corner_radius, v.bg_fill, v.bg_stroke});
        p.galley(Align2::CENTER_CENTER.anchor_size(rect.center(), g.size).min, g);
    }
    return r;
}

} // namespace veska
