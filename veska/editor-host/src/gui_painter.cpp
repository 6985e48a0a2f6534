// The painter: shapes tessellated into the region's layer, and reserved shape slots.
#include "gui_context_impl.hpp"

namespace veska {
namespace {

// Limits the vertices of a mesh; paths are held to an eighth of it, 8191 points, since ImGui makes
// several vertices for each point.
constexpr std::size_t MAX_MESH_VERTICES = 65535;

// The font atlas also holds a white pixel, so one texture serves both text and plain coloured
// shapes.
ImTextureID atlas_texture() {
    return ImGui::GetIO().Fonts->TexID;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shapes

void draw_shape_into(GuiContext::Impl& m, ImDrawList* list, const Shape& shape,
                     const std::optional<Color32>& fade) {
    auto col = [&fade](Color32 c) {
        if (fade) {
            // A disabled region's colours move halfway towards the fade colour.
            c = c.lerp_to(*fade, 0.5f);
        }
        return to_imgui_color(c);
    };
    auto stroke_ok = [](const Stroke& s) { return std::isfinite(s.width) && s.is_visible(); };
    auto width_of = [](const Stroke& s) { return std::fmin(s.width, 1000.0f); };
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
                // Only a closed path of three or more points can be filled. The fill goes first so
                // that the stroke lies over its edge.
                if (s.closed && s.fill.a > 0 && n >= 3) {
                    list->AddConvexPolyFilled(pts.data(), n, col(s.fill));
                }
                if (stroke_ok(s.stroke)) {
                    list->AddPolyline(pts.data(), n, col(s.stroke.color),
                                      s.closed ? ImDrawFlags_Closed : ImDrawFlags_None,
                                      width_of(s.stroke));
                }
            } else if constexpr (std::is_same_v<T, CircleShape>) {
                if (!(s.radius > 0.0f) || !std::isfinite(s.radius) || !finite2(s.center)) {
                    return;
                }
                if (s.fill.a > 0) {
                    // A segment count of 0 lets ImGui choose one to suit the radius.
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
                if (font == nullptr || !finite2(s.pos) || !(size > 0.0f) || !std::isfinite(size) ||
                    s.galley.text.empty()) {
                    return;
                }
                // The toolkit puts text on whole points; it belongs on whole pixels. Drawn at the
                // whole point below and moved by the rest, a text keeps its place against the
                // shapes around it at every scale (at scale 2, text 760.5 points further right
                // lands exactly 1521 pixels further right).
                const float ppp = ImGui::GetIO().DisplayFramebufferScale.x;
                // At scale 2 an x of 10.7 becomes 21.4 pixels, floored to 21, which is 10.5
                // points; the text is drawn at 10 and then moved by 0.5.
                const ImVec2 pixel(std::floor(s.pos.x * ppp) / ppp,
                                   std::floor(s.pos.y * ppp) / ppp);
                const ImVec2 point(std::floor(pixel.x), std::floor(pixel.y));
                // Marks where this text's vertices begin, so the shift below leaves earlier shapes
                // in the list alone.
                const int first = list->VtxBuffer.Size;
                const char* b = s.galley.text.data();
                // The end pointer is passed because the length comes from the string, not from a
                // terminating zero.
                list->AddText(font, std::fmin(size, 1000.0f), point, col(s.galley.color), b,
                              b + s.galley.text.size());
                const ImVec2 rest(pixel.x - point.x, pixel.y - point.y);
                if (rest.x != 0.0f || rest.y != 0.0f) {
                    for (int i = first; i < list->VtxBuffer.Size; ++i) {
                        list->VtxBuffer[i].pos.x += rest.x;
                        list->VtxBuffer[i].pos.y += rest.y;
                    }
                }
            } else if constexpr (std::is_same_v<T, Mesh>) {
                const std::size_t nv = s.vertices.size();
                const std::size_t ni = s.indices.size();
                if (nv == 0 || ni < 3 || nv > MAX_MESH_VERTICES || ni > MAX_MESH_VERTICES * 6 ||
                    ni % 3 != 0) {
                    return;
                }
                // All indices are checked before anything is reserved, so a rejected mesh leaves
                // no half-written geometry in the list.
                for (std::uint32_t i : s.indices) {
                    if (i >= nv) {
                        return;
                    }
                }
                const bool textured = s.texture.value != 0;
                list->PushTextureID(textured ? to_imgui_texture(s.texture) : atlas_texture());
                // Vertices without a texture sample the atlas's white pixel, which leaves their
                // own colour unchanged.
                const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
                list->PrimReserve(static_cast<int>(ni), static_cast<int>(nv));
                // Must be read after PrimReserve, which can start a new vertex offset and set the
                // current index back to zero when 16-bit indices would run out.
                const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
                for (const Vertex& v : s.vertices) {
                    // A bad position is replaced rather than skipped, because the reserved vertex
                    // count and the indices rely on every vertex being written.
                    list->_VtxWritePtr->pos = finite2(v.pos) ? to_im(v.pos) : ImVec2(0, 0);
                    list->_VtxWritePtr->uv = textured ? to_im(v.uv) : white;
                    list->_VtxWritePtr->col = col(v.color);
                    ++list->_VtxWritePtr;
                }
                for (std::uint32_t i : s.indices) {
                    *list->_IdxWritePtr = static_cast<ImDrawIdx>(base + i);
                    ++list->_IdxWritePtr;
                }
                // PrimReserve does not advance this counter. Without the addition the next
                // primitive would point at this mesh's vertices.
                list->_VtxCurrentIdx += static_cast<unsigned int>(nv);
                list->PopTextureID();
            }
        },
        shape);
}

// ---------------------------------------------------------------------------------------------
// Painter

Painter Painter::with_clip_rect(Rect rect) const {
    Painter p = *this;
    p.clip_ = clip_.intersect(rect);
    return p;
}

void Painter::draw(const Shape& shape, void* draw_list) const {
    if (draw_list == nullptr || !clip_.is_positive()) {
        return;
    }
    auto* list = static_cast<ImDrawList*>(draw_list);
    // Passing true also intersects with the clip already on the list, so the painter cannot draw
    // outside the current window's clip.
    list->PushClipRect(to_im(clip_.min), to_im(clip_.max), true);
    draw_shape_into(ctx_->impl(), list, shape, fade_to_);
    list->PopClipRect();
    if (auto& m = ctx_->impl(); m.record_shapes) {
        // Keeps the shape as it was passed in, before fading and before the checks in
        // draw_shape_into.
        m.painted.push_back({clip_, shape});
    }
}

// Draws a shape at once and returns an empty index, except for NoopShape, which reserves a place
// in the paint order. Only that index is of use to set, and only within the same pass.
ShapeIdx Painter::add(const Shape& shape) {
    if (std::holds_alternative<NoopShape>(shape)) {
        auto& m = ctx_->impl();
        if (draw_list_ == nullptr || !m.in_pass) {
            return {};
        }
        auto* list = static_cast<ImDrawList*>(draw_list_);
        ShapeSlot slot;
        slot.list = list;
        // The current length of the index buffer marks the place: what is drawn earlier ends up
        // below the slot and what is drawn later above it. convert_output splices the slot in at
        // this offset.
        slot.index_offset = static_cast<unsigned int>(list->IdxBuffer.Size);
        slot.clip = clip_;
        m.slots.push_back(std::move(slot));
        return {static_cast<std::uint32_t>(m.slots.size() - 1)};
    }
    draw(shape, draw_list_);
    return {};
}

// Draws the shape into a scratch list and keeps the result in the slot, because the live list has
// already moved past the reserved place. Setting a slot again replaces its geometry.
void Painter::set(ShapeIdx idx, const Shape& shape) {
    auto& m = ctx_->impl();
    if (!idx.valid() || idx.slot >= m.slots.size() || !m.in_pass) {
        return;
    }
    ShapeSlot& slot = m.slots[idx.slot];
    ImDrawList scratch(ImGui::GetDrawListSharedData());
    // A newly built ImDrawList has no draw command yet; the reset adds the first one, which the
    // pushes below need.
    scratch._ResetForNewFrame();
    // Takes over the live list's anti-aliasing and vertex offset settings, so the shape looks as
    // if it were drawn there directly.
    scratch.Flags = slot.list->Flags;
    scratch.PushTextureID(atlas_texture());
    // The clip is the one from the time of reservation, not that of the painter calling set.
    const Rect clip = slot.clip;
    if (clip.is_positive()) {
        scratch.PushClipRect(to_im(clip.min), to_im(clip.max), false);
        draw_shape_into(m, &scratch, shape, fade_to_);
        scratch.PopClipRect();
        if (m.record_shapes) {
            m.painted.push_back({clip, shape});
        }
    }
    // Copied out because the scratch list and its buffers are gone when this method returns.
    slot.vertices.assign(scratch.VtxBuffer.begin(), scratch.VtxBuffer.end());
    slot.indices.assign(scratch.IdxBuffer.begin(), scratch.IdxBuffer.end());
    slot.cmds.clear();
    for (const ImDrawCmd& c : scratch.CmdBuffer) {
        if (c.ElemCount > 0 && c.UserCallback == nullptr) {
            slot.cmds.push_back({c.ClipRect, c.TextureId, c.IdxOffset, c.ElemCount, c.VtxOffset});
        }
    }
    // Also set when the clip was empty; the slot then has no vertices and convert_output passes
    // over it.
    slot.filled = true;
}

void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) {
    add(LineSegmentShape{a, b, stroke});
}

