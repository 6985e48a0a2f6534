// Private state of a GuiContext, shared by the context and its layout regions.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

#include "veska/editor_host/gui_context.hpp"
#include "veska/editor_host/gui_ui.hpp"

namespace veska {

// Fonts are rasterised at this many points times the pixels per point, then scaled to the
// requested size when drawn.
inline constexpr float FONT_BAKE_POINTS = 16.0f;
// What reaches the toolkit: pixels per point and zoom stay in ranges where its geometry and its
// font atlas remain sane (a scale of 1e-300 or 1e300 from a host must not abort inside it).
inline constexpr float MIN_TOOLKIT_PPP = 0.1f;
inline constexpr float MAX_TOOLKIT_PPP = 16.0f;
inline constexpr float MIN_ZOOM = 0.1f;
inline constexpr float MAX_ZOOM = 10.0f;
inline constexpr float MAX_SCREEN_POINTS = 100000.0f;
inline constexpr float MAX_CLICK_DISTANCE = 6.0f;
inline constexpr double MAX_CLICK_DURATION = 0.8;
inline constexpr double MAX_DOUBLE_CLICK_DELAY = 0.3;
inline constexpr float WHEEL_POINTS_PER_LINE = 20.0f;

inline float clamp_finite(float v, float lo, float hi, float fallback) {
    if (!std::isfinite(v)) {
        return fallback;
    }
    return std::fmin(std::fmax(v, lo), hi);
}

inline int key_index(Key k) {
    return static_cast<int>(k);
}

// The one lock that every ImGui call in the process runs under.
std::recursive_mutex& imgui_mutex();

// Takes the lock and makes ctx ImGui's current context; restores the previous one on exit.
class ImGuiScope {
public:
    explicit ImGuiScope(ImGuiContext* ctx);
    ~ImGuiScope();
    ImGuiScope(const ImGuiScope&) = delete;
    ImGuiScope& operator=(const ImGuiScope&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
    ImGuiContext* previous_;
};

class TextureManager : public std::enable_shared_from_this<TextureManager> {
public:
    TextureHandle allocate(std::string name, ColorImage image, TextureOptions options);
    void update(TextureId id, ColorImage image, TextureOptions options);
    void release(TextureId id);
    TexturesDelta take_delta();

private:
    std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    TexturesDelta delta_;
};

struct TextureHandle::State {
    std::shared_ptr<TextureManager> manager;
    TextureId id;
    std::string name;
    ~State();
};

// Geometry of a reserved shape slot, spliced into the output at its place in the paint order.
struct ShapeSlot {
    ImDrawList* list = nullptr;
    unsigned int index_offset = 0;
    Rect clip;
    bool filled = false;
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    struct Cmd {
        ImVec4 clip;
        ImTextureID texture;
        unsigned int index_offset;
        unsigned int count;
        unsigned int vertex_offset;
    };
    std::vector<Cmd> cmds;
};

struct PopupState {
    Rect anchor;   // the widget that opened it: clicks there do not count as outside
    Vec2 position; // top-left corner of the popup
    float min_width = 0.0f;
    std::uint64_t order = 0;
    Rect last_rect = Rect::nothing();
    bool seen = false; // shown during this pass
};

struct ActiveInteraction {
    ImGuiID id = 0;
    int button = 0;
    Vec2 press_pos;
    double press_time = 0.0;
    bool dragging = false;
};

struct GuiContext::Impl {
    ImGuiContext* imgui = nullptr;
    Style style;

    FontDefinitions fonts = FontDefinitions::defaults();
    std::optional<FontDefinitions> fonts_pending;
    bool fonts_built = false;
    float font_bake_px = 0.0f;
    std::map<std::vector<std::string>, ImFont*> font_by_faces;
    std::map<FontFamily, ImFont*> font_by_family;
    ImFont* default_font = nullptr;
    TextureHandle font_texture;

    std::shared_ptr<TextureManager> textures = std::make_shared<TextureManager>();

    float zoom = 1.0f;
    float zoom_pending = 1.0f;
    float pixels_per_point = 1.0f;
    Rect screen{{0.0f, 0.0f}, {1.0f, 1.0f}};
    std::optional<double> last_time;
    double time = 0.0;

