// The GUI toolkit adapter: one GuiContext per editor window (or off-screen render) over its own
// Dear ImGui context. Every ImGui call in the process runs under one process-wide lock, taken by
// every operation of this class; a pass holds it from start to end, so the UI function and the
// layout regions it receives run under it too.
//
// Coordinates are logical points: the window's logical pixels divided by the zoom factor. The
// output is tessellated in points; pixels = points x pixels_per_point.
//
// Threads: a context is used by one thread at a time (its window thread, or the caller of an
// off-screen render); the const queries, storage, repaint requests and texture handles may also
// be used from other threads, since each operation takes the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "veska/editor_host/gui_fonts.hpp"
#include "veska/editor_host/gui_input.hpp"
#include "veska/editor_host/gui_texture.hpp"
#include "veska/editor_host/gui_types.hpp"
#include "veska/editor_host/gui_visuals.hpp"

namespace veska {

class Ui;

// One vertex of the output: position in points, texture coordinate, premultiplied colour.
struct Vertex {
    Vec2 pos;
    Vec2 uv;
    Color32 color;
    bool operator==(const Vertex&) const = default;
};

// A run of indexed triangles drawn with one texture inside one clip rectangle (points).
struct DrawCommand {
    Rect clip_rect;
    TextureId texture;
    std::uint32_t index_offset = 0;
    std::uint32_t index_count = 0;
    bool operator==(const DrawCommand&) const = default;
};

// The tessellated output of a pass, in paint order. Indices address vertices directly.
struct PaintList {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<DrawCommand> commands;
    bool operator==(const PaintList&) const = default;
};

struct OutputCommand {
    enum class Kind : std::uint8_t { OpenUrl, CopyText };
    Kind kind = Kind::OpenUrl;
    std::string text;
};

struct FullOutput {
    TexturesDelta textures_delta;
    PaintList paint;
    // Pixels per point the output was laid out for (native pixels per point x zoom, clamped).
    float pixels_per_point = 1.0f;
    // Seconds until the context wants another pass: 0 for at once, +infinity for never.
    double repaint_delay = 0.0;
    std::vector<OutputCommand> commands;
};

// The input as the pass sees it (after events held back for later passes are set aside).
struct InputState {
    double time = 0.0;
    float dt = 1.0f / 60.0f;
    Rect screen_rect;
    float pixels_per_point = 1.0f;
    Modifiers modifiers;
    bool focused = true;

    std::optional<Vec2> pointer_pos;  // none when the pointer left the window
    std::optional<Vec2> interact_pos; // the last known pointer position
    Vec2 pointer_delta;               // movement during this pass
    std::optional<Vec2> press_origin; // where the current press began
    bool down[POINTER_BUTTON_COUNT] = {};
    bool pressed[POINTER_BUTTON_COUNT] = {};        // went down this pass
    bool released[POINTER_BUTTON_COUNT] = {};       // went up this pass
    bool clicked[POINTER_BUTTON_COUNT] = {};        // released this pass as a click
    bool double_clicked[POINTER_BUTTON_COUNT] = {}; // ...as the second click of a pair
    Vec2 raw_scroll_delta;                          // wheel points that arrived this pass
    Vec2 smooth_scroll_delta; // the share of wheel points handed out this pass
    std::vector<KeyEvent> key_events;
    std::string text;

    bool any_down() const;
    bool button_down(PointerButton b) const { return down[static_cast<int>(b)]; }
    bool button_clicked(PointerButton b) const { return clicked[static_cast<int>(b)]; }
    bool button_double_clicked(PointerButton b) const {
        return double_clicked[static_cast<int>(b)];
    }
    bool key_pressed(Key k) const;
};

class GuiContext {
public:
    // A new toolkit context with the standard dark style, the toolkit's default fonts and zoom 1.
    // Main or window thread.
    GuiContext();
    ~GuiContext();
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;

    // Runs one pass: feeds the input, calls ui with the root layout region covering the screen
    // rectangle, and returns the tessellated output. An exception from ui ends the pass cleanly
    // (the toolkit's state stays usable) and is rethrown. The owning thread only.
    FullOutput run(const RawInput& input, const std::function<void(Ui&)>& ui);

    // ---- Style (from the next layout region made) ----
    Style style() const;
    void set_style(const Style& style);
    Visuals visuals() const;
    void set_visuals(const Visuals& visuals);

    // ---- Fonts: the definitions take effect from the next pass ----
    void set_fonts(FontDefinitions definitions);
    // True when the definitions in force (or pending for the next pass) hold the family.
    bool has_font_family(const FontFamily& family) const;

    // ---- Zoom and scale ----
    float zoom_factor() const;
    // Takes effect from the next pass and asks for a repaint. Values outside 0.1 ... 10 (or NaN)
    // are clamped (NaN keeps the current factor).
    void set_zoom_factor(float zoom);
    // Of the last pass (1 before the first).
    float pixels_per_point() const;
    Rect screen_rect() const;

    // ---- Repaint ----
    void request_repaint();
    void request_repaint_after(double seconds);
    // True when the last pass asked for another pass at once.
    bool has_requested_repaint() const;

    // ---- Output commands of the current pass ----
    void open_url(std::string url);
    void copy_text(std::string text);

    // ---- Textures ----
    // Uploads image as a texture named name (names need not be unique). Any thread.
    TextureHandle load_texture(std::string name, ColorImage image, TextureOptions options);

    // ---- Input of the current (or last) pass ----
    InputState input() const;

    // ---- Popup memory (combo boxes, context menus) ----
    bool is_popup_open(Id popup_id) const;

    // ---- Typed temporary storage: per context, by key and type; values are copied ----
    template <typename T> std::optional<T> get_temp(Id key) const {
        std::shared_ptr<const void> p = storage_get(key, typeid(T));
        if (!p) {
            return std::nullopt;
        }
        return *static_cast<const T*>(p.get());
    }
    template <typename T> void insert_temp(Id key, T value) {
        storage_put(key, typeid(T), std::make_shared<const T>(std::move(value)));
    }
    template <typename T> void remove_temp(Id key) { storage_remove(key, typeid(T)); }
    template <typename T, typename F> T get_temp_or_insert_with(Id key, F&& make) {
        if (auto v = get_temp<T>(key)) {
            return *v;
        }
        T v = make();
        insert_temp<T>(key, v);
        return v;
    }
    // Removes every stored value.
    void clear_temp();

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::shared_ptr<const void> storage_get(Id key, std::type_index type) const;
    void storage_put(Id key, std::type_index type, std::shared_ptr<const void> value);
    void storage_remove(Id key, std::type_index type);

    std::unique_ptr<Impl> impl_;
};

using GuiContextPtr = std::shared_ptr<GuiContext>;

} // namespace veska
