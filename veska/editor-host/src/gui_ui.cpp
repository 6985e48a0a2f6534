/*
 * Implements an immediate-mode widget layer on top of ImGui: each call reserves space, reads input
 * and paints in the same pass. Ui keeps its own cursor and extents, turns a size into a rectangle,
 * asks interact for a Response, then paints through a Painter that clips and fades shapes into the
 * window's draw list. State that must outlive a pass, such as open popups, the active press, edit
 * text and measured sizes, lives in the context and is found again by Id. Ids mostly come from a
 * per-Ui counter, so widgets must be issued in a stable order from pass to pass. Sizes learned too
 * late for the current pass are stored and followed by a repaint request.
 */
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "gui_context_impl.hpp"

namespace veska {
namespace {

// Beyond this travel, or after MAX_CLICK_DURATION, a press on a widget that senses both clicks and
// drags turns into a drag; see interact.
constexpr float MAX_CLICK_DISTANCE = 6.0f;
constexpr double MAX_CLICK_DURATION = 0.8;
// Matches what ImGui's default 16-bit index type can address. Paths are held to an eighth of it,
// 8191 points, because outlines and fills produce several vertices per point.
constexpr std::size_t MAX_MESH_VERTICES = 65535;

bool finite2(Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}
bool finite_rect(const Rect& r) {
    return finite2(r.min) && finite2(r.max);
}

// Turns NaN, infinite, zero and negative sizes into 0 and caps the rest at 1e6, so one bad size
// cannot poison the cursor and extents computed from it.
Vec2 sanitize_size(Vec2 s) {
    auto f = [](float v) { return (std::isfinite(v) && v > 0.0f) ? std::fmin(v, 1e6f) : 0.0f; };
    return {f(s.x), f(s.y)};
}

ImTextureID atlas_texture() {
    return ImGui::GetIO().Fonts->TexID;
}

ImTextureID to_imgui_texture(TextureId t) {
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(t.value));
}

ImGuiWindow* as_window(void* w) {
    return static_cast<ImGuiWindow*>(w);
}

// Widgets here bypass ImGui's own layout, so the window has to be told how far the content
// reaches. Without this, scroll ranges and auto-sized windows would ignore them. A null window or
// non-finite rectangle is skipped.
void note_extent(void* window, const Rect& r) {
    ImGuiWindow* w = as_window(window);
    if (w == nullptr || !finite_rect(r)) {
        return;
    }
    w->DC.CursorMaxPos = ImMax(w->DC.CursorMaxPos, to_im(r.max));
    w->DC.IdealMaxPos = ImMax(w->DC.IdealMaxPos, to_im(r.max));
}

// Derives the number of decimals from the drag speed: 0.05 gives 1.3, rounded up to 2, while a
// speed of 1 or more gives none. Six is the ceiling. A value too long for the buffer in fixed
// notation yields "---".
std::string default_format(double value, double speed) {
    int decimals = 0;
    if (std::isfinite(speed) && speed > 0.0 && speed < 1.0) {
        decimals = static_cast<int>(std::fmin(std::ceil(-std::log10(speed)), 6.0));
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) {
        return "---";
    }
    return std::string(buf, res.ptr);
}

// Accepts a number only when it fills the whole text apart from surrounding spaces and tabs, so
// "12px" and an empty string both fail. The finite check also rejects "inf" and "nan", which
// from_chars would accept.
std::optional<double> default_parse(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    double v = 0.0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// Pushes a font and a window font scale so that ImGui's own widgets draw text at font.
class FontScope {
public:
    // The scale is the wanted size over the font's base size: a 13 pixel font asked for 26 gets
    // 2.0. A missing font leaves pushed_ false, so the destructor undoes nothing. An unusable size
    // falls back to the base, giving a scale of 1.
    FontScope(GuiContext::Impl& m, const FontId& font) {
        ImFont* f = m.font_for(font.family);
        if (f == nullptr) {
            return;
        }
        ImGui::PushFont(f);
        pushed_ = true;
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        previous_scale_ = w->FontWindowScale;
        const float base = f->FontSize * ImGui::GetIO().FontGlobalScale;
        const float size = std::isfinite(font.size) && font.size > 0.0f ? font.size : base;
        ImGui::SetWindowFontScale(std::fmin(std::fmax(size / base, 0.05f), 20.0f));
    }
    ~FontScope() {
        if (pushed_) {
            // The scale belongs to the window and would otherwise carry over to later widgets in
            // it.
            ImGui::SetWindowFontScale(previous_scale_);
            ImGui::PopFont();
        }
    }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    bool pushed_ = false;
    float previous_scale_ = 1.0f;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Shapes

void draw_shape_into(GuiContext::Impl& m, ImDrawList* list, const Shape& shape,
                     const std::optional<Color32>& fade) {
    // A disabled Ui supplies a fade colour, and each colour then moves halfway toward it before
    // conversion to ImGui's packed format.
    auto col = [&fade](Color32 c) {
        if (fade) {
            c = c.lerp_to(*fade, 0.5f);
        }
        return to_imgui_color(c);
    };
    auto stroke_ok = [](const Stroke& s) { return std::isfinite(s.width) && s.is_visible(); };
    auto width_of = [](const Stroke& s) { return std::fmin(s.width, 1000.0f); };
    // A NoopShape matches none of the branches and therefore draws nothing. The branches test
    // their geometry first, because a NaN written to the vertex buffer would corrupt the drawing.
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, LineSegmentShape>) {
                if (stroke_ok(s.stroke) && finite2(s.a) && finite2(s.b)) {
                    list->AddLine(to_im(s.a), to_im(s.b), col(s.stroke.color), width_of(s.stroke));
                }
            } else if constexpr (std::is_same_v<T, PathShape>) {
                if (s.points.size() < 2 || s.points.size() > MAX_MESH_VERTICES / 8 ||
                    !std::all_of(s.points.begin(), s.points.end(), finite2)) {
                    return;
                }
                std::vector<ImVec2> pts;
                pts.reserve(s.points.size());
                for (Vec2 p : s.points) {
                    pts.push_back(to_im(p));
                }
                const int n = static_cast<int>(pts.size());
                // The fill goes in before the outline so that the stroke stays on top. An open
                // path is never filled, and the points must form a convex outline, since ImGui's
                // fill routine handles no other kind.
                if (s.closed && s.fill.a > 0 && n >= 3) {
                    list->AddConvexPolyFilled(pts.data(), n, col(s.fill));
                }
                if (stroke_ok(s.stroke)) {
                    list->AddPolyline(pts.data(), n, col(s.stroke.color),
                                      s.closed ? ImDrawFlags_Closed : ImDrawFlags_None,
                                      width_of(s.stroke));
                }
            } else if constexpr (std::is_same_v<T, CircleShape>) {
                // Written as a negated comparison so that a NaN radius is rejected along with zero
                // and negative ones.
                if (!(s.radius > 0.0f) || !std::isfinite(s.radius) || !finite2(s.center)) {
                    return;
                }
                if (s.fill.a > 0) {
                    // A segment count of 0 lets ImGui choose the tessellation from the radius.
                    list->AddCircleFilled(to_im(s.center), s.radius, col(s.fill), 0);
                }
                if (stroke_ok(s.stroke)) {
                    list->AddCircle(to_im(s.center), s.radius, col(s.stroke.color), 0,
                                    width_of(s.stroke));
                }
            } else if constexpr (std::is_same_v<T, RectShape>) {
                if (!finite_rect(s.rect)) {
                    return;
                }
                const float r =
                    std::isfinite(s.corner_radius) ? std::fmax(s.corner_radius, 0.0f) : 0.0f;
                if (s.fill.a > 0) {
                    list->AddRectFilled(to_im(s.rect.min), to_im(s.rect.max), col(s.fill), r);
                }
                if (stroke_ok(s.stroke)) {
                    list->AddRect(to_im(s.rect.min), to_im(s.rect.max), col(s.stroke.color), r, 0,
                                  width_of(s.stroke));
                }
            } else if constexpr (std::is_same_v<T, TextShape>) {
                ImFont* font = m.font_for(s.galley.font.family);
                const float size = s.galley.font.size;
                // Size is checked before drawing and capped at 1000 below, the same cap
                // layout_no_wrap uses for measuring, so measured and drawn text agree.
                if (font == nullptr || !finite2(s.pos) || !(size > 0.0f) || !std::isfinite(size) ||
                    s.galley.text.empty()) {
                    return;
                }
                const char* b = s.galley.text.data();
                list->AddText(font, std::fmin(size, 1000.0f), to_im(s.pos), col(s.galley.color), b,
                              b + s.galley.text.size());
            } else if constexpr (std::is_same_v<T, Mesh>) {
                const std::size_t nv = s.vertices.size();
                const std::size_t ni = s.indices.size();
                // Indices must form whole triangles: 6 pass, 7 drop the entire mesh.
                if (nv == 0 || ni < 3 || nv > MAX_MESH_VERTICES || ni > MAX_MESH_VERTICES * 6 ||
                    ni % 3 != 0) {
                    return;
                }
                // Checks the indices before anything is written, because they go straight into the
                // draw list and a bad one would make the renderer read past this mesh's vertices.
                // One bad index rejects the mesh.
                for (std::uint32_t i : s.indices) {
                    if (i >= nv) {
                        return;
                    }
                }
                // Texture value 0 means untextured. Such a mesh uses the font atlas and points
                // each vertex at its white pixel, so the vertex colour comes through unchanged.
                const bool textured = s.texture.value != 0;
                list->PushTextureID(textured ? to_imgui_texture(s.texture) : atlas_texture());
                const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
                // Has to come before the writes, since it grows the buffers and sets the write
                // pointers. It can also restart vertex numbering, which is why base is read after
                // it.
                list->PrimReserve(static_cast<int>(ni), static_cast<int>(nv));
                const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
                for (const Vertex& v : s.vertices) {
                    // A vertex with a bad position is moved to the origin rather than dropped;
                    // dropping it would shift the numbering that the indices rely on.
                    list->_VtxWritePtr->pos = finite2(v.pos) ? to_im(v.pos) : ImVec2(0, 0);
                    list->_VtxWritePtr->uv = textured ? to_im(v.uv) : white;
                    list->_VtxWritePtr->col = col(v.color);
                    ++list->_VtxWritePtr;
                }
                // Mesh indices start at 0, so they are shifted by the vertices already in the
                // list: with base 100, index 2 becomes 102.
                for (std::uint32_t i : s.indices) {
                    *list->_IdxWritePtr = static_cast<ImDrawIdx>(base + i);
                    ++list->_IdxWritePtr;
                }
                // Raw writes do not advance this counter, and the next primitive would otherwise
                // point at this mesh's vertices.
                list->_VtxCurrentIdx += static_cast<unsigned int>(nv);
                list->PopTextureID();
            }
        },
        shape);
}

