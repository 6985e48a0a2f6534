// Layout regions: placement, nesting, panels, scroll areas and grids.
#include "gui_context_impl.hpp"

namespace veska {
namespace {

// rect less the margin on each side.
Rect inside_margin(Rect rect, const Margin& m) {
    rect.min += Vec2{m.left, m.top};
    rect.max -= Vec2{m.right, m.bottom};
    return rect;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Ui: layout

Ui::Ui(GuiContext* ctx, Id id, Rect max_rect, Layout layout, Style style, void* window)
    : ctx_(ctx), id_(id), max_rect_(max_rect), clip_rect_(max_rect), cursor_(max_rect.min),
      layout_(layout), style_(std::move(style)), window_(window) {
    text_font_ = style_.body_font;
    // The used area starts as an empty rect at the cursor, so the first union in advance_after
    // measures from the point where content begins.
    min_rect_ = Rect{cursor_, cursor_};
    // A row starts as tall as one interactive control, so a shorter first item can already be
    // aligned within it.
    if (layout_.direction == Layout::Direction::LeftToRight) {
        row_height_ = style_.spacing.interact_size.y;
    }
    // max_rect can be far larger than what shows, as with the 1e6 high scroll content, so the clip
    // is cut down to the window's own clip rect.
    if (ImGuiWindow* w = as_window(window_)) {
        clip_rect_ = max_rect_.intersect(Rect{from_im(w->ClipRect.Min), from_im(w->ClipRect.Max)});
    }
}

const InputState& Ui::input() const {
    return ctx_->impl().input;
}

// A row gives up the width before the cursor; a column keeps its full width and gives up only the
// height above the cursor.
Rect Ui::available_rect() const {
    if (layout_.direction == Layout::Direction::LeftToRight) {
        return Rect{cursor_, max_rect_.max};
    }
    return Rect{{max_rect_.min.x, cursor_.y}, max_rect_.max};
}

void Ui::set_min_width(float w) {
    // The negated comparison turns away NaN along with zero and negative widths.
    if (!(w > 0.0f) || !std::isfinite(w)) {
        return;
    }
    min_rect_.max.x = std::fmax(min_rect_.max.x, min_rect_.min.x + w);
    max_rect_.max.x = std::fmax(max_rect_.max.x, max_rect_.min.x + w);
    note_extent(window_, min_rect_);
}

// Works out where an item of this size goes, without moving the cursor; the caller follows up with
// advance_after. The one state it changes is the row height, which grows for a taller item. In a
// row 18 high, a centred item 10 high sits 4 lower and an Align::Max item 8 lower. Items placed
// before the row grew stay where they are.
Rect Ui::place(Vec2 size) {
    size = sanitize_size(size);
    if (layout_.direction == Layout::Direction::LeftToRight) {
        float y = cursor_.y;
        if (size.y > row_height_) {
            row_height_ = size.y;
        } else if (layout_.cross_align == Align::Center) {
            y = cursor_.y + (row_height_ - size.y) * 0.5f;
        } else if (layout_.cross_align == Align::Max) {
            y = cursor_.y + row_height_ - size.y;
        }
        return Rect::from_min_size({cursor_.x, y}, size);
    }
    float x = max_rect_.min.x;
    if (layout_.cross_align == Align::Center) {
        x = max_rect_.center().x - size.x * 0.5f;
    } else if (layout_.cross_align == Align::Max) {
        x = max_rect_.max.x - size.x;
    }
    return Rect::from_min_size({x, cursor_.y}, size);
}

// Sets the cursor from the rect's far edge rather than adding to it: a rect ending at 50 with a
// spacing of 8 puts the next item at 58. A rect that is not finite is ignored, since one union
// with it would spoil the region's extent for good.
void Ui::advance_after(Rect rect) {
    if (!finite_rect(rect)) {
        return;
    }
    min_rect_ = min_rect_.union_with(rect);
    if (layout_.direction == Layout::Direction::LeftToRight) {
        cursor_.x = rect.max.x + style_.spacing.item_spacing.x;
    } else {
        cursor_.y = rect.max.y + style_.spacing.item_spacing.y;
    }
    note_extent(window_, rect);
}

// Moves only the cursor. min_rect_ does not grow, so space added after the last item is not part
// of the size the region reports.
void Ui::add_space(float amount) {
    if (!std::isfinite(amount)) {
        return;
    }
    if (layout_.direction == Layout::Direction::LeftToRight) {
        cursor_.x += amount;
    } else {
        cursor_.y += amount;
    }
}

// The child's id comes from a counter, so it depends on how many children were made before it: an
// extra child earlier in the pass shifts the ids of later ones. The child takes no space in the
// parent; the caller must advance or allocate once the size is known.
Ui Ui::make_child(Rect max_rect, Layout layout) {
    Ui c(ctx_, id_.with(++auto_id_counter_), max_rect, layout, style_, window_);
    c.clip_rect_ = clip_rect_;
    c.enabled_ = enabled_;
    c.text_font_ = text_font_;
    c.popup_clicked_ = popup_clicked_;
    return c;
}

// The union contains clip_rect_, and painter_at intersects with clip_rect_ again, so the result
// may paint over the whole clip area, including parts outside max_rect_.
Painter Ui::painter() const {
    return painter_at(max_rect_.union_with(clip_rect_));
}

Painter Ui::painter_at(Rect rect) const {
    Painter p;
    p.ctx_ = ctx_;
    ImGuiWindow* w = as_window(window_);
    // Without a window the draw list is null, and the painter then drops every shape.
    p.draw_list_ = w != nullptr ? w->DrawList : nullptr;
    p.clip_ = rect.intersect(clip_rect_);
    if (!enabled_) {
        p.fade_to_ = style_.visuals.fade_out_to_color();
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Ui: nesting

Response Ui::with_layout(Layout layout, const std::function<void(Ui&)>& content) {
    Ui child = make_child(available_rect(), layout);
    content(child);
    const Rect used = child.min_rect();
    advance_after(used);
    return interact(used, child.id_, Sense::hover());
}

Response Ui::scope(const std::function<void(Ui&)>& content) {
    return with_layout(layout_, content);
}

Response Ui::horizontal(const std::function<void(Ui&)>& content) {
    return with_layout(Layout::left_to_right(Align::Center), content);
}

Response Ui::horizontal_top(const std::function<void(Ui&)>& content) {
    return with_layout(Layout::left_to_right(Align::Min), content);
}

// Takes up the whole rect in the parent however little the content uses, and clips content that
// would spill over.
Response Ui::child_at_rect(Rect rect, Layout layout, const std::function<void(Ui&)>& content) {
    Ui child = make_child(rect, layout);
    child.clip_rect_ = clip_rect_.intersect(rect);
    content(child);
    return allocate_rect(rect, Sense::hover());
}

// The change stays within the scope's child. Passing true does not revive a disabled parent,
// because the child starts with the parent's enabled_ value.
Response Ui::add_enabled_ui(bool enabled, const std::function<void(Ui&)>& content) {
    return scope([&](Ui& ui) {
        if (!enabled) {
            ui.disable();
        }
        content(ui);
    });
}

Response Ui::frame(const Frame& frame, const std::function<void(Ui&)>& content) {
    Painter p = painter();
    // The background has to lie beneath the content, but its size depends on the content. The slot
    // holds its place in the paint order now and is filled below.
    const ShapeIdx slot = p.add(NoopShape{});
    const Margin& mg = frame.inner_margin;
    Ui child = make_child(inside_margin(available_rect(), mg), layout_);
    content(child);
    const Rect inner = child.min_rect();
    // Adds back the margin taken off before the content ran: with left 8 and top 4, content
    // starting at (100, 50) gives a frame starting at (92, 46).
    const Rect outer{inner.min - Vec2{mg.left, mg.top}, inner.max + Vec2{mg.right, mg.bottom}};
    p.set(slot, RectShape{outer, frame.corner_radius, frame.fill, frame.stroke});
    return allocate_rect(outer, Sense::hover());
}

Response Ui::top_panel(Id id, float height, const Frame& frame, bool separator,
                       const std::function<void(Ui&)>& content) {
    const Rect avail = available_rect();
    const float h = std::isfinite(height) ? std::fmax(height, 0.0f) : 0.0f;
    const Rect panel{avail.min, {avail.max.x, avail.min.y + h}};
    Painter p = painter_at(panel);
    p.add(RectShape{panel, frame.corner_radius, frame.fill, frame.stroke});
    Ui child(ctx_, id, inside_margin(panel, frame.inner_margin), Layout::top_down(), style_,
             window_);
    child.clip_rect_ = clip_rect_.intersect(panel);
    child.enabled_ = enabled_;
    child.text_font_ = text_font_;
    content(child);
    if (separator) {
        const Stroke s = style_.visuals.widgets.noninteractive.bg_stroke;
        // Drawn with the region's painter, since the panel's clip would cut off the half of the
        // line below its edge.
        painter().line_segment({panel.min.x, panel.max.y}, {panel.max.x, panel.max.y}, s);
    }
    // advance_after is bypassed so that no item spacing is added, and the next panel starts
    // exactly at this one's lower edge.
    min_rect_ = min_rect_.union_with(panel);
    cursor_.y = panel.max.y;
    note_extent(window_, panel);
    return interact(panel, id, Sense::hover());
}

// Takes all the space that is left, so it belongs after the top panels; afterwards the cursor is
// at the bottom and no height remains.
Response Ui::central_panel(const Frame& frame, const std::function<void(Ui&)>& content) {
    const Rect panel = available_rect();
    Painter p = painter_at(panel);
    p.add(RectShape{panel, frame.corner_radius, frame.fill, frame.stroke});
    Ui child = make_child(inside_margin(panel, frame.inner_margin), Layout::top_down());
    child.clip_rect_ = clip_rect_.intersect(panel);
    content(child);
    min_rect_ = min_rect_.union_with(panel);
    cursor_.y = panel.max.y;
    note_extent(window_, panel);
    return interact(panel, child.id_, Sense::hover());
}

// The height comes from the content height measured in the previous pass, or max_h when there is
// none yet. With a max_height of 300, content of 20 gives 64, content of 120 gives 120, and
// content of 500 gives 300 and scrolls.
Response Ui::vertical_scroll_area(Id id, float max_height,
                                  const std::function<void(Ui&)>& content) {
    auto& m = ctx_->impl();
    const Id key = id.with("kestrin:scroll:content_height");
    const float max_h = std::isfinite(max_height) ? std::fmax(max_height, 1.0f) : 1e6f;
    const float content_h = ctx_->get_temp<float>(key).value_or(max_h);
    const float min_h = std::fmin(64.0f, max_h);
    const float h = std::fmin(std::fmax(content_h, min_h), max_h);
    const Rect rect = place({std::fmax(available_width(), 1.0f), h});
    advance_after(rect);
    // Outside a pass the area still takes its space, but no ImGui window is opened and the content
    // does not run.
    if (!m.in_pass) {
        return interact(rect, id, Sense::hover());
    }
    ImGui::SetCursorScreenPos(to_im(rect.min));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::BeginChild(to_imgui_id(id), to_im(rect.size()), false, ImGuiWindowFlags_NoSavedSettings);
    // Popped at once so that windows opened by the content keep their own padding.
    ImGui::PopStyleVar();
    {
        // EndChild must follow BeginChild whatever it returned. The destructor also covers content
        // that throws, and the block ends before interact so that the outer window is current
        // again.
        struct End {
            ~End() { ImGui::EndChild(); }
        } end;
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        // ImGui has already taken the scroll offset off this position, so content laid out from
        // here moves with the scrollbar.
        const Vec2 start = from_im(w->DC.CursorPos);
        const float inner_w = std::fmax(w->InnerRect.GetWidth(), 1.0f);
        Ui inner(ctx_, id.with("content"), Rect::from_min_size(start, {inner_w, 1e6f}),
                 Layout::top_down(), style_, w);
        inner.clip_rect_ = clip_rect_.intersect(
            Rect{from_im(w->InnerClipRect.Min), from_im(w->InnerClipRect.Max)});
        inner.enabled_ = enabled_;
        inner.text_font_ = text_font_;
        inner.popup_clicked_ = popup_clicked_;
        content(inner);
        const float measured = inner.min_rect().height();
        // A changed height is stored and another pass requested, since this pass was laid out with
        // the old one. Once the height holds steady the requests stop.
        if (measured != content_h) {
            ctx_->insert_temp<float>(key, measured);
            m.request_repaint_after(0.0);
        }
    }
    return interact(rect, id, Sense::hover());
}

// ---------------------------------------------------------------------------------------------
// Grid

Response Grid::show(Ui& ui, const std::function<void(Grid&)>& rows) {
    ui_ = &ui;
    const Id key = id_.with("kestrin:grid:widths");
    widths_ = ui.ctx().get_temp<std::vector<float>>(key).value_or(std::vector<float>{});
    // Copes with a column count that differs from the stored pass: surplus widths go and new
    // columns start at zero.
    widths_.resize(columns_, 0.0f);
    measured_.assign(columns_, 0.0f);
    start_ = ui.cursor();
    row_top_ = start_.y;
    row_height_ = 0.0f;
    column_ = 0;
    used_ = Rect{start_, start_};
    rows(*this);
    if (column_ > 0) {
        end_row();
    }
    // Column widths settle over passes: this pass used the stored widths, so any difference is
    // saved and drawn again.
    if (measured_ != widths_) {
        ui.ctx().insert_temp<std::vector<float>>(key, measured_);
        ui.ctx().request_repaint();
    }
    ui.advance_after(used_);
    ui_ = nullptr;
    return ui.interact(used_, id_, Sense::hover());
}

Response Grid::cell(const std::function<void(Ui&)>& content) {
    Response r;
    // Cells beyond the column count, or outside show, are skipped and return an empty response.
    if (ui_ == nullptr || column_ >= columns_) {
        return r;
    }
    float x = start_.x;
    for (std::size_t c = 0; c < column_; ++c) {
        // The larger of the stored and current width keeps cells clear of wider content seen
        // earlier in this pass. With widths 40 and 60 and a spacing of 8, the third column starts
        // 116 from the left.
        x += std::fmax(widths_[c], measured_[c]) + spacing_.x;
    }
    // The last column gets all the remaining width; the others get their stored width, at least 1.
    const float w = column_ + 1 == columns_ ? std::fmax(ui_->max_rect().max.x - x, 1.0f)
                                            : std::fmax(widths_[column_], 1.0f);
    Ui cell = ui_->make_child(Rect::from_min_size({x, row_top_}, {w, 1e6f}),
                              Layout::left_to_right(Align::Center));
    content(cell);
    const Rect used = cell.min_rect();
    // Measures what the content used, not the width it was offered, so a column can grow or shrink
    // in the next pass.
    measured_[column_] = std::fmax(measured_[column_], used.width());
    row_height_ = std::fmax(row_height_, used.height());
    used_ = used_.union_with(used);
    ++column_;
    r.rect = used;
    return r;
}

// A row without cells has no height and moves the next one down by the spacing alone.
void Grid::end_row() {
    row_top_ += row_height_ + spacing_.y;
    row_height_ = 0.0f;
    column_ = 0;
}

} // namespace veska
