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

struct FullOutput {
    TexturesDelta textures_delta;
    PaintList paint;
    // Pixels per point the output was laid out for (native pixels per point x zoom, clamped).
    float pixels_per_point = 1.0f;
    // Seconds until the context wants another pass: 0 for at once, +infinity for never.
    double repaint_delay = 0.0;
    // The links the pass asked to open (GuiContext::open_url), in that order.
    std::vector<std::string> open_urls;
};

// The input as the pass sees it (after events held back for later passes are set aside).
struct InputState {
    double time = 0.0;
    float dt = 1.0f / 60.0f;
    Modifiers modifiers;

    std::optional<Vec2> interact_pos; // the last known pointer position
    Vec2 pointer_delta;               // movement during this pass
    bool down[POINTER_BUTTON_COUNT] = {};
    bool pressed[POINTER_BUTTON_COUNT] = {};        // went down this pass
    bool released[POINTER_BUTTON_COUNT] = {};       // went up this pass
    bool clicked[POINTER_BUTTON_COUNT] = {};        // released this pass as a click
    bool double_clicked[POINTER_BUTTON_COUNT] = {}; // ...as the second click of a pair
    Vec2 raw_scroll_delta;                          // wheel points that arrived this pass
    std::vector<KeyEvent> key_events;
    std::string text;

    bool any_down() const;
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
    void set_visuals(const Visuals& visuals);

    // ---- Fonts: the definitions take effect from the next pass ----
    void set_fonts(FontDefinitions definitions);

    // ---- Zoom and scale ----
    float zoom_factor() const;
    // Takes effect from the next pass and asks for a repaint. Values outside 0.1 ... 10 (or NaN)
    // are clamped (NaN keeps the current factor).
    void set_zoom_factor(float zoom);
    Rect screen_rect() const;

    // ---- Repaint ----
    void request_repaint();
    void request_repaint_after(double seconds);
    // True when the last pass asked for another pass at once.
    bool has_requested_repaint() const;

    // ---- Output of the current pass ----
    // Asks the window to open a web link (FullOutput::open_urls).
    void open_url(std::string url);

    // ---- Textures ----
    // Uploads image as a texture named name (names need not be unique). Any thread.
    TextureHandle load_texture(std::string name, ColorImage image, TextureOptions options);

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
