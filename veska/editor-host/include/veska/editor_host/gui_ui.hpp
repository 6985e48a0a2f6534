// Layout regions, responses and the painter of the GUI toolkit adapter. All of these exist only
// inside GuiContext::run and are used on the thread running the pass (the lock is held).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "veska/editor_host/gui_context.hpp"

namespace veska {

// The interaction result of an area for this pass.
class Response {
public:
    Id id;
    Rect rect = Rect::nothing();
    Sense sense;
    bool enabled = true;

    bool hovered = false;                   // the pointer is over the area (and nothing above it)
    bool is_pointer_button_down_on = false; // a button pressed on the area is still held
    bool clicked_by[POINTER_BUTTON_COUNT] = {}; // a click ended on the area this pass
    bool keyboard_clicked = false;              // keyboard activation of the focused area
    bool drag_started = false;
    bool dragged = false;
    bool drag_stopped = false;
    // Pointer movement this pass while dragged; on the pass the drag starts, the movement since
    // the press (so the deltas of a drag add up to its whole travel).
    Vec2 drag_delta;
    bool changed = false; // the widget's value changed this pass

    bool clicked() const { return clicked_by[0] || keyboard_clicked; }
    bool secondary_clicked() const { return clicked_by[1]; }
    bool has_focus() const { return focused_; }

    void mark_changed() { changed = true; }
    // Shows text in a tooltip beside the pointer while hovered (and nothing is dragged).
    Response& on_hover_text(std::string_view text);

private:
    friend class Ui;
    GuiContext* ctx_ = nullptr;
    bool focused_ = false;
};

// A laid-out line of text: its size in points and what to draw.
struct Galley {
    std::string text;
    FontId font;
    Color32 color;
    Vec2 size;
};

struct Mesh {
    TextureId texture; // none (0) draws untextured
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
};

struct NoopShape {};
struct LineSegmentShape {
    Vec2 a, b;
    Stroke stroke;
};
struct PathShape {
    std::vector<Vec2> points;
    bool closed = false;
    Color32 fill; // only for closed convex paths
    Stroke stroke;
};
struct CircleShape {
    Vec2 center;
    float radius = 0.0f;
    Color32 fill;
    Stroke stroke;
};
struct RectShape {
    Rect rect;
    float corner_radius = 0.0f;
    Color32 fill;
    Stroke stroke;
};
struct TextShape {
    Vec2 pos; // top left
    Galley galley;
};
using Shape =
    std::variant<NoopShape, LineSegmentShape, PathShape, CircleShape, RectShape, TextShape, Mesh>;

// The position of a shape slot reserved with Painter::add(NoopShape{}).
struct ShapeIdx {
    std::uint32_t slot = UINT32_MAX;
    bool valid() const { return slot != UINT32_MAX; }
};

// Paints into the layer of the layout region it came from, clipped to its clip rectangle. A
// disabled region's painter fades every colour half-way to the visuals' fade colour.
class Painter {
public:
    Painter with_clip_rect(Rect rect) const;

    // Draws the shape now. A NoopShape reserves a slot, drawn later at this place in the paint
    // order with whatever set() puts there; other shapes give an invalid index.
    ShapeIdx add(const Shape& shape);
    // Fills a reserved slot (the last call wins). Invalid indices are ignored.
    void set(ShapeIdx idx, const Shape& shape);

    void line_segment(Vec2 a, Vec2 b, Stroke stroke);
    void line(const std::vector<Vec2>& points, Stroke stroke); // open polyline
    void circle_filled(Vec2 center, float radius, Color32 fill);
    void circle_stroke(Vec2 center, float radius, Stroke stroke);
    void rect_filled(Rect rect, float corner_radius, Color32 fill);
    void convex_polygon(const std::vector<Vec2>& points, Color32 fill, Stroke stroke);
    // One line of text placed by its alignment at pos; returns the text's rectangle.
    Rect text(Vec2 pos, Align2 align, std::string_view text, const FontId& font, Color32 color);
    Galley layout_no_wrap(std::string text, const FontId& font, Color32 color) const;
    void galley(Vec2 pos, const Galley& galley);
    // The whole texture (or uv part) stretched over rect, colours multiplied by tint.
    void image(TextureId texture, Rect rect, Rect uv, Color32 tint);
    void mesh(const Mesh& mesh);

private:
    friend class Ui;
    void draw(const Shape& shape, void* draw_list) const;
    GuiContext* ctx_ = nullptr;
    void* draw_list_ = nullptr;
    Rect clip_;
    std::optional<Color32> fade_to_;
};

struct RichText {
    std::string text;
    std::optional<float> size;
    std::optional<Color32> color;
    std::optional<FontFamily> family;
    bool strong = false;
    bool italics = false; // drawn upright: the editor's faces have no italics
    bool weak = false;