    std::deque<InputEvent> pending_events;
    InputState input;
    std::optional<Vec2> pointer;      // known pointer position, none while gone
    std::optional<Vec2> last_pointer; // set with pointer on every move, kept while it is gone
    double last_click_time[POINTER_BUTTON_COUNT];
    double press_time[POINTER_BUTTON_COUNT] = {};
    Vec2 press_pos[POINTER_BUTTON_COUNT];
    float press_travel[POINTER_BUTTON_COUNT] = {};
    bool button_down[POINTER_BUTTON_COUNT] = {};
    bool keys_down[static_cast<int>(Key::Count)] = {};
    ActiveInteraction active;

    bool in_pass = false;
    double repaint_delay = std::numeric_limits<double>::infinity();
    bool last_requested_repaint = false;
    std::vector<std::string> open_urls;

    std::map<std::pair<std::uint64_t, std::type_index>, std::shared_ptr<const void>> storage;

    std::vector<ShapeSlot> slots;
    bool record_shapes = false;
    std::vector<PaintedShape> painted; // of the current (or last) pass, while recording
    std::map<std::uint64_t, PopupState> popups;
    std::uint64_t popup_order = 0;

    Impl();

    ImFont* font_for(const FontFamily& family) const;
    void build_fonts_if_needed(float ppp);
    void apply_style_to_imgui(float toolkit_ppp) const;
    void feed_input(const RawInput& raw);
    // Opens popup_id at position (its top-left corner); clicks on anchor do not count as outside.
    void open_popup(Id popup_id, Rect anchor, Vec2 position);
    // At the end of a pass: forgets the popups it did not show, closes those a release outside
    // them (and outside every popup above them) dismisses, and closes the topmost on Escape.
    void close_popups_after_pass();
    void convert_output(FullOutput& out);
    void request_repaint_after(double seconds);
};

// Conversions between the adapter's premultiplied colours and ImGui's unmultiplied ones.
inline ImU32 to_imgui_color(Color32 c) {
    const Color32 u = c.to_unmultiplied();
    return IM_COL32(u.r, u.g, u.b, u.a);
}
inline ImVec4 to_imgui_vec4(Color32 c) {
    const Color32 u = c.to_unmultiplied();
    return ImVec4(u.r / 255.0f, u.g / 255.0f, u.b / 255.0f, u.a / 255.0f);
}
inline ImVec2 to_im(Vec2 v) {
    return ImVec2(v.x, v.y);
}
inline Vec2 from_im(ImVec2 v) {
    return Vec2(v.x, v.y);
}
// Our texture ids travel through the toolkit as its opaque texture pointers.
inline ImTextureID to_imgui_texture(TextureId t) {
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(t.value));
}
inline TextureId from_imgui_texture(ImTextureID t) {
    return TextureId{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(t))};
}
inline ImGuiID to_imgui_id(Id id) {
    const auto v = id.value();
    const auto folded = static_cast<ImGuiID>(v ^ (v >> 32));
    return folded == 0 ? 1U : folded;
}

// Checks and placement shared by the layout regions, the painter and the widgets.
inline bool finite2(Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}
inline bool finite_rect(const Rect& r) {
    return finite2(r.min) && finite2(r.max);
}

inline Vec2 sanitize_size(Vec2 s) {
    auto f = [](float v) { return (std::isfinite(v) && v > 0.0f) ? std::fmin(v, 1e6f) : 0.0f; };
    return {f(s.x), f(s.y)};
}

inline ImGuiWindow* as_window(void* w) {
    return static_cast<ImGuiWindow*>(w);
}

inline void note_extent(void* window, const Rect& r) {
    ImGuiWindow* w = as_window(window);
    if (w == nullptr || !finite_rect(r)) {
        return;
    }
    w->DC.CursorMaxPos = ImMax(w->DC.CursorMaxPos, to_im(r.max));
    w->DC.IdealMaxPos = ImMax(w->DC.IdealMaxPos, to_im(r.max));
}

// Tessellates one shape into a draw list (shared by the painter and the shape slots).
void draw_shape_into(GuiContext::Impl& impl, ImDrawList* list, const Shape& shape,
                     const std::optional<Color32>& fade);

} // namespace veska
