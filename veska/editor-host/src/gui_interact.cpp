// Responses: hover, clicks, drags and focus of an allocated area.
#include "gui_context_impl.hpp"

namespace veska {
// ---------------------------------------------------------------------------------------------
// Response

Response& Response::on_hover_text(std::string_view text) {
    if (!hovered || ctx_ == nullptr || text.empty()) {
        return *this;
    }
    auto& m = ctx_->impl();
    if (!m.in_pass || m.input.any_down()) {
        return *this;
    }
    ImGui::BeginTooltip();
    // Closes the tooltip on every way out of the function. Being declared before tip, it is
    // destroyed after it, so the region ends while its window is still open.
    struct End {
        ~End() { ImGui::EndTooltip(); }
    } end;
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const Vec2 start = from_im(w->DC.CursorPos);
    Ui tip(ctx_, id.with("tooltip"),
           Rect::from_min_size(start, {m.style.spacing.tooltip_width, 1e6f}), Layout::top_down(),
           m.style, w);
    // The tooltip lies outside the area of the widget that asked for it, so no inherited clip may
    // cut it. The region's huge height likewise leaves only the width as a limit for the text.
    tip.set_clip_rect(Rect::everything());
    tip.label(RichText(std::string(text)));
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Ui: interaction

Response Ui::interact(Rect rect, Id id, Sense sense) {
    // Combines ImGui's hover, active and focus state with the press record in m.active. A press
    // makes the widget active, later passes turn it into a drag or a click, and the release clears
    // both records. The caller must invoke it again each pass with the same id, or the interaction
    // is lost.
    auto& m = ctx_->impl();
    Response r;
    r.id = id;
    r.rect = rect;
    r.sense = sense;
    r.enabled = enabled_;
    r.ctx_ = ctx_;
    if (!m.in_pass || !finite_rect(rect)) {
        return r;
    }
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* win = as_window(window_);
    // Hit testing uses only the visible part, while the response keeps the full rectangle.
    const Rect vis = rect.intersect(clip_rect_);
    const ImRect bb(to_im(vis.min), to_im(vis.max));
    const ImGuiID iid = to_imgui_id(id);
    const bool can_see = vis.is_positive() && g.CurrentWindow == win;
    if (!sense.interactive() || !enabled_) {
        // An id of 0 tests hovering without claiming it, so passive or disabled areas take neither
        // activation nor focus.
        r.hovered = enabled_ && can_see && ImGui::ItemHoverable(bb, 0);
        return r;
    }
    bool added = false;
    if (can_see) {
        added = ImGui::ItemAdd(bb, iid);
    }
    if (g.ActiveId == iid) {
        // ImGui drops an active id that is not renewed each frame. This keeps a drag going while
        // the widget is clipped out of view.
        ImGui::KeepAliveID(iid);
    }
    const bool hovered = added && ImGui::ItemHoverable(bb, iid);
    r.hovered = hovered;
    r.focused_ = g.NavId == iid;
    const InputState& in = m.input;
    ActiveInteraction& act = m.active;

    if (hovered && g.ActiveId != iid) {
        for (int b = 0; b < POINTER_BUTTON_COUNT; ++b) {
            // The left button activates any interactive area, but other buttons need click sense.
            // If several go down in one pass, the lowest index wins.
            if (!in.pressed[b] || (b != 0 && !sense.click)) {
                continue;
            }
            ImGui::SetActiveID(iid, win);
            ImGui::SetFocusID(iid, win);
            ImGui::FocusWindow(win);
            act = {};
            act.id = iid;
            act.button = b;
            act.press_pos = in.interact_pos.value_or(rect.center());
            act.press_time = in.time;
            break;
        }
    }
    // Both must match, as ImGui can move its active id elsewhere while the record still names this
    // widget.
    if (g.ActiveId == iid && act.id == iid) {
        const int b = act.button;
        if (!in.down[b]) {
            const bool over = in.interact_pos && vis.contains(*in.interact_pos);
            // A click needs feed_input's verdict on time and travel as well as a release over the
            // visible part.
            if (sense.click && !act.dragging && in.clicked[b] && over) {
                r.clicked_by[b] = true;
            }
            if (act.dragging) {
                r.drag_stopped = true;
            }
            ImGui::ClearActiveID();
            act = {};
        } else {
            r.is_pointer_button_down_on = true;
            if (sense.drag && b == 0 && !act.dragging) {
                const float travel =
                    in.interact_pos ? (*in.interact_pos - act.press_pos).length() : 0.0f;
                // These are the limits of the click test, so a press held for 1 s becomes a drag
                // even without movement.
                if (travel > MAX_CLICK_DISTANCE || in.time - act.press_time > MAX_CLICK_DURATION) {
                    act.dragging = true;
                    r.drag_started = true;
                }
            }
            if (act.dragging) {
                // The first dragged pass counts the travel since the press, so the points a
                // drag needs to start are not lost.
                r.dragged = true;
                // With a press at x = 100 and passes at 104 and 109, the first does not start a
                // drag and the second reports 9, not 5. Later passes report only their own
                // movement.
                r.drag_delta = r.drag_started
                                   ? in.interact_pos.value_or(act.press_pos) - act.press_pos
                                   : in.pointer_delta;
            }
        }
    }
    if (sense.click && g.NavActivateId == iid && iid != 0) {
        r.keyboard_clicked = true;
    }
    if (r.clicked() && popup_clicked_ != nullptr) {
        *popup_clicked_ = true;
    }
    return r;
}

std::pair<Rect, Response> Ui::allocate_exact_size(Vec2 size, Sense sense) {
    // The id comes from a running count, so allocating a widget in some passes only shifts the ids
    // of those after it and can break a drag in progress.
    const Rect rect = place(size);
    advance_after(rect);
    const Id id = id_.with(++auto_id_counter_);
    return {rect, interact(rect, id, sense)};
}

Response Ui::allocate_rect(Rect rect, Sense sense) {
    advance_after(rect);
    return interact(rect, id_.with(++auto_id_counter_), sense);
}

const WidgetVisuals& Ui::visuals_for(const Response& r) const {
    const WidgetStates& w = style_.visuals.widgets;
    if (!r.enabled || !r.sense.interactive()) {
        return w.noninteractive;
    }
    // Tested before hover, so a widget keeps its pressed look when the pointer is dragged off it.
    if (r.is_pointer_button_down_on || r.dragged) {
        return w.active;
    }
    if (r.hovered) {
        return w.hovered;
    }
    return w.inactive;
}

} // namespace veska