    RichText() = default;
    RichText(std::string t) : text(std::move(t)) {}
    RichText(const char* t) : text(t) {}
    RichText& with_size(float s) {
        size = s;
        return *this;
    }
    RichText& with_color(Color32 c) {
        color = c;
        return *this;
    }
    RichText& with_family(FontFamily f) {
        family = std::move(f);
        return *this;
    }
    RichText& make_strong() {
        strong = true;
        return *this;
    }
    RichText& make_italics() {
        italics = true;
        return *this;
    }
    RichText& make_weak() {
        weak = true;
        return *this;
    }
};

struct Layout {
    enum class Direction : std::uint8_t { TopDown, LeftToRight };
    Direction direction = Direction::TopDown;
    Align cross_align = Align::Min;

    static constexpr Layout top_down(Align a = Align::Min) { return {Direction::TopDown, a}; }
    static constexpr Layout left_to_right(Align a = Align::Center) {
        return {Direction::LeftToRight, a};
    }
};

struct Margin {
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
    static constexpr Margin same(float m) { return {m, m, m, m}; }
};

struct Frame {
    Margin inner_margin;
    Color32 fill;
    Stroke stroke;
    float corner_radius = 0.0f;
};

// How a popup's open state should change this pass.
enum class PopupRequest : std::uint8_t { None, Open, Close };

struct DragValueOptions {
    double min = -1e300;
    double max = 1e300;
    double speed = 1.0; // value change per point of drag
    std::string suffix;
    std::optional<float> text_size;
    // Text shown for a value; none formats with std::to_chars and the decimals the speed needs.
    std::function<std::string(double)> formatter;
    // Reads typed text; none parses a plain decimal number (std::from_chars). A none answer
    // keeps the value.
    std::function<std::optional<double>(std::string_view)> parser;
    std::optional<Vec2> size; // exact size, else the toolkit's
};

// A shape as a painter was given it (before a disabled region's fading), with its clip rectangle.
struct PaintedShape {
    Rect clip;
    Shape shape;
};

// For tests that check what widgets draw: while on, every shape painted in a pass of gui is also
// kept, in the order of the painter calls (a reserved slot's shape when it is set).
// painted_shapes gives those of the current or last pass. Off by default. The thread running the
// passes.
void record_painted_shapes(GuiContext& gui, bool on);
std::vector<PaintedShape> painted_shapes(const GuiContext& gui);

// A layout region: a rectangle to place widgets in, a cursor, an id, an enabled flag and its own
// copy of the style. Child regions share the pass and the layer of their parent.
class Ui {
public:
    GuiContext& ctx() const { return *ctx_; }
    Id id() const { return id_; }

    Rect max_rect() const { return max_rect_; }
    Rect min_rect() const { return min_rect_; }
    Vec2 cursor() const { return cursor_; }
    Rect available_rect() const;
    Vec2 available_size() const { return available_rect().size(); }
    float available_width() const { return available_size().x; }
    float available_height() const { return available_size().y; }
    void set_clip_rect(Rect r) { clip_rect_ = r; }
    bool is_rect_visible(Rect r) const { return clip_rect_.intersects(r); }
    bool is_enabled() const { return enabled_; }
    // Disables this region (and the regions made from it); it cannot be enabled again.
    void disable() { enabled_ = false; }
    void set_min_width(float w);

    const Visuals& visuals() const { return style_.visuals; }
    Visuals& visuals_mut() { return style_.visuals; }
    const Spacing& spacing() const { return style_.spacing; }
    Spacing& spacing_mut() { return style_.spacing; }
    // The text font of this region: the body font, or the size set_text_size set.
    const FontId& text_font() const { return text_font_; }
    void set_text_size(float size) { text_font_.size = size; }
    const InputState& input() const;

    Painter painter() const;
    Painter painter_at(Rect rect) const;

    // ---- Allocation (the area is placed by the layout; the cursor moves past it) ----
    std::pair<Rect, Response> allocate_exact_size(Vec2 size, Sense sense);
    Response allocate_rect(Rect rect, Sense sense);
    // Reacts to input on rect without taking layout space.
    Response interact(Rect rect, Id id, Sense sense);
    void add_space(float amount);

