// Popups: combo boxes and context menus, with their open state kept in the context.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "gui_context_impl.hpp"

namespace veska {
namespace {

constexpr float CONTEXT_POPUP_OFFSET = 2.0f;

} // namespace

// Opening a popup that is already open replaces its state and gives it the highest order, which
// marks it as the innermost one.
void GuiContext::Impl::open_popup(Id popup_id, Rect anchor, Vec2 position) {
    PopupState st;
    st.anchor = anchor;
    st.position = position;
    st.order = ++popup_order;
    st.last_rect = anchor; // opened this pass: the releasing click is inside
    popups[popup_id.value()] = st;
}

// Runs when the pass's popups have been shown, because it relies on their seen flags and
// last_rect. It drops popups that were not shown, then those a release fell outside of, and last
// the topmost one on Escape.
void GuiContext::Impl::close_popups_after_pass() {
    for (auto it = popups.begin(); it != popups.end();) {
        it = it->second.seen ? std::next(it) : popups.erase(it);
    }
    const bool any_release =
        std::any_of(std::begin(input.released), std::end(input.released), [](bool r) { return r; });
    if (any_release && input.interact_pos) {
        const Vec2 p = *input.interact_pos;
        std::vector<std::uint64_t> to_close;
        for (const auto& [id, popup] : popups) {
            bool inside = popup.anchor.contains(p);
            for (const auto& [other_id, other] : popups) {
                // A release inside a popup keeps that popup and those opened before it. With a
                // parent of order 1 and a child of order 2, a click in the child keeps both, while
                // one in the parent closes the child unless it hits the child's anchor.
                if (other.order >= popup.order && other.last_rect.contains(p)) {
                    inside = true;
                }
            }
            if (!inside) {
                to_close.push_back(id);
            }
        }
        // Erased only after the loops, since each check needs the full set of popups and erasing
        // would disturb the iteration.
        for (auto id : to_close) {
            popups.erase(id);
        }
        if (!to_close.empty()) {
            request_repaint_after(0.0);
        }
    }
    if (input.key_pressed(Key::Escape) && !popups.empty()) {
        // Escape closes one popup at a time, the one opened last, so nested menus fold up step by
        // step.
        auto top = std::max_element(popups.begin(), popups.end(), [](const auto& a, const auto& b) {
            return a.second.order < b.second.order;
        });
        popups.erase(top);
        request_repaint_after(0.0);
    }
}

// Shows an open popup as its own ImGui window and returns false if it is not open or no pass is
// running. Callers open it through open_popup first.
bool Ui::show_popup(Id popup_id, Vec2 pos, float min_width, float max_height,
                    const std::function<void(Ui&)>& content) {
    auto& m = ctx_->impl();
    auto it = m.popups.find(popup_id.value());
    if (it == m.popups.end() || !m.in_pass) {
        return false;
    }
    // Must be set in every pass in which the popup should live on, or close_popups_after_pass
    // removes it.
    it->second.seen = true;
    const Spacing& sp = style_.spacing;
    char name[48];
    // The id makes the window name unique, and ImGui does not display what follows the two hash
    // signs. The name takes 31 bytes with its terminator, so it fits.
    std::snprintf(name, sizeof name, "##veska_popup_%016" PRIx64, popup_id.value());
    ImGui::SetNextWindowPos(to_im(pos));
    ImGui::SetNextWindowSizeConstraints(
        ImVec2(std::fmax(min_width, 1.0f), 1.0f),
        ImVec2(FLT_MAX, max_height > 0.0f && std::isfinite(max_height) ? max_height : FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, to_im(sp.menu_margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style_.visuals.menu_corner_radius);
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar(2);
    // Calls End even when the content throws, and only after the window's position and size have
    // been read below.
    struct End {
        ~End() { ImGui::End(); }
    } end;
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    ImGui::BringWindowToDisplayFront(w);
    const Vec2 start = from_im(w->DC.CursorPos);
    // The padding on both sides comes off the minimum: 120 with a margin of 6 leaves 108. Wider
    // content, as ImGui last measured it, widens the layout.
    const float inner_w = std::fmax(min_width - 2.0f * sp.menu_margin.x, w->ContentSizeIdeal.x);
    Ui popup(ctx_, popup_id, Rect::from_min_size(start, {std::fmax(inner_w, 1.0f), 1e6f}),
             Layout::top_down(), style_, w);
    popup.text_font_ = text_font_;
    bool clicked = false;
    // Points to a local variable, and regions made inside the popup take over the same pointer, so
    // none of them may be kept beyond this call.
    popup.popup_clicked_ = &clicked;
    content(popup);
    // Looked up again because the content may have closed this popup, which would leave the first
    // iterator dangling.
    auto again = m.popups.find(popup_id.value());
    if (again != m.popups.end()) {
        // Records where the window is now, so that clicks at the end of the pass are tested
        // against it.
        again->second.last_rect = Rect::from_min_size(from_im(w->Pos), from_im(w->Size));
        if (clicked) {
            m.popups.erase(again);
            m.request_repaint_after(0.0);
        }
    }
    return true;
}

// A click on the button toggles the popup. The button's rect is the popup's anchor, so
// close_popups_after_pass treats that click as inside and does not undo the opening.
Response Ui::combo_box(Id id_salt, const RichText& selected_text, float width,
                       const std::function<void(Ui&)>& popup) {
    auto& m = ctx_->impl();
    const Id popup_id = id_salt.with("popup");
    const float w = std::isfinite(width) && width > 0.0f ? width : style_.spacing.combo_width;
    const Rect rect = place({w, style_.spacing.interact_size.y});
    advance_after(rect);
    Response r = interact(rect, id_salt, Sense::click_only());
    bool open = m.popups.count(popup_id.value()) != 0;
    if (r.clicked()) {
        if (open) {
            m.popups.erase(popup_id.value());
        } else {
            m.open_popup(popup_id, rect, rect.left_bottom());
        }
        open = !open;
        m.request_repaint_after(0.0);
    }
    if (is_rect_visible(rect)) {
        const WidgetVisuals& v = open ? style_.visuals.widgets.open : visuals_for(r);
        const Spacing& sp = style_.spacing;
        Painter p = painter_at(rect.expand(v.expansion));
        p.add(RectShape{rect.expand(v.expansion), v.corner_radius, v.weak_bg_fill, v.bg_stroke});
        const Rect icon = Rect::from_center_size(
            {rect.max.x - sp.button_padding.x - sp.icon_width * 0.5f, rect.center().y},
            Vec2::splat(sp.icon_width_inner));
        p.add(PathShape{{icon.left_top() + Vec2{0.0f, icon.height() * 0.25f},
                         icon.right_top() + Vec2{0.0f, icon.height() * 0.25f},
                         {icon.center().x, icon.bottom() - icon.height() * 0.25f}},
                        true,
                        v.fg_stroke.color,
                        {}});
        Galley g =
            layout_text(selected_text, style_.visuals.override_text_color.value_or(v.text_color()));
        Painter text_p =
            p.with_clip_rect(Rect{rect.min, {icon.min.x - sp.icon_spacing, rect.max.y}});
        text_p.galley({rect.min.x + sp.button_padding.x, rect.center().y - g.size.y * 0.5f}, g);
    }
    if (open) {
        if (auto it = m.popups.find(popup_id.value()); it != m.popups.end()) {
            // Refreshed in every pass, because the button moves when the layout changes or
            // scrolls.
            it->second.anchor = rect;
            it->second.position = rect.left_bottom();
        }
        show_popup(popup_id, rect.left_bottom(), rect.width(), style_.spacing.combo_height, popup);
    }
    return r;
}

// Applies the request to the stored open state, shows the popup if it is wanted, and returns
// whether it is still open. Asking to open an open popup changes nothing, so it keeps its place.
bool Ui::context_popup(Id popup_id, PopupRequest request, float min_width,
                       const std::function<void(Ui&)>& content) {
    auto& m = ctx_->impl();
    const bool open = m.popups.count(popup_id.value()) != 0;
    bool want = open;
    switch (request) {
    case PopupRequest::None:
        break;
    case PopupRequest::Open:
        want = true;
        break;
    case PopupRequest::Close:
        want = false;
        break;
    }
    if (want != open) {
        if (want) {
            // Without a pointer position the menu opens at the layout cursor.
            const Vec2 pointer = m.input.interact_pos.value_or(cursor_);
            // Just off the pointer: a menu under the pointer would take the next click away from
            // the control that opened it, which a second right click closes.
            m.open_popup(popup_id, Rect::from_center_size(pointer, Vec2::splat(1.0f)),
                         pointer + Vec2::splat(CONTEXT_POPUP_OFFSET));
        } else {
            m.popups.erase(popup_id.value());
        }
        m.request_repaint_after(0.0);
    }
    if (!want) {
        return false;
    }
    // Uses the position stored on opening, so the menu stays put while the pointer moves.
    const Vec2 pos = m.popups[popup_id.value()].position;
    show_popup(popup_id, pos, min_width, 0.0f, content);
    // Checked again because a click in the content may have closed the popup during show_popup.
    return m.popups.count(popup_id.value()) != 0;
}

} // namespace veska