// ---------------------------------------------------------------------------------------------
// Painter

Painter Painter::with_clip_rect(Rect rect) const {
    // Intersects with the current clip, so a derived painter can narrow the area but not widen it.
    Painter p = *this;
    p.clip_ = clip_.intersect(rect);
    return p;
}

// Pushes the clip around each shape and pops it afterwards, leaving the list's clip stack
// balanced. The true argument also intersects with the clip already on the list.
void Painter::draw(const Shape& shape, void* draw_list) const {
    if (!visible_ || draw_list == nullptr || !clip_.is_positive()) {
        return;
    }
    auto* list = static_cast<ImDrawList*>(draw_list);
    list->PushClipRect(to_im(clip_.min), to_im(clip_.max), true);
    draw_shape_into(ctx_->impl(), list, shape, fade_to_);
    list->PopClipRect();
}

ShapeIdx Painter::add(const Shape& shape) {
    // A NoopShape reserves a place for a shape whose geometry is not known yet. The slot remembers
    // the current end of the index buffer, which fixes the drawing order, and the clip in force
    // now. Without a draw list or outside a pass, the returned index refers to no slot.
    if (std::holds_alternative<NoopShape>(shape)) {
        auto& m = ctx_->impl();
        if (draw_list_ == nullptr || !m.in_pass) {
            return {};
        }
        auto* list = static_cast<ImDrawList*>(draw_list_);
        ShapeSlot slot;
        slot.list = list;
        slot.index_offset = static_cast<unsigned int>(list->IdxBuffer.Size);
        slot.clip = clip_;
        m.slots.push_back(std::move(slot));
        return {static_cast<std::uint32_t>(m.slots.size() - 1)};
    }
    // Ordinary shapes are drawn at once and cannot be replaced later, so the result carries no
    // slot.
    draw(shape, draw_list_);
    return {};
}

// Fills a place reserved by add. The shape is rendered into a temporary draw list and its geometry
// is copied to the slot, since the real list has already moved on. Calling it again for the same
// slot replaces the earlier geometry.
void Painter::set(ShapeIdx idx, const Shape& shape) {
    auto& m = ctx_->impl();
    if (!idx.valid() || idx.slot >= m.slots.size() || !m.in_pass || !visible_) {
        return;
    }
    ShapeSlot& slot = m.slots[idx.slot];
    ImDrawList scratch(ImGui::GetDrawListSharedData());
    scratch._ResetForNewFrame();
    // Copied after the reset, because the reset puts the default flags back. Matching flags give
    // the same anti-aliasing and vertex offset handling as the target list.
    scratch.Flags = slot.list->Flags;
    scratch.PushTextureID(atlas_texture());
    // Uses the clip saved at reservation time, not this painter's present one. An empty clip
    // leaves the slot without geometry but still marks it filled.
    const Rect clip = slot.clip;
    if (clip.is_positive()) {
        scratch.PushClipRect(to_im(clip.min), to_im(clip.max), false);
        draw_shape_into(m, &scratch, shape, fade_to_);
        scratch.PopClipRect();
    }
    // The copied indices count from the scratch list's own start, so they mean something only
    // together with these vertices and have to be rebased when merged into another list.
    slot.vertices.assign(scratch.VtxBuffer.begin(), scratch.VtxBuffer.end());
    slot.indices.assign(scratch.IdxBuffer.begin(), scratch.IdxBuffer.end());
    slot.cmds.clear();
    // Keeps just the commands that draw something; ImGui leaves empty ones behind when the clip or
    // texture changes.
    for (const ImDrawCmd& c : scratch.CmdBuffer) {
        if (c.ElemCount > 0 && c.UserCallback == nullptr) {
            slot.cmds.push_back({c.ClipRect, c.TextureId, c.IdxOffset, c.ElemCount, c.VtxOffset});
        }
    }
    slot.filled = true;
}