    // ---- Nested regions ----
    // A child region at the cursor with the given layout; the parent then allocates what it used.
    Response scope(const std::function<void(Ui&)>& content);
    Response with_layout(Layout layout, const std::function<void(Ui&)>& content);
    // Left to right, items centred on a row of the interact height.
    Response horizontal(const std::function<void(Ui&)>& content);
    Response horizontal_top(const std::function<void(Ui&)>& content);
    // A child region over a fixed rectangle, clipped to it; the parent allocates the rectangle.
    Response child_at_rect(Rect rect, Layout layout, const std::function<void(Ui&)>& content);
    // A nested scope that is disabled when enabled is false.
    Response add_enabled_ui(bool enabled, const std::function<void(Ui&)>& content);
    // A frame (background, margin) around content placed at the cursor.
    Response frame(const Frame& frame, const std::function<void(Ui&)>& content);

    // ---- Panels (take their strip from this region's available rectangle) ----
    // A panel along the top, of exactly height points; draws a separator line under it when
    // separator is set. The region's available rectangle then starts below it.
    Response top_panel(Id id, float height, const Frame& frame, bool separator,
                       const std::function<void(Ui&)>& content);
    // The rest of the available rectangle.
    Response central_panel(const Frame& frame, const std::function<void(Ui&)>& content);

    // ---- Widgets ----
    Response label(const RichText& text);
    // A label that senses clicks.
    Response clickable_label(const RichText& text);
    Response button(const RichText& text);
    // Framed and highlighted while selected.
    Response selectable_label(bool selected, const RichText& text);
    Response checkbox(bool& checked, const RichText& text);
    Response separator();
    // A number field: drag horizontally (or vertically) to change, click to type.
    Response drag_value(double& value, const DragValueOptions& options);
    // A combo box with a fixed width whose face shows selected_text. popup fills the list while
    // it is open; a click on an entry closes it.
    Response combo_box(Id id_salt, const RichText& selected_text, float width,
                       const std::function<void(Ui&)>& popup);
    // A popup menu 2 points below-right of the pointer position where it was opened. request
    // changes its open state this pass; returns whether it is open after this pass.
    bool context_popup(Id popup_id, PopupRequest request, float min_width,
                       const std::function<void(Ui&)>& content);
    // A vertical scroll area as wide as the available width and at most max_height tall.
    Response vertical_scroll_area(Id id, float max_height, const std::function<void(Ui&)>& content);

    // ---- Text measurement ----
    Galley layout_text(const RichText& text, Color32 fallback) const;
    FontId font_of(const RichText& text) const;
    Color32 text_color_of(const RichText& text) const;
    float interact_height() const { return style_.spacing.interact_size.y; }

    // Used by the adapter to build regions; not for widget code.
    Ui(GuiContext* ctx, Id id, Rect max_rect, Layout layout, Style style, void* window);

private:
    friend class Grid;
    Ui make_child(Rect max_rect, Layout layout);
    Rect place(Vec2 size);
    void advance_after(Rect rect);
    const WidgetVisuals& visuals_for(const Response& r) const;
    bool show_popup(Id popup_id, Vec2 pos, float min_width, float max_height,
                    const std::function<void(Ui&)>& content);

    GuiContext* ctx_ = nullptr;
    Id id_;
    Rect max_rect_;
    Rect min_rect_ = Rect::nothing();
    Rect clip_rect_;
    Vec2 cursor_;
    float row_height_ = 0.0f;
    Layout layout_;
    Style style_;
    FontId text_font_;
    bool enabled_ = true;
    std::uint64_t auto_id_counter_ = 0;
    void* window_ = nullptr;        // the ImGui window that owns this region's layer
    bool* popup_clicked_ = nullptr; // set when a click lands in this popup region
};

// A grid of cells placed in columns whose widths are remembered from the previous pass.
class Grid {
public:
    Grid(Id id, std::size_t columns, Vec2 spacing)
        : id_(id), columns_(columns), spacing_(spacing) {}
    Response show(Ui& ui, const std::function<void(Grid&)>& rows);
    // The next cell of the current row.
    Response cell(const std::function<void(Ui&)>& content);
    void end_row();

private:
    Id id_;
    std::size_t columns_;
    Vec2 spacing_;
    Ui* ui_ = nullptr;
    Vec2 start_;
    std::vector<float> widths_;
    std::vector<float> measured_;
    std::size_t column_ = 0;
    float row_top_ = 0.0f;
    float row_height_ = 0.0f;
    Rect used_ = Rect::nothing();
};

} // namespace veska