void Painter::line(const std::vector<Vec2>& points, Stroke stroke) {
    // The path is open, so the fill colour is never used.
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

// The points must form a convex outline, since ImGui's fill for it does not handle hollows.
void Painter::convex_polygon(const std::vector<Vec2>& points, Color32 fill, Stroke stroke) {
    add(PathShape{points, true, fill, stroke});
}

// Measures the text on one line and keeps it with its font and colour for drawing later. The size
// stays at its default when the font is missing, the font size is unusable, or the fonts are not
// built yet.
Galley Painter::layout_no_wrap(std::string text, const FontId& font, Color32 color) const {
    Galley g;
    g.font = font;
    g.color = color;
    ImFont* f = ctx_->impl().font_for(font.family);
    const float size =
        std::isfinite(font.size) && font.size > 0.0f ? std::fmin(font.size, 1000.0f) : 0.0f;
    if (f != nullptr && size > 0.0f && ctx_->impl().fonts_built) {
        // FLT_MAX with a wrap width of 0 means the line is neither cut short nor wrapped.
        const ImVec2 s =
            f->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
        g.size = {s.x, s.y};
    }
    // Moved only after measuring, which reads the characters from this string.
    g.text = std::move(text);
    return g;
}

void Painter::galley(Vec2 pos, const Galley& galley) {
    add(TextShape{pos, galley});
}

// Measures first, because the alignment around pos depends on the size, and returns the rect so
// the caller can place things next to the text.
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
    // Two triangles that share the diagonal from the top left to the bottom right corner.
    m.indices = {0, 1, 2, 0, 2, 3};
    add(m);
}

void Painter::mesh(const Mesh& mesh) {
    add(mesh);
}

// Switching either way empties the record, so shapes from an earlier recording do not mix with new
// ones.
void record_painted_shapes(GuiContext& gui, bool on) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    gui.impl().record_shapes = on;
    gui.impl().painted.clear();
}

// Returns a copy made under the lock, so the caller can read it while later passes add to the
// original.
std::vector<PaintedShape> painted_shapes(const GuiContext& gui) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    return gui.impl().painted;
}

} // namespace veska