void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) {
    add(LineSegmentShape{a, b, stroke});
}

void Painter::line(const std::vector<Vec2>& points, Stroke stroke) {
    add(PathShape{points, false, Color32::TRANSPARENT, stroke});
}

void Painter::circle_filled(Vec2 c, float r, Color32 fill) {
    add(CircleShape{c, r, fill, {}});
}

void Painter::circle_stroke(Vec2 c, float r, Stroke stroke) {
    add(CircleShape{c, r, Color32::TRANSPARENT, stroke});
}

void Painter::rect_filled(Rect rect, float corner_radius, Color32 fill) {
    add(RectShape{rect, corner_radius, fill, {}});
}

void Painter::rect_stroke(Rect rect, float corner_radius, Stroke stroke) {
    add(RectShape{rect, corner_radius, Color32::TRANSPARENT, stroke});
}

void Painter::convex_polygon(const std::vector<Vec2>& points, Color32 fill, Stroke stroke) {
    add(PathShape{points, true, fill, stroke});
}

// Measures text on a single line. The galley keeps its text, font and colour even when no size can
// be computed, in which case its size stays at the default.
Galley Painter::layout_no_wrap(std::string text, const FontId& font, Color32 color) const {
    Galley g;
    g.font = font;
    g.color = color;
    ImFont* f = ctx_->impl().font_for(font.family);
    const float size =
        std::isfinite(font.size) && font.size > 0.0f ? std::fmin(font.size, 1000.0f) : 0.0f;
    // Glyph metrics exist only after the atlas has been built, so measuring waits for fonts_built.
    if (f != nullptr && size > 0.0f && ctx_->impl().fonts_built) {
        const ImVec2 s =
            f->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
        g.size = {s.x, s.y};
    }
    g.text = std::move(text);
    return g;
}

void Painter::galley(Vec2 pos, const Galley& galley) {
    add(TextShape{pos, galley});
}

// Measures first, because an anchor such as centre or right needs the text's size. The returned
// rectangle is the box actually covered, which lets callers place things beside it.
Rect Painter::text(Vec2 pos, Align2 align, std::string_view text, const FontId& font,
                   Color32 color) {
    Galley g = layout_no_wrap(std::string(text), font, color);
    const Rect r = align.anchor_size(pos, g.size);
    galley(r.min, g);
    return r;
}

void Painter::image(TextureId texture, Rect rect, Rect uv, Color32 tint) {
    Mesh m;
    m.texture = texture;
    m.vertices = {{rect.left_top(), uv.left_top(), tint},
                  {rect.right_top(), uv.right_top(), tint},
                  {rect.right_bottom(), uv.right_bottom(), tint},
                  {rect.left_bottom(), uv.left_bottom(), tint}};
    // The vertices run clockwise from the top left, and the two triangles share the diagonal from
    // corner 0 to corner 2.
    m.indices = {0, 1, 2, 0, 2, 3};
    add(m);
}

void Painter::mesh(const Mesh& mesh) {
    add(mesh);
}

// ---------------------------------------------------------------------------------------------
// Response

Response& Response::on_hover_text(std::string_view text) {
    // Returns itself on each path so calls can be chained. The tooltip is also suppressed while a
    // pointer button is down, keeping it out of the way of presses and drags.
    if (!hovered || ctx_ == nullptr || text.empty()) {
        return *this;
    }
    auto& m = ctx_->impl();
    if (!m.in_pass || m.input.any_down()) {
        return *this;
    }
    ImGui::BeginTooltip();
    // Declared before the tooltip's Ui and so destroyed after it, which closes the ImGui tooltip
    // once its content is finished, even if an exception is thrown.
    struct End {
        ~End() { ImGui::EndTooltip(); }
    } end;
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const Vec2 start = from_im(w->DC.CursorPos);
    // The height of 1e6 is practically unlimited. The tooltip window takes its real size from the
    // extents reported by the label.
    Ui tip(ctx_, id.with("tooltip"),
           Rect::from_min_size(start, {m.style.spacing.tooltip_width, 1e6f}), Layout::top_down(),
           m.style, w);
    tip.set_clip_rect(Rect::everything());
    tip.label(RichText(std::string(text)));
    return *this;
}

// Merges two widgets so they can be treated as one: flags are combined with OR and the rectangle
// covers both. Fields not merged here, such as id, sense and drag_delta, keep the left operand's
// values.
Response Response::union_with(const Response& o) const {
    Response r = *this;
    r.rect = rect.union_with(o.rect);
    r.hovered = hovered || o.hovered;
    r.is_pointer_button_down_on = is_pointer_button_down_on || o.is_pointer_button_down_on;
    for (int b = 0; b < POINTER_BUTTON_COUNT; ++b) {
        r.clicked_by[b] = clicked_by[b] || o.clicked_by[b];
        r.double_clicked_by[b] = double_clicked_by[b] || o.double_clicked_by[b];
    }
    r.keyboard_clicked = keyboard_clicked || o.keyboard_clicked;
    r.drag_started = drag_started || o.drag_started;
    r.dragged = dragged || o.dragged;
    r.drag_stopped = drag_stopped || o.drag_stopped;
    r.changed = changed || o.changed;
    return r;
}

// ---------------------------------------------------------------------------------------------
// Ui: layout

Ui::Ui(GuiContext* ctx, Id id, Rect max_rect, Layout layout, Style style, void* window)
    : ctx_(ctx), id_(id), max_rect_(max_rect), clip_rect_(max_rect), cursor_(max_rect.min),
      layout_(layout), style_(std::move(style)), window_(window) {
    text_font_ = style_.body_font;
    // The used area starts empty at the cursor and grows as widgets are placed, so an unused Ui
    // reports zero size.
    min_rect_ = Rect{cursor_, cursor_};
    // A row starts at the standard widget height, so plain text and buttons on it can be aligned
    // to each other from the first item.
    if (layout_.direction == Layout::Direction::LeftToRight) {
        row_height_ = style_.spacing.interact_size.y;
    }
    // Limits the Ui to the part of the window that is visible. Callers building nested areas often
    // replace this clip with a narrower or inherited one.
    if (ImGuiWindow* w = as_window(window_)) {
        clip_rect_ = max_rect_.intersect(Rect{from_im(w->ClipRect.Min), from_im(w->ClipRect.Max)});
    }
}

const InputState& Ui::input() const {
    return ctx_->impl().input;
}

// A row offers what lies right of the cursor. A column offers the full width from the left edge,
// starting at the cursor's height.
Rect Ui::available_rect() const {
    if (layout_.direction == Layout::Direction::LeftToRight) {
        return Rect{cursor_, max_rect_.max};
    }
    return Rect{{max_rect_.min.x, cursor_.y}, max_rect_.max};
}

// Raises both the used and the available width, so that later full-width widgets can fill the
// enlarged area. It never shrinks either one, and the negated test also rejects NaN.
void Ui::set_min_width(float w) {
    if (!(w > 0.0f) || !std::isfinite(w)) {
        return;
    }
    min_rect_.max.x = std::fmax(min_rect_.max.x, min_rect_.min.x + w);
    max_rect_.max.x = std::fmax(max_rect_.max.x, max_rect_.min.x + w);
    note_extent(window_, min_rect_);
}

void Ui::set_min_height(float h) {
    if (!(h > 0.0f) || !std::isfinite(h)) {
        return;
    }
    min_rect_.max.y = std::fmax(min_rect_.max.y, min_rect_.min.y + h);
    max_rect_.max.y = std::fmax(max_rect_.max.y, max_rect_.min.y + h);
    note_extent(window_, min_rect_);
}

// Computes where a widget of this size goes without moving the cursor, so callers must follow it
// with advance_after or the next widget lands on the same spot. A taller item does raise
// row_height_ right away.
Rect Ui::place(Vec2 size) {
    size = sanitize_size(size);
    if (layout_.direction == Layout::Direction::LeftToRight) {
        float y = cursor_.y;
        if (size.y > row_height_) {
            // Items already placed stay where they are when the row grows; later ones align to the
            // new height. With a row of 20, a centred item 12 high is pushed down by 4.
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

// Commits a rectangle: the used area grows to include it and the cursor moves past it plus the
// item spacing. A rectangle ending at y = 40 with spacing 4 puts the next item of a column at 44.
// Non-finite input is ignored so the cursor stays usable.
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

// Moves only the cursor, so space at the end of a Ui is not counted in its used size. Negative
// amounts move backwards.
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

// The child shares the parent's clip, enabled state and popup flag, but the parent's cursor does
// not move. The caller has to account for the space the child used, for example through
// advance_after.
Ui Ui::make_child(Rect max_rect, Layout layout) {
    // Combining the parent's id with a running counter gives the same ids next pass as long as the
    // same calls happen in the same order.
    Ui c(ctx_, id_.with(++auto_id_counter_), max_rect, layout, style_, window_);
    c.clip_rect_ = clip_rect_;
    c.enabled_ = enabled_;
    c.visible_ = visible_;
    c.text_font_ = text_font_;
    c.popup_clicked_ = popup_clicked_;
    return c;
}

Painter Ui::painter() const {
    // Intersecting this union with clip_rect_ in painter_at leaves exactly clip_rect_, so widgets
    // may paint beyond max_rect_ as long as they stay inside the clip.
    return painter_at(max_rect_.union_with(clip_rect_));
}

Painter Ui::painter_at(Rect rect) const {
    Painter p;
    p.ctx_ = ctx_;
    ImGuiWindow* w = as_window(window_);
    p.draw_list_ = w != nullptr ? w->DrawList : nullptr;
    p.clip_ = rect.intersect(clip_rect_);
    p.visible_ = visible_;
    // The fade colour is attached here once, so widgets need no drawing code of their own for the
    // disabled look.
    if (!enabled_) {
        p.fade_to_ = style_.visuals.fade_out_to_color();
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Ui: interaction

Response Ui::interact(Rect rect, Id id, Sense sense) {
    // Turns a rectangle into a Response by combining ImGui's hover and active item tracking with
    // this layer's own press record. One record in the context serves all widgets, so at most one
    // press is followed at a time. The order is hover, new press, then release or drag, which lets
    // a press be reported as held in the pass it arrives.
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
    // Only the part inside the clip reacts to the pointer, so a widget scrolled halfway out cannot
    // be clicked through the edge.
    const Rect vis = rect.intersect(clip_rect_);
    const ImRect bb(to_im(vis.min), to_im(vis.max));
    const ImGuiID iid = to_imgui_id(id);
    // ImGui registers items against its current window, so the Ui must belong to that window for
    // the hit test to mean anything.
    const bool can_see = visible_ && vis.is_positive() && g.CurrentWindow == win;
    // Labels, containers and disabled widgets report hover at most. They are not registered as
    // items, so they take no press and no keyboard focus.
    if (!sense.interactive() || !enabled_) {
        r.hovered = enabled_ && can_see && ImGui::ItemHoverable(bb, 0);
        return r;
    }
    bool added = false;
    if (can_see) {
        added = ImGui::ItemAdd(bb, iid);
    }
    // Done even when the widget is out of sight. ImGui drops an active item that is not refreshed,
    // which would end a drag as soon as the widget scrolled away.
    if (g.ActiveId == iid) {
        ImGui::KeepAliveID(iid);
    }
    const bool hovered = added && ImGui::ItemHoverable(bb, iid);
    r.hovered = hovered;
    r.focused_ = g.NavId == iid;
    const InputState& in = m.input;
    ActiveInteraction& act = m.active;

    if (hovered && g.ActiveId != iid) {
        for (int b = 0; b < POINTER_BUTTON_COUNT; ++b) {
            // The first button, index 0, works for clicks and drags; the others count only where
            // clicks are sensed. The first match claims the press.
            if (!in.pressed[b] || (b != 0 && !sense.click)) {
                continue;
            }
            ImGui::SetActiveID(iid, win);
            ImGui::SetFocusID(iid, win);
            ImGui::FocusWindow(win);
            act = {};
            act.id = iid;
            act.button = b;
            // Start position and time are the reference for telling a click from a drag below.
            // With no known pointer position, the centre of the widget stands in.
            act.press_pos = in.interact_pos.value_or(rect.center());
            act.press_time = in.time;
            // A widget that senses drags alone starts dragging immediately, since there is no
            // click to wait for.
            act.dragging = sense.drag && !sense.click && b == 0;
            r.drag_started = act.dragging;
            break;
        }
    }
    // Both ids must agree. If ImGui has handed the active item to another widget, the stored
    // record no longer applies here.
    if (g.ActiveId == iid && act.id == iid) {
        const int b = act.button;
        if (!in.down[b]) {
            // A click needs the release to fall on the visible part of the widget, so sliding off
            // before letting go cancels it. A press that became a drag does not count as a click.
            const bool over = in.interact_pos && vis.contains(*in.interact_pos);
            if (sense.click && !act.dragging && in.clicked[b] && over) {
                r.clicked_by[b] = true;
                r.double_clicked_by[b] = in.double_clicked[b];
            }
            if (act.dragging) {
                r.drag_stopped = true;
            }
            // Cleared after the flags above are set, because they are read from act.
            ImGui::ClearActiveID();
            act = {};
        } else {
            r.is_pointer_button_down_on = true;
            if (sense.drag && b == 0 && !act.dragging) {
                const float travel =
                    in.interact_pos ? (*in.interact_pos - act.press_pos).length() : 0.0f;
                // Either limit is enough: 7 units of travel after 0.1 s starts a drag, and so does
                // holding still for 0.9 s.
                if (travel > MAX_CLICK_DISTANCE || in.time - act.press_time > MAX_CLICK_DURATION) {
                    act.dragging = true;
                    r.drag_started = true;
                }
            }
            if (act.dragging) {
                r.dragged = true;
                // This is the movement of the current pass, so travel made before the threshold
                // was crossed is not delivered afterwards.
                r.drag_delta = in.pointer_delta;
            }
        }
    }
    // Activation through ImGui's keyboard navigation is reported apart from pointer clicks and
    // needs no press record.
    if (sense.click && g.NavActivateId == iid && iid != 0) {
        r.keyboard_clicked = true;
    }
    // Set for widgets inside a popup, so show_popup learns that something was clicked and can
    // close it.
    if (r.clicked() && popup_clicked_ != nullptr) {
        *popup_clicked_ = true;
    }
    return r;
}

// The usual path for a widget: choose the rectangle, move the cursor, then interact. Space is
// taken even when the widget is clipped, which keeps layout and ids independent of scrolling.
std::pair<Rect, Response> Ui::allocate_exact_size(Vec2 size, Sense sense) {
    const Rect rect = place(size);
    advance_after(rect);
    const Id id = id_.with(++auto_id_counter_);
    return {rect, interact(rect, id, sense)};
}

Response Ui::allocate_rect(Rect rect, Sense sense) {
    advance_after(rect);
    return interact(rect, id_.with(++auto_id_counter_), sense);
}

// Earlier tests win, so a widget being dragged looks active even while the pointer is elsewhere.
// The reference points into this Ui's style; copy it before making changes, as selectable_label
// does.
const WidgetVisuals& Ui::visuals_for(const Response& r) const {
    const WidgetStates& w = style_.visuals.widgets;
    if (!r.enabled || !r.sense.interactive()) {
        return w.noninteractive;
    }
    if (r.is_pointer_button_down_on || r.dragged) {
        return w.active;
    }
    if (r.hovered) {
        return w.hovered;
    }
    return w.inactive;
}

// ---------------------------------------------------------------------------------------------
// Ui: nesting

Response Ui::with_layout(Layout layout, const std::function<void(Ui&)>& content) {
    // The child may use all the remaining space, but the parent advances only by what was really
    // used. Empty content still costs one item spacing.
    Ui child = make_child(available_rect(), layout);
    content(child);
    const Rect used = child.min_rect();
    advance_after(used);
    return interact(used, child.id_, Sense::hover());
}

Response Ui::scope(const std::function<void(Ui&)>& content) {
    // Keeps the layout but runs the content in a child, so changes to its style or enabled state
    // end with the scope.
    return with_layout(layout_, content);
}

Response Ui::horizontal(const std::function<void(Ui&)>& content) {
    return with_layout(Layout::left_to_right(Align::Center), content);
}

Response Ui::horizontal_top(const std::function<void(Ui&)>& content) {
    return with_layout(Layout::left_to_right(Align::Min), content);
}

Response Ui::vertical(const std::function<void(Ui&)>& content) {
    return with_layout(Layout::top_down(Align::Min), content);
}

// Reserves the whole rectangle however little the content uses, and clips anything that would
// spill over. The position is the caller's choice and does not come from place.
Response Ui::child_at_rect(Rect rect, Layout layout, const std::function<void(Ui&)>& content) {
    Ui child = make_child(rect, layout);
    child.clip_rect_ = clip_rect_.intersect(rect);
    content(child);
    return allocate_rect(rect, Sense::hover());
}

// The content runs in both cases, so layout and ids stay the same. Passing true does not re-enable
// content inside a parent that is already disabled.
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
    // The background must lie under the content, yet its size is known only once the content has
    // run. The slot keeps its place in the drawing order until set fills it.
    const ShapeIdx slot = p.add(NoopShape{});
    const Margin& mg = frame.inner_margin;
    Rect inner_max = available_rect();
    inner_max.min += Vec2{mg.left, mg.top};
    inner_max.max -= Vec2{mg.right, mg.bottom};
    Ui child = make_child(inner_max, layout_);
    content(child);
    const Rect inner = child.min_rect();
    // Adds the margins back around the used area: content of 100 by 20 with margins of 8 on each
    // side gives a frame of 116 by 36.
    const Rect outer{inner.min - Vec2{mg.left, mg.top}, inner.max + Vec2{mg.right, mg.bottom}};
    p.set(slot, RectShape{outer, frame.corner_radius, frame.fill, frame.stroke});
    return allocate_rect(outer, Sense::hover());
}

Response Ui::top_panel(Id id, float height, const Frame& frame, bool separator,
                       const std::function<void(Ui&)>& content) {
    // The panel spans the full available width at a fixed height, so its background can be painted
    // directly before the content. An infinite or NaN height counts as 0.
    const Rect avail = available_rect();
    const float h = std::isfinite(height) ? std::fmax(height, 0.0f) : 0.0f;
    const Rect panel{avail.min, {avail.max.x, avail.min.y + h}};
    Painter p = painter_at(panel);
    p.add(RectShape{panel, frame.corner_radius, frame.fill, frame.stroke});
    Rect inner = panel;
    inner.min += Vec2{frame.inner_margin.left, frame.inner_margin.top};
    inner.max -= Vec2{frame.inner_margin.right, frame.inner_margin.bottom};
    // Built from the caller's id instead of the counter, so the ids inside do not shift when
    // widgets before the panel come or go.
    Ui child(ctx_, id, inner, Layout::top_down(), style_, window_);
    child.clip_rect_ = clip_rect_.intersect(panel);
    child.enabled_ = enabled_;
    child.visible_ = visible_;
    child.text_font_ = text_font_;
    content(child);
    if (separator) {
        const Stroke s = style_.visuals.widgets.noninteractive.bg_stroke;
        // Uses the wider painter, because a line centred on the panel's bottom edge would lose
        // half its thickness to the panel's own clip.
        painter().line_segment({panel.min.x, panel.max.y}, {panel.max.x, panel.max.y}, s);
    }
    min_rect_ = min_rect_.union_with(panel);
    // Sets the cursor directly, leaving out the item spacing, so the next panel touches this one.
    cursor_.y = panel.max.y;
    note_extent(window_, panel);
    return interact(panel, id, Sense::hover());
}

// Takes all the space that is left, so it has to come after the other panels; it leaves the cursor
// at the bottom edge with no height remaining for anything below it.
Response Ui::central_panel(const Frame& frame, const std::function<void(Ui&)>& content) {
    const Rect panel = available_rect();
    Painter p = painter_at(panel);
    p.add(RectShape{panel, frame.corner_radius, frame.fill, frame.stroke});
    Rect inner = panel;
    inner.min += Vec2{frame.inner_margin.left, frame.inner_margin.top};
    inner.max -= Vec2{frame.inner_margin.right, frame.inner_margin.bottom};
    Ui child = make_child(inner, Layout::top_down());
    child.clip_rect_ = clip_rect_.intersect(panel);
    content(child);
    min_rect_ = min_rect_.union_with(panel);
    cursor_.y = panel.max.y;
    note_extent(window_, panel);
    return interact(panel, child.id_, Sense::hover());
}

// ---------------------------------------------------------------------------------------------
// Ui: text and widgets

FontId Ui::font_of(const RichText& text) const {
    // Starts from this Ui's text font and overrides what the text specifies. An unusable size is
    // ignored, and an unknown family becomes proportional.
    FontId f = text_font_;
    if (text.size && std::isfinite(*text.size) && *text.size > 0.0f) {
        f.size = *text.size;
    }
    if (text.family) {
        f.family = ctx_->impl().font_by_family.count(*text.family) != 0
                       ? *text.family
                       : FontFamily::proportional();
    }
    return f;
}

Color32 Ui::text_color_of(const RichText& text) const {
    // An explicit colour beats strong, strong beats weak, and plain text takes the theme's text
    // colour.
    if (text.color) {
        return *text.color;
    }
    if (text.strong) {
        return style_.visuals.strong_text_color();
    }
    if (text.weak) {
        return style_.visuals.weak_text_color();
    }
    return style_.visuals.text_color();
}

// Follows the same priority as text_color_of, but plain text takes the caller's fallback, which
// lets a widget supply its own colour.
Galley Ui::layout_text(const RichText& text, Color32 fallback) const {
    Color32 color = fallback;
    if (text.color) {
        color = *text.color;
    } else if (text.strong) {
        color = style_.visuals.strong_text_color();
    } else if (text.weak) {
        color = style_.visuals.weak_text_color();
    }
    return painter().layout_no_wrap(text.text, font_of(text), color);
}

Response Ui::label(const RichText& text) {
    const Galley g = layout_text(text, text_color_of(text));
    auto [rect, resp] = allocate_exact_size(g.size, Sense::hover());
    // Space has been allocated by now, so skipping the paint saves work without changing the
    // extents that scrolling depends on.
    if (is_rect_visible(rect)) {
        painter().galley(rect.min, g);
    }
    return resp;
}

Response Ui::clickable_label(const RichText& text) {
    const Galley g = layout_text(text, text_color_of(text));
    auto [rect, resp] = allocate_exact_size(g.size, Sense::click_only());
    if (is_rect_visible(rect)) {
        painter().galley(rect.min, g);
    }
    return resp;
}

// The text is measured before the widget state is known, since the size is needed for the hit
// test. Colour has no effect on size, so it can be corrected afterwards without a new layout.
Response Ui::button(const RichText& text) {
    const Vec2 pad = style_.spacing.button_padding;
    Galley g = layout_text(text, style_.visuals.text_color());
    Vec2 size = g.size + pad * 2.0f;
    // Short text still gets a full-height target: 14 plus padding of 2 above and below is 18, and
    // a minimum of 20 wins.
    size.y = std::fmax(size.y, style_.spacing.interact_size.y);
    auto [rect, resp] = allocate_exact_size(size, Sense::click_only());
    if (is_rect_visible(rect)) {
        const WidgetVisuals& v = visuals_for(resp);
        // An explicit text colour is kept; otherwise the global override or the colour of the
        // current widget state applies.
        if (!text.color) {
            g.color = style_.visuals.override_text_color.value_or(v.text_color());
        }
        Painter p = painter();
        // Expansion enlarges only the painted box. The allocated rectangle stays the same, so
        // neighbours do not move on hover.
        p.add(RectShape{rect.expand(v.expansion), v.corner_radius, v.weak_bg_fill, v.bg_stroke});
        p.galley(Align2::CENTER_CENTER.anchor_size(rect.center(), g.size).min, g);
    }
    return resp;
}

Response Ui::selectable_label(bool selected, const RichText& text) {
    const Vec2 pad = style_.spacing.button_padding;
    Galley g = layout_text(text, style_.visuals.text_color());
    Vec2 size = g.size + pad * 2.0f;
    size.y = std::fmax(size.y, style_.spacing.interact_size.y);
    auto [rect, resp] = allocate_exact_size(size, Sense::click_only());
    if (is_rect_visible(rect)) {
        // A copy, because the selection colours are written into it and must not reach the shared
        // style.
        WidgetVisuals v = visuals_for(resp);
        if (selected) {
            v.weak_bg_fill = style_.visuals.selection.bg_fill;
            v.bg_fill = style_.visuals.selection.bg_fill;
            v.fg_stroke = style_.visuals.selection.stroke;
        }
        Painter p = painter();
        // At rest an unselected label shows only its text; the box appears on selection, hover,
        // press or focus.
        if (selected || resp.hovered || resp.is_pointer_button_down_on || resp.has_focus()) {
            p.add(
                RectShape{rect.expand(v.expansion), v.corner_radius, v.weak_bg_fill, v.bg_stroke});
        }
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
    // Without text, neither the gap nor a text width is reserved, so the widget is as wide as its
    // icon.
    const float text_w = text.text.empty() ? 0.0f : sp.icon_spacing + g.size.x;
    const Vec2 size{sp.icon_width + text_w, std::fmax(sp.interact_size.y, g.size.y)};
    auto [rect, resp] = allocate_exact_size(size, Sense::click_only());
    // Toggled before painting, so the mark already shows the new state in the pass of the click.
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
            // The tick goes from the middle of the left side down to the bottom centre and up to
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
    if (layout_.direction == Layout::Direction::LeftToRight) {
        // In a row the line is vertical and as tall as the row is so far; a taller item added
        // later does not lengthen it.
        auto [rect, resp] = allocate_exact_size({spacing, row_height_}, Sense::hover());
        painter().line_segment({rect.center().x, rect.top()}, {rect.center().x, rect.bottom()},
                               stroke);
        return resp;
    }
    // In a column the line takes the full available width and sits in the middle of the reserved
    // spacing.
    auto [rect, resp] = allocate_exact_size({available_width(), spacing}, Sense::hover());
    painter().line_segment({rect.left(), rect.center().y}, {rect.right(), rect.center().y}, stroke);
    return resp;
}

Response Ui::hyperlink(std::string url, const RichText& text) {
    RichText rt = text;
    // Written into a copy of the text so that the galley and the hover underline share one colour.
    if (!rt.color) {
        rt.color = style_.visuals.hyperlink_color;
    }
    const Galley g = layout_text(rt, *rt.color);
    auto [rect, resp] = allocate_exact_size(g.size, Sense::click_only());
    if (is_rect_visible(rect)) {
        Painter p = painter();
        p.galley(rect.min, g);
        if (resp.hovered) {
            p.line_segment(rect.left_bottom(), rect.right_bottom(), {1.0f, *rt.color});
        }
    }
    if (resp.clicked()) {
        ctx_->open_url(std::move(url));
    }
    return resp;
}

Response Ui::drag_value(double& value, const DragValueOptions& o) {
    auto& m = ctx_->impl();
    // Taken once, before the choice between editing and display, so that switching modes does not
    // change the ids of the widgets that follow. The two derived keys hold the edit text and a
    // one-time focus request.
    const Id id = id_.with(++auto_id_counter_);
    const Id edit_key = id.with("kestrin:drag_value:edit");
    const Id focus_key = id.with("kestrin:drag_value:focus");
    FontId font = text_font_;
    if (o.text_size && std::isfinite(*o.text_size) && *o.text_size > 0.0f) {
        font.size = *o.text_size;
    }
    // Sorting the bounds lets callers pass them in either order, and the clamping below needs lo
    // to be the smaller.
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
    const Rect rect = place(size);
    advance_after(rect);

    // The presence of stored text is what puts the widget in edit mode. A disabled widget falls
    // through to the plain display and leaves that text untouched.
    if (auto editing = ctx_->get_temp<std::string>(edit_key); editing && enabled_ && m.in_pass) {
        Response r;
        r.id = id;
        r.rect = rect;
        r.sense = Sense::click_and_drag();
        r.ctx_ = ctx_;
        // Longer text is cut to 255 characters plus the terminator.
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s", editing->c_str());
        // ImGui places its field at its own cursor, which this layer does not otherwise keep up to
        // date.
        ImGui::SetCursorScreenPos(to_im(rect.min));
        ImGui::SetNextItemWidth(std::fmax(rect.width(), 1.0f));
        FontScope fs(m, font);
        const float text_h = ImGui::GetFontSize();
        // Pads the field to the height of the reserved rectangle: 20 high with 14 high text gives
        // 3 above and below. The text height is read after FontScope so that it reflects the
        // chosen font.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(pad.x, std::fmax((rect.height() - text_h) * 0.5f, 0.0f)));
        ImGui::PushID(static_cast<int>(to_imgui_id(id)));
        // Has to precede the input field, as it applies to the next item. It is removed after one
        // use; otherwise it would pull focus back in each pass.
        if (ctx_->get_temp<bool>(focus_key)) {
            ImGui::SetKeyboardFocusHere();
            ctx_->remove_temp<bool>(focus_key);
        }
        const bool enter = ImGui::InputText("##edit", buf, sizeof buf,
                                            ImGuiInputTextFlags_EnterReturnsTrue |
                                                ImGuiInputTextFlags_AutoSelectAll);
        // These queries refer to the last submitted item, so nothing else may be submitted between
        // the field and them.
        const bool deactivated = ImGui::IsItemDeactivated();
        r.hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        ImGui::PopStyleVar();
        // The buffer is rebuilt in each pass, so what was typed must be stored. When editing ends,
        // the entry is removed again just below.
        ctx_->insert_temp<std::string>(edit_key, std::string(buf));
        // Enter and loss of focus both commit. Escape discards the text, and text that does not
        // parse leaves the value as it was.
        if (enter || deactivated) {
            ctx_->remove_temp<std::string>(edit_key);
            if (!m.input.key_pressed(Key::Escape)) {
                const std::string_view text(buf);
                const auto parsed = o.parser ? o.parser(text) : default_parse(text);
                if (parsed && !std::isnan(*parsed)) {
                    const double v = std::fmin(std::fmax(*parsed, lo), hi);
                    // Reports a change only if the clamped result differs from the old value.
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
        // Screen y grows downward, so subtracting it makes upward motion increase the value:
        // moving by (3, -2) at speed 0.5 adds 2.5.
        const double delta = static_cast<double>(r.drag_delta.x - r.drag_delta.y) * o.speed;
        if (delta != 0.0) {
            const double v = std::fmin(std::fmax(value + delta, lo), hi);
            // Pushing further against a bound leaves the value equal and reports no change.
            if (v != value) {
                value = v;
                r.mark_changed();
            }
        }
    } else if (r.clicked() && enabled_) {
        // Stores the text without its suffix, because the parser would reject it. The field itself
        // appears in the next pass, hence the repaint request.
        ctx_->insert_temp<std::string>(edit_key, format(value));
        ctx_->insert_temp<bool>(focus_key, true);
        m.request_repaint_after(0.0);
    }
    if (is_rect_visible(rect)) {
        const WidgetVisuals& v = visuals_for(r);
        // The galley was laid out before the drag was applied, so it is redone to show the new
        // value now. The box keeps the size computed from the old text for this pass.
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

bool Ui::show_popup(Id popup_id, Vec2 pos, float min_width, float max_height,
                    const std::function<void(Ui&)>& content) {
    auto& m = ctx_->impl();
    // Draws only a popup that already has an entry in the context; opening is the job of combo_box
    // and context_popup. The result says whether it was shown in this pass.
    auto it = m.popups.find(popup_id.value());
    if (it == m.popups.end() || !m.in_pass) {
        return false;
    }
    it->second.seen = true;
    const Spacing& sp = style_.spacing;
    char name[48];
    // The window name is built from the id, giving each popup its own ImGui window that is found
    // again next pass. With 16 hex digits it needs 31 bytes including the terminator.
    std::snprintf(name, sizeof name, "##veska_popup_%016" PRIx64, popup_id.value());
    ImGui::SetNextWindowPos(to_im(pos));
    ImGui::SetNextWindowSizeConstraints(
        ImVec2(std::fmax(min_width, 1.0f), 1.0f),
        ImVec2(FLT_MAX, max_height > 0.0f && std::isfinite(max_height) ? max_height : FLT_MAX));
    // ImGui reads these settings in Begin, so they are pushed before it and popped directly after,
    // which keeps them from windows opened inside the content.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, to_im(sp.menu_margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style_.visuals.menu_corner_radius);
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar(2);
    // End must follow Begin whatever Begin returned, and the guard ensures it even if the content
    // throws.
    struct End {
        ~End() { ImGui::End(); }
    } end;
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Done in each pass so that focusing the window behind does not cover the popup.
    ImGui::BringWindowToDisplayFront(w);
    const Vec2 start = from_im(w->DC.CursorPos);
    // Uses the content width ImGui recorded earlier, so rows can fill the widest item: a minimum
    // of 120 with margins of 6 leaves 108, but recorded content of 150 makes it 150.
    const float inner_w = std::fmax(min_width - 2.0f * sp.menu_margin.x, w->ContentSizeIdeal.x);
    Ui popup(ctx_, popup_id, Rect::from_min_size(start, {std::fmax(inner_w, 1.0f), 1e6f}),
             Layout::top_down(), style_, w);
    popup.text_font_ = text_font_;
    bool clicked = false;
    // Child Uis inherit this pointer through make_child, so a click at that depth also reaches the
    // flag. It points to a local variable, so the content must not keep a Ui beyond the call.
    popup.popup_clicked_ = &clicked;
    content(popup);
    // Looked up again because the content may have opened or closed popups, this one included,
    // making the earlier iterator unusable.
    auto again = m.popups.find(popup_id.value());
    if (again != m.popups.end()) {
        again->second.last_rect = Rect::from_min_size(from_im(w->Pos), from_im(w->Size));
        if (clicked) {
            m.popups.erase(again);
            m.request_repaint_after(0.0);
        }
    }
    return true;
}

Response Ui::combo_box(Id id_salt, const RichText& selected_text, float width,
                       const std::function<void(Ui&)>& popup) {
    auto& m = ctx_->impl();
    // The caller's id is used directly for the box and extended for its popup, so it must be
    // unique among the widgets shown.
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
            PopupState st;
            st.anchor = rect;
            st.position = rect.left_bottom();
            st.order = ++m.popup_order;
            st.last_rect = rect; // opened this pass: the releasing click is inside
            m.popups[popup_id.value()] = st;
        }
        // Updated at once, so the popup appears or disappears in the pass of the click.
        open = !open;
        m.request_repaint_after(0.0);
    }
    if (is_rect_visible(rect)) {
        const WidgetVisuals& v = open ? style_.visuals.widgets.open : visuals_for(r);
        const Spacing& sp = style_.spacing;
        Painter p = painter_at(rect.expand(v.expansion));
        p.add(RectShape{rect.expand(v.expansion), v.corner_radius, v.weak_bg_fill, v.bg_stroke});
        // The arrow sits one button padding in from the right edge. Its left side also marks where
        // the selected text has to stop.
        const Rect icon = Rect::from_center_size(
            {rect.max.x - sp.button_padding.x - sp.icon_width * 0.5f, rect.center().y},
            Vec2::splat(sp.icon_width_inner));
        // A downward triangle inset by a quarter of the icon's height at top and bottom: in an
        // icon 8 high it runs from 2 to 6.
        p.add(PathShape{{icon.left_top() + Vec2{0.0f, icon.height() * 0.25f},
                         icon.right_top() + Vec2{0.0f, icon.height() * 0.25f},
                         {icon.center().x, icon.bottom() - icon.height() * 0.25f}},
                        true,
                        v.fg_stroke.color,
                        {}});
        Galley g =
            layout_text(selected_text, style_.visuals.override_text_color.value_or(v.text_color()));
        // Long text is cut off before the arrow instead of running over it or widening the box.
        Painter text_p =
            p.with_clip_rect(Rect{rect.min, {icon.min.x - sp.icon_spacing, rect.max.y}});
        text_p.galley({rect.min.x + sp.button_padding.x, rect.center().y - g.size.y * 0.5f}, g);
    }
    if (open) {
        // Refreshed in each pass so that the popup follows the box when it moves or scrolls.
        if (auto it = m.popups.find(popup_id.value()); it != m.popups.end()) {
            it->second.anchor = rect;
            it->second.position = rect.left_bottom();
        }
        show_popup(popup_id, rect.left_bottom(), rect.width(), style_.spacing.combo_height, popup);
    }
    return r;
}

bool Ui::context_popup(Id popup_id, PopupRequest request, float min_width,
                       const std::function<void(Ui&)>& content) {
    auto& m = ctx_->impl();
    const bool open = m.popups.count(popup_id.value()) != 0;
    // Works out the wanted state first and acts only on a difference. Asking to open a popup that
    // is already open therefore does not move it.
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
    case PopupRequest::Toggle:
        want = !open;
        break;
    }
    if (want != open) {
        if (want) {
            PopupState st;
            // The pointer position is captured once at opening, so the popup stays there while the
            // pointer moves on. The layout cursor serves when no pointer position is known.
            st.position = m.input.interact_pos.value_or(cursor_);
            st.anchor = Rect::from_center_size(st.position, Vec2::splat(1.0f));
            st.last_rect = st.anchor;
            st.order = ++m.popup_order;
            m.popups[popup_id.value()] = st;
        } else {
            m.popups.erase(popup_id.value());
        }
        m.request_repaint_after(0.0);
    }
    if (!want) {
        return false;
    }
    // Copied out, since the entry may be erased while the popup is being shown.
    const Vec2 pos = m.popups[popup_id.value()].position;
    show_popup(popup_id, pos, min_width, 0.0f, content);
    // Checked again because a click inside closes the popup; the result is then false although it
    // was drawn in this pass.
    return m.popups.count(popup_id.value()) != 0;
}

Response Ui::vertical_scroll_area(Id id, float max_height,
                                  const std::function<void(Ui&)>& content) {
    auto& m = ctx_->impl();
    const Id key = id.with("kestrin:scroll:content_height");
    const float max_h = std::isfinite(max_height) ? std::fmax(max_height, 1.0f) : 1e6f;
    // The content's height is unknown until it has run, so the value stored earlier is used, and
    // the maximum before any exists.
    const float content_h = ctx_->get_temp<float>(key).value_or(max_h);
    const float min_h = std::fmin(64.0f, max_h);
    // With a maximum of 300, content of 40 gives 64, 200 gives 200 and 500 gives 300. A maximum
    // below 64 also lowers the minimum, so the area never exceeds what the caller allowed.
    const float h = std::fmin(std::fmax(content_h, min_h), max_h);
    const Rect rect = place({std::fmax(available_width(), 1.0f), h});
    advance_after(rect);
    if (!m.in_pass) {
        return interact(rect, id, Sense::hover());
    }
    ImGui::SetCursorScreenPos(to_im(rect.min));
    // Pushed just around BeginChild, so the zero padding applies to the scroll window but not to
    // windows nested in it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::BeginChild(to_imgui_id(id), to_im(rect.size()), false, ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    {
        // The surrounding block makes EndChild run before the final interact call. That call needs
        // the parent to be ImGui's current window again, or it would report no hover.
        struct End {
            ~End() { ImGui::EndChild(); }
        } end;
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        // ImGui's cursor already includes the scroll offset, so the content shifts as the user
        // scrolls.
        const Vec2 start = from_im(w->DC.CursorPos);
        const float inner_w = std::fmax(w->InnerRect.GetWidth(), 1.0f);
        Ui inner(ctx_, id.with("content"), Rect::from_min_size(start, {inner_w, 1e6f}),
                 Layout::top_down(), style_, w);
        // Replaces the clip set by the constructor with the overlap of the parent's clip and the
        // scroll window's inner area, so rows scrolled out of view cannot be hovered or clicked.
        inner.clip_rect_ = clip_rect_.intersect(
            Rect{from_im(w->InnerClipRect.Min), from_im(w->InnerClipRect.Max)});
        inner.enabled_ = enabled_;
        inner.visible_ = visible_;
        inner.text_font_ = text_font_;
        inner.popup_clicked_ = popup_clicked_;
        content(inner);
        const float measured = inner.min_rect().height();
        // Stores a new height and asks for another pass so the area can adopt it. Content of
        // steady height settles after that and requests nothing more.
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
    // Valid only while rows runs; it is cleared afterwards, and cell does nothing without it.
    ui_ = &ui;
    const Id key = id_.with("kestrin:grid:widths");
    // Column widths come from the stored measurements, because a cell is placed before the rows
    // below it have been seen. At first they are zero, and resizing adapts the list if the column
    // count has changed.
    widths_ = ui.ctx().get_temp<std::vector<float>>(key).value_or(std::vector<float>{});
    widths_.resize(columns_, 0.0f);
    measured_.assign(columns_, 0.0f);
    start_ = ui.cursor();
    row_top_ = start_.y;
    row_height_ = 0.0f;
    column_ = 0;
    used_ = Rect{start_, start_};
    rows(*this);
    // Closes a last row that the callback left open.
    if (column_ > 0) {
        end_row();
    }
    // A difference means this pass was laid out with outdated widths, so the new ones are kept and
    // another pass is requested. Measuring starts from zero here, so columns can shrink as well as
    // grow.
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
    // Cells beyond the last column are dropped and their content is not run.
    if (ui_ == nullptr || column_ >= columns_) {
        return r;
    }
    float x = start_.x;
    for (std::size_t c = 0; c < column_; ++c) {
        // Takes the larger of the stored and the current width, so a cell that has just grown does
        // not overlap its neighbour. Widths of 50 and 30 with spacing 8 put the third column at
        // 96.
        x += std::fmax(widths_[c], measured_[c]) + spacing_.x;
    }
    // The last column gets all the remaining width. The others get their stored width, at least 1,
    // though content may run past it and is then measured at its real size.
    const float w = column_ + 1 == columns_ ? std::fmax(ui_->max_rect().max.x - x, 1.0f)
                                            : std::fmax(widths_[column_], 1.0f);
    Ui cell = ui_->make_child(Rect::from_min_size({x, row_top_}, {w, 1e6f}),
                              Layout::left_to_right(Align::Center));
    content(cell);
    const Rect used = cell.min_rect();
    measured_[column_] = std::fmax(measured_[column_], used.width());
    // The tallest cell decides where the next row starts; cells already placed are not realigned.
    row_height_ = std::fmax(row_height_, used.height());
    used_ = used_.union_with(used);
    ++column_;
    r.rect = used;
    return r;
}

// Moves to the next row using the height collected so far. Called on an empty row, it adds just
// the vertical spacing, leaving a gap.
void Grid::end_row() {
    row_top_ += row_height_ + spacing_.y;
    row_height_ = 0.0f;
    column_ = 0;
}

} // namespace veska
