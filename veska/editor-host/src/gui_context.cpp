/*
 * Runs an immediate-mode GUI on top of Dear ImGui and turns each pass into a FullOutput for a host
 * to draw. GuiContext::run fixes scale and time, rebuilds fonts if needed, feeds queued input to
 * the toolkit, calls the user's function, settles popups and then converts the draw lists to a
 * PaintList. Texture uploads and frees gather in a TextureManager and leave with the pass's
 * output. ImGui's current context is a global, so one process-wide recursive mutex guards it along
 * with most of the state in Impl. Style, font and zoom changes are only stored when set, and the
 * next run applies them.
 */
#include "gui_context_impl.hpp"

#include <stb_truetype.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace veska {
namespace {

// Fonts are rasterised at this many points times the pixels per point, then scaled to the
// requested size when drawn.
constexpr float FONT_BAKE_POINTS = 16.0f;
// What reaches the toolkit: pixels per point and zoom stay in ranges where its geometry and its
// font atlas remain sane (a scale of 1e-300 or 1e300 from a host must not abort inside it).
constexpr float MIN_TOOLKIT_PPP = 0.1f;
constexpr float MAX_TOOLKIT_PPP = 16.0f;
constexpr float MIN_ZOOM = 0.1f;
constexpr float MAX_ZOOM = 10.0f;
constexpr float MAX_SCREEN_POINTS = 100000.0f;
// Points the pointer may travel between press and release for a click. The constructor also gives
// it to the toolkit as its drag threshold.
constexpr float MAX_CLICK_DISTANCE = 6.0f;
// Seconds, as is the delay below.
constexpr double MAX_CLICK_DURATION = 0.8;
constexpr double MAX_DOUBLE_CLICK_DELAY = 0.3;
// Converts scroll points to the toolkit's wheel units: 40 points make 2 units.
constexpr float WHEEL_POINTS_PER_LINE = 20.0f;

// A NaN or an infinity yields the fallback, not the nearest bound. With bounds 0.1 to 10 and
// fallback 1, 50 gives 10 but infinity gives 1.
float clamp_finite(float v, float lo, float hi, float fallback) {
    if (!std::isfinite(v)) {
        return fallback;
    }
    return std::fmin(std::fmax(v, lo), hi);
}

// Screens font data before the atlas gets it. Size and index must fit an int, because both
// stb_truetype and ImFontConfig take ints. A face index that the file does not contain gives a
// negative offset and is refused.
bool font_bytes_usable(const FontData& d) {
    if (d.builtin) {
        return true;
    }
    if (d.bytes.size() < 12 || d.bytes.size() > static_cast<std::size_t>(INT_MAX) ||
        d.index > static_cast<std::uint32_t>(INT_MAX)) {
        return false;
    }
    const int offset = stbtt_GetFontOffsetForIndex(d.bytes.data(), static_cast<int>(d.index));
    if (offset < 0 || static_cast<std::size_t>(offset) >= d.bytes.size()) {
        return false;
    }
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, d.bytes.data(), offset) != 0;
}

// This number indexes keys_down, the toolkit's KeysDown and the KeyMap values, so they must go on
// using the same numbering.
int key_index(Key k) {
    return static_cast<int>(k);
}

} // namespace

// Shared by all GuiContexts, because ImGui has a single current-context pointer. It is recursive
// because the user's function runs inside run(), with the lock held, and may call getters that
// lock again.
std::recursive_mutex& imgui_mutex() {
    static std::recursive_mutex m;
    return m;
}

// Remembers the context that was current, so scopes for different contexts can nest on one thread.
ImGuiScope::ImGuiScope(ImGuiContext* ctx)
    : lock_(imgui_mutex()), previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(ctx);
}

// The body runs before the members are destroyed, so the pointer is restored while the lock is
// still held.
ImGuiScope::~ImGuiScope() {
    ImGui::SetCurrentContext(previous_);
}

// ---------------------------------------------------------------------------------------------
// Textures

TextureHandle::State::~State() {
    if (manager) {
        manager->release(id);
    }
}

// An empty handle answers with a default TextureId.
TextureId TextureHandle::id() const {
    return state_ ? state_->id : TextureId{};
}

// Returns a reference, so the empty case needs a string that outlives the call.
const std::string& TextureHandle::name() const {
    static const std::string empty;
    return state_ ? state_->name : empty;
}

std::array<std::size_t, 2> TextureHandle::size() const {
    return state_ ? state_->size : std::array<std::size_t, 2>{0, 0};
}

void TextureHandle::set(ColorImage image, TextureOptions options) {
    if (!state_) {
        return;
    }
    // Must be read before the image is moved from on the next line.
    state_->size = image.size;
    state_->manager->update(state_->id, std::move(image), options);
}

// The upload is queued and the id handed out under one lock, so the id can be drawn with at once;
// the pixels travel in the next delta taken.
TextureHandle TextureManager::allocate(std::string name, ColorImage image, TextureOptions options) {
    auto state = std::make_shared<TextureHandle::State>();
    state->name = std::move(name);
    state->size = image.size;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state->id = TextureId{next_id_++};
        delta_.set.emplace_back(state->id,
                                ImageDelta{std::make_shared<const ColorImage>(std::move(image)),
                                           options, std::nullopt});
    }
    // The manager is set last: a handle whose upload was never listed must not free.
    state->manager = shared_from_this();
    return TextureHandle(std::move(state));
}

// Queues a full replacement: the missing position tells the renderer to redefine the whole
// texture, so the size may change. Several updates in one pass stay in call order.
void TextureManager::update(TextureId id, ColorImage image, TextureOptions options) {
    std::lock_guard<std::mutex> lock(mutex_);
    delta_.set.emplace_back(id, ImageDelta{std::make_shared<const ColorImage>(std::move(image)),
                                           options, std::nullopt});
}

void TextureManager::release(TextureId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    delta_.free.push_back(id);
}

// Hands over the queued changes once. A caller that discards the result loses those uploads, as
// nothing here keeps a second copy.
TexturesDelta TextureManager::take_delta() {
    std::lock_guard<std::mutex> lock(mutex_);
    TexturesDelta out = std::move(delta_);
    // A moved-from object has no promised contents, so the queue is emptied explicitly.
    delta_ = {};
    return out;
}

// Joins a later delta onto this one. Keeping the order matters, since the renderer applies uploads
// in sequence and the last image for an id must win.
void TexturesDelta::append(TexturesDelta&& other) {
    for (auto& s : other.set) {
        set.push_back(std::move(s));
    }
    for (auto f : other.free) {
        free.push_back(f);
    }
}

// ---------------------------------------------------------------------------------------------
// Input state

bool InputState::any_down() const {
    return std::any_of(std::begin(down), std::end(down), [](bool b) { return b; });
}

// Looks at this pass's events, not at the held state, so it is true only in a pass that received a
// press. Repeated presses of a held key count too.
bool InputState::key_pressed(Key k) const {
    return std::any_of(key_events.begin(), key_events.end(),
                       [k](const KeyEvent& e) { return e.key == k && e.pressed; });
}

// ---------------------------------------------------------------------------------------------
// Impl

GuiContext::Impl::Impl() {
    for (double& t : last_click_time) {
        t = -1e9;
    }
}

ImFont* GuiContext::Impl::font_for(const FontFamily& family) const {
    auto it = font_by_family.find(family);
    if (it != font_by_family.end()) {
        return it->second;
    }
    return default_font;
}

// Rebuilds the atlas on first use, after set_fonts, or when the bake size changes; otherwise it
// returns early. It must run with this object's ImGui context current and before NewFrame, which
// needs a built atlas.
void GuiContext::Impl::build_fonts_if_needed(float ppp) {
    // Whole pixels between 8 and 64: a scale of 1.5 bakes at 24, 0.3 gives 5 and is raised to 8,
    // and 5 gives 80 and is cut to 64. Rounding also spares a rebuild for tiny scale changes.
    const float bake = std::fmin(std::fmax(std::round(FONT_BAKE_POINTS * ppp), 8.0f), 64.0f);
    if (fonts_built && !fonts_pending && bake == font_bake_px) {
        return;
    }
    if (fonts_pending) {
        fonts = std::move(*fonts_pending);
        fonts_pending.reset();
    }
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    auto try_build = [&](const FontDefinitions& defs) {
        // Clear destroys the ImFont objects, so the maps that point at them are emptied in the
        // same step.
        atlas->Clear();
        font_by_faces.clear();
        font_by_family.clear();
        for (const auto& [family, faces] : defs.families) {
            std::vector<std::string> usable;
            for (const auto& name : faces) {
                auto it = defs.font_data.find(name);
                if (it != defs.font_data.end() && font_bytes_usable(it->second)) {
                    usable.push_back(name);
                }
            }
            // A family without a usable face gets no entry here; font_for then falls back to the
            // default font.
            if (usable.empty()) {
                continue;
            }
            // Families with the same list of faces share one font, which keeps duplicate glyphs
            // out of the atlas.
            if (auto found = font_by_faces.find(usable); found != font_by_faces.end()) {
                font_by_family[family] = found->second;
                continue;
            }
            ImFont* font = nullptr;
            for (std::size_t i = 0; i < usable.size(); ++i) {
                const FontData& d = defs.font_data.at(usable[i]);
                ImFontConfig cfg;
                // The first face opens a new font and the later ones fill in glyphs it lacks.
                // ImGui merges into the font added last, so the faces of one family must be added
                // without another font in between.
                cfg.MergeMode = i > 0;
                const float scale = clamp_finite(d.tweak.scale, 0.1f, 10.0f, 1.0f);
                cfg.SizePixels = bake * scale;
                cfg.OversampleH = 2;
                cfg.OversampleV = 1;
                cfg.PixelSnapH = false;
                // The factor is relative to the bake size, while y_offset is in points at the
                // 16-point bake size. With bake = 24, a factor of 0.1 and an offset of 2 give 2.4
                // + 3 = 5.4 pixels.
                cfg.GlyphOffset.y = clamp_finite(d.tweak.y_offset_factor * bake +
                                                     d.tweak.y_offset * bake / FONT_BAKE_POINTS,
                                                 -bake, bake, 0.0f);
                std::snprintf(cfg.Name, sizeof cfg.Name, "%s", usable[i].c_str());
                if (d.builtin) {
                    cfg.SizePixels = bake;
                    font = atlas->AddFontDefault(&cfg);
                } else {
                    // The atlas borrows these bytes and reads them during Build, so defs has to
                    // keep them alive and unmoved until then. The cast is needed because
                    // ImFontConfig takes a non-const pointer.
                    cfg.FontData = const_cast<std::uint8_t*>(d.bytes.data());
                    cfg.FontDataSize = static_cast<int>(d.bytes.size());
                    cfg.FontDataOwnedByAtlas = false;
                    cfg.FontNo = static_cast<int>(d.index);
                    font = atlas->AddFont(&cfg);
                }
            }
            font_by_faces[usable] = font;
            font_by_family[family] = font;
        }
        // The two standard families exist after each build: proportional falls back to the
        // toolkit's own font, and monospace to proportional.
        if (font_by_family.count(FontFamily::proportional()) == 0) {
            ImFontConfig cfg;
            cfg.SizePixels = bake;
            font_by_family[FontFamily::proportional()] = atlas->AddFontDefault(&cfg);
        }
        if (font_by_family.count(FontFamily::monospace()) == 0) {
            font_by_family[FontFamily::monospace()] = font_by_family[FontFamily::proportional()];
        }
        return atlas->Build();
    };
    // If the atlas cannot be built, the definitions are replaced by the defaults for good, so
    // has_font_family then answers for those.
    if (!try_build(fonts)) {
        fonts = FontDefinitions::defaults();
        try_build(fonts);
    }
    default_font = font_by_family[FontFamily::proportional()];

    unsigned char* px = nullptr;
    int w = 0;
    int h = 0;
    atlas->GetTexDataAsRGBA32(&px, &w, &h);
    // At least 1 x 1, so the renderer does not skip the upload as empty.
    ColorImage image(static_cast<std::size_t>(std::max(w, 1)),
                     static_cast<std::size_t>(std::max(h, 1)));
    if (px != nullptr) {
        // The atlas is white with coverage in alpha; premultiplied that is (a, a, a, a).
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
             ++i) {
            const std::uint8_t a = px[i * 4 + 3];
            image.pixels[i] = Color32{a, a, a, a};
        }
    }
    // Later builds reuse the handle, so the atlas keeps its texture id and only its pixels are
    // replaced.
    if (font_texture) {
        font_texture.set(std::move(image), TextureOptions::LINEAR);
    } else {
        font_texture =
            textures->allocate("toolkit-font-atlas", std::move(image), TextureOptions::LINEAR);
    }
    // The numeric id travels inside ImGui's opaque texture pointer, and convert_output casts it
    // back.
    atlas->SetTexID(
        reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(font_texture.id().value)));
    // The pixels were copied into the image above, so the toolkit's own copy can go.
    atlas->ClearTexData();
    font_bake_px = bake;
    fonts_built = true;
}

// Translates the stored style into ImGui's style, in points. It runs at the start of each pass,
// and out-of-range or non-finite values are brought into limits on the way.
void GuiContext::Impl::apply_style_to_imgui() const {
    ImGuiStyle& s = ImGui::GetStyle();
    // Starting from the toolkit's defaults keeps leftovers of an earlier pass from surviving in
    // fields not set below.
    s = ImGuiStyle();
    const Visuals& v = style.visuals;
    const Spacing& sp = style.spacing;
    ImVec4* c = s.Colors;
    const ImVec4 clear(0, 0, 0, 0);
    c[ImGuiCol_Text] = to_imgui_vec4(v.text_color());
    c[ImGuiCol_TextDisabled] = to_imgui_vec4(v.weak_text_color());
    c[ImGuiCol_WindowBg] = to_imgui_vec4(v.window_fill);
    c[ImGuiCol_ChildBg] = clear;
    c[ImGuiCol_PopupBg] = to_imgui_vec4(v.window_fill);
    c[ImGuiCol_Border] = to_imgui_vec4(v.window_stroke.color);
    c[ImGuiCol_BorderShadow] = clear;
    c[ImGuiCol_FrameBg] = to_imgui_vec4(v.widgets.inactive.bg_fill);
    c[ImGuiCol_FrameBgHovered] = to_imgui_vec4(v.widgets.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = to_imgui_vec4(v.widgets.active.bg_fill);
    c[ImGuiCol_ScrollbarBg] = clear;
    c[ImGuiCol_ScrollbarGrab] = to_imgui_vec4(v.widgets.inactive.bg_fill);
    c[ImGuiCol_ScrollbarGrabHovered] = to_imgui_vec4(v.widgets.hovered.bg_fill);
    c[ImGuiCol_ScrollbarGrabActive] = to_imgui_vec4(v.widgets.active.bg_fill);
    c[ImGuiCol_CheckMark] = to_imgui_vec4(v.widgets.inactive.fg_stroke.color);
    c[ImGuiCol_Button] = to_imgui_vec4(v.widgets.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = to_imgui_vec4(v.widgets.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = to_imgui_vec4(v.widgets.active.weak_bg_fill);
    c[ImGuiCol_Header] = to_imgui_vec4(v.selection.bg_fill);
    c[ImGuiCol_HeaderHovered] = to_imgui_vec4(v.widgets.hovered.weak_bg_fill);
    c[ImGuiCol_HeaderActive] = to_imgui_vec4(v.widgets.active.weak_bg_fill);
    c[ImGuiCol_Separator] = to_imgui_vec4(v.widgets.noninteractive.bg_stroke.color);
    c[ImGuiCol_TextSelectedBg] = to_imgui_vec4(v.selection.bg_fill);
    c[ImGuiCol_NavHighlight] = to_imgui_vec4(v.selection.stroke.color);
    s.WindowRounding = clamp_finite(v.window_corner_radius, 0.0f, 100.0f, 6.0f);
    s.PopupRounding = clamp_finite(v.menu_corner_radius, 0.0f, 100.0f, 6.0f);
    s.ChildRounding = 0.0f;
    s.FrameRounding = clamp_finite(v.widgets.inactive.corner_radius, 0.0f, 100.0f, 2.0f);
    s.GrabRounding = s.FrameRounding;
    s.ScrollbarRounding = s.FrameRounding;
    s.WindowBorderSize = clamp_finite(v.window_stroke.width, 0.0f, 10.0f, 1.0f);
    s.PopupBorderSize = s.WindowBorderSize;
    s.FrameBorderSize = 0.0f;
    s.ItemSpacing = ImVec2(clamp_finite(sp.item_spacing.x, 0.0f, 100.0f, 8.0f),
                           clamp_finite(sp.item_spacing.y, 0.0f, 100.0f, 3.0f));
    s.FramePadding = ImVec2(clamp_finite(sp.button_padding.x, 0.0f, 100.0f, 4.0f),
                            clamp_finite(sp.button_padding.y, 0.0f, 100.0f, 1.0f));
    s.WindowPadding = ImVec2(clamp_finite(sp.window_margin.x, 0.0f, 100.0f, 6.0f),
                             clamp_finite(sp.window_margin.y, 0.0f, 100.0f, 6.0f));
    s.ScrollbarSize = clamp_finite(sp.scroll_bar_width, 1.0f, 100.0f, 8.0f);
    s.WindowMinSize = ImVec2(1.0f, 1.0f);
    const float ppp = std::fmin(std::fmax(pixels_per_point, MIN_TOOLKIT_PPP), MAX_TOOLKIT_PPP);
    // Tolerances are in points, so dividing by the scale keeps the error constant in pixels: at 2
    // pixels per point 0.3 becomes 0.15 points, still 0.3 pixels.
    s.CircleTessellationMaxError = 0.3f / ppp;
    s.CurveTessellationTol = 1.25f / ppp;
    s.AntiAliasedLines = true;
    s.AntiAliasedLinesUseTex = true;
    s.AntiAliasedFill = true;
}

// The earliest request wins: 0.5 followed by 2 leaves 0.5. NaN and negative values mean "at once".
void GuiContext::Impl::request_repaint_after(double seconds) {
    const double s = std::isnan(seconds) ? 0.0 : std::fmax(seconds, 0.0);
    repaint_delay = std::fmin(repaint_delay, s);
}

// Moves queued events into this pass's InputState and the toolkit's IO. ImGui sees only one state
// per button and key per frame, so a quick press and release must be spread over two passes. In
// the loop, break leaves an event for the next pass, while continue drops it. The first event
// never meets a break, since the change flags start false, so the queue always shrinks. time and
// input.dt must be set beforehand.
void GuiContext::Impl::feed_input(const RawInput& raw) {
    InputState& in = input;
    for (int b = 0; b < POINTER_BUTTON_COUNT; ++b) {
        in.pressed[b] = in.released[b] = in.clicked[b] = in.double_clicked[b] = false;
    }
    in.pointer_delta = {};
    in.raw_scroll_delta = {};
    in.key_events.clear();
    in.text.clear();
    in.modifiers = raw.modifiers;
    in.focused = raw.focused;

    // New events go behind those left over from earlier passes, which keeps them in order.
    for (const auto& ev : raw.events) {
        pending_events.push_back(ev);
    }
    const std::optional<Vec2> pointer_at_start = pointer;
    bool button_changed[POINTER_BUTTON_COUNT] = {};
    bool any_button_changed = false;
    bool key_changed[static_cast<int>(Key::Count)] = {};
    std::size_t consumed = 0;
    auto move_pointer = [&](Vec2 pos) {
        pointer = pos;
        last_pointer = pos;
        for (int b = 0; b < POINTER_BUTTON_COUNT; ++b) {
            if (button_down[b]) {
                // Keeps the greatest distance reached, so dragging away and coming back to the
                // start does not count as a click.
                press_travel[b] = std::fmax(press_travel[b], (pos - press_pos[b]).length());
            }
        }
    };
    for (; consumed < pending_events.size(); ++consumed) {
        const InputEvent& ev = pending_events[consumed];
        if (const auto* m = std::get_if<PointerMovedEvent>(&ev)) {
            if (!std::isfinite(m->pos.x) || !std::isfinite(m->pos.y)) {
                continue;
            }
            if (any_button_changed) {
                break; // the press or release happened where the pointer was before this move
            }
            move_pointer(m->pos);
        } else if (const auto* pb = std::get_if<PointerButtonEvent>(&ev)) {
            const int b = static_cast<int>(pb->button);
            if (b < 0 || b >= POINTER_BUTTON_COUNT || !std::isfinite(pb->pos.x) ||
                !std::isfinite(pb->pos.y)) {
                continue;
            }
            if (button_changed[b]) {
                break; // a second change of this button: the next pass takes it
            }
            // A button event elsewhere implies a move, which has to wait if a button already
            // changed in this pass at the old position.
            if (!pointer || !(*pointer == pb->pos)) {
                if (any_button_changed) {
                    break;
                }
                move_pointer(pb->pos);
            }
            // A repeated press or release changes nothing, and must not restart the press time or
            // count as a second click.
            if (button_down[b] == pb->pressed) {
                continue;
            }
            button_down[b] = pb->pressed;
            button_changed[b] = true;
            any_button_changed = true;
            if (pb->pressed) {
                in.pressed[b] = true;
                press_time[b] = time;
                press_pos[b] = pb->pos;
                press_travel[b] = 0.0f;
            } else {
                in.released[b] = true;
                // A press at 1.0 s released at 1.5 s after 4 points of travel is a click; at 2.0 s
                // it is too late. Times are those of the passes that took the events.
                const bool click = press_travel[b] <= MAX_CLICK_DISTANCE &&
                                   time - press_time[b] <= MAX_CLICK_DURATION;
                if (click) {
                    in.clicked[b] = true;
                    if (time - last_click_time[b] < MAX_DOUBLE_CLICK_DELAY) {
                        in.double_clicked[b] = true;
                        last_click_time[b] = -1e9; // a third click starts a new pair
                    } else {
                        last_click_time[b] = time;
                    }
                }
            }
        } else if (std::holds_alternative<PointerGoneEvent>(ev)) {
            if (any_button_changed) {
                break;
            }
            pointer.reset();
        } else if (const auto* w = std::get_if<MouseWheelEvent>(&ev)) {
            if (std::isfinite(w->delta.x) && std::isfinite(w->delta.y)) {
                in.raw_scroll_delta += w->delta;
                unprocessed_scroll += w->delta;
            }
        } else if (const auto* t = std::get_if<TextEvent>(&ev)) {
            in.text += t->text;
        } else if (const auto* k = std::get_if<KeyEvent>(&ev)) {
            const int ki = key_index(k->key);
            if (ki < 0 || ki >= key_index(Key::Count)) {
                continue;
            }
            // A later event for a key that has changed waits, so the toolkit sees the key down for
            // at least one frame.
            if (key_changed[ki]) {
                break;
            }
            if (keys_down[ki] != k->pressed) {
                key_changed[ki] = true;
            }
            keys_down[ki] = k->pressed;
            // Stored even when the held state did not change, so key repeats reach key_pressed.
            in.key_events.push_back(*k);
        }
    }
    pending_events.erase(pending_events.begin(),
                         pending_events.begin() + static_cast<std::ptrdiff_t>(consumed));
    // Leftover events need another pass soon, even if the host has no new input.
    if (!pending_events.empty()) {
        request_repaint_after(0.0);
    }

    // Smooth wheel scrolling: about 90 % of the outstanding amount within 0.1 s.
    const float t = 1.0f - std::pow(0.1f, in.dt / 0.1f);
    Vec2 step = unprocessed_scroll * t;
    // The last fraction of a point is paid out in one go, as the decay alone would never reach
    // zero and would keep asking for repaints.
    if (std::fabs(unprocessed_scroll.x) < 1.0f) {
        step.x = unprocessed_scroll.x;
    }
    if (std::fabs(unprocessed_scroll.y) < 1.0f) {
        step.y = unprocessed_scroll.y;
    }
    in.smooth_scroll_delta = step;
    unprocessed_scroll -= step;
    if (unprocessed_scroll.x != 0.0f || unprocessed_scroll.y != 0.0f) {
        request_repaint_after(0.0);
    }

    in.pointer_pos = pointer;
    // Falls back to the last known position, so a release still has a place after the pointer has
    // left.
    in.interact_pos = pointer ? pointer : last_pointer;
    // Stays zero when the pointer has just arrived or gone, so entering the window does not look
    // like a large jump.
    if (pointer && pointer_at_start) {
        in.pointer_delta = *pointer - *pointer_at_start;
    }
    for (int b = 0; b < POINTER_BUTTON_COUNT; ++b) {
        in.down[b] = button_down[b];
    }
    // With several buttons held, the one with the lowest index supplies the origin.
    in.press_origin.reset();
    for (int b = 0; b < POINTER_BUTTON_COUNT; ++b) {
        if (button_down[b]) {
            in.press_origin = press_pos[b];
            break;
        }
    }

    ImGuiIO& io = ImGui::GetIO();
    // ImGui takes this extreme position to mean that there is no mouse.
    io.MousePos = pointer ? to_im(*pointer) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (int b = 0; b < POINTER_BUTTON_COUNT; ++b) {
        io.MouseDown[b] = button_down[b];
    }
    io.MouseWheel = step.y / WHEEL_POINTS_PER_LINE;
    io.MouseWheelH = -step.x / WHEEL_POINTS_PER_LINE;
    io.KeyCtrl = raw.modifiers.ctrl;
    io.KeyShift = raw.modifiers.shift;
    io.KeyAlt = raw.modifiers.alt;
    io.KeySuper = raw.modifiers.mac_cmd;
    for (int k = 0; k < key_index(Key::Count); ++k) {
        io.KeysDown[k] = keys_down[k];
    }
    if (!in.text.empty()) {
        io.AddInputCharactersUTF8(in.text.c_str());
    }
}

// Flattens the toolkit's draw lists into one vertex array, one index array and a list of commands.
// Shape slots are spliced in at the index position they hold in their list, so they are painted
// between the geometry before and after them. It needs Render to have run and the slots not yet to
// be cleared.
void GuiContext::Impl::convert_output(FullOutput& out) {
    PaintList& paint = out.paint;
    const ImDrawData* dd = ImGui::GetDrawData();
    auto push_command = [&paint](Rect clip, TextureId tex, std::uint32_t first,
                                 std::uint32_t count) {
        if (count == 0) {
            return;
        }
        // Neighbouring ranges with the same texture and clip become one draw: first = 0 with 6
        // indices, then first = 6 with 12, gives a single command of 18.
        if (!paint.commands.empty()) {
            DrawCommand& last = paint.commands.back();
            if (last.texture == tex && last.clip_rect == clip &&
                last.index_offset + last.index_count == first) {
                last.index_count += count;
                return;
            }
        }
        paint.commands.push_back({clip, tex, first, count});
    };
    auto to_tex = [](ImTextureID t) {
        return TextureId{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(t))};
    };
    // Clip rectangles are relative to the display origin after this.
    auto to_clip = [dd](const ImVec4& c) {
        const ImVec2 o = dd != nullptr ? dd->DisplayPos : ImVec2(0, 0);
        return Rect{{c.x - o.x, c.y - o.y}, {c.z - o.x, c.w - o.y}};
    };
    // Returns the position of the first new vertex, which callers add to local indices. ImGui's
    // packed colours are straight alpha, so they are premultiplied here for the renderer.
    auto append_vertices = [&paint](const ImDrawVert* v, std::size_t n) {
        const auto base = static_cast<std::uint32_t>(paint.vertices.size());
        paint.vertices.reserve(paint.vertices.size() + n);
        for (std::size_t i = 0; i < n; ++i) {
            const ImU32 c = v[i].col;
            const Color32 straight{static_cast<std::uint8_t>(c >> IM_COL32_R_SHIFT),
                                   static_cast<std::uint8_t>(c >> IM_COL32_G_SHIFT),
                                   static_cast<std::uint8_t>(c >> IM_COL32_B_SHIFT),
                                   static_cast<std::uint8_t>(c >> IM_COL32_A_SHIFT)};
            paint.vertices.push_back(
                {from_im(v[i].pos), from_im(v[i].uv),
                 Color32::from_rgba_unmultiplied(straight.r, straight.g, straight.b, straight.a)});
        }
        return base;
    };
    // Copies indices [from, to) and shifts them to the shared vertex array. They are checked
    // against vertex_count before the shift, while they are still local.
    auto emit_range = [&](const ImDrawIdx* idx, std::uint32_t vertex_base, std::uint32_t from,
                          std::uint32_t to, Rect clip, TextureId tex, std::uint32_t vertex_count) {
        const auto first = static_cast<std::uint32_t>(paint.indices.size());
        for (std::uint32_t i = from; i < to; ++i) {
            const std::uint32_t local = idx[i];
            // Out-of-range indices cannot come from the toolkit; drop the whole triangle list
            // rather than let the renderer read outside the vertex buffer.
            if (local >= vertex_count) {
                paint.indices.resize(first);
                return;
            }
            paint.indices.push_back(vertex_base + local);
        }
        push_command(clip, tex, first, to - from);
    };
    auto emit_slot = [&](const ShapeSlot& slot) {
        if (!slot.filled || slot.vertices.empty()) {
            return;
        }
        const std::uint32_t base = append_vertices(slot.vertices.data(), slot.vertices.size());
        for (const auto& cmd : slot.cmds) {
            const auto count = static_cast<std::uint32_t>(slot.vertices.size()) - cmd.vertex_offset;
            emit_range(slot.indices.data(), base + cmd.vertex_offset, cmd.index_offset,
                       cmd.index_offset + cmd.count, to_clip(cmd.clip), to_tex(cmd.texture), count);
        }
    };

    std::vector<const ShapeSlot*> pending;
    if (dd != nullptr) {
        for (int n = 0; n < dd->CmdListsCount; ++n) {
            const ImDrawList* list = dd->CmdLists[n];
            pending.clear();
            for (const auto& s : slots) {
                if (s.list == list) {
                    pending.push_back(&s);
                }
            }
            // A stable sort keeps slots at the same index in the order they were recorded, which
            // is their painting order.
            std::stable_sort(pending.begin(), pending.end(),
                             [](const ShapeSlot* a, const ShapeSlot* b) {
                                 return a->index_offset < b->index_offset;
                             });
            const std::uint32_t base = append_vertices(
                list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size));
            // Runs on across the commands of this list, so a slot is emitted once.
            std::size_t si = 0;
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback != nullptr) {
                    continue;
                }
                const std::uint32_t start = cmd.IdxOffset;
                const std::uint32_t end = cmd.IdxOffset + cmd.ElemCount;
                const auto vcount =
                    static_cast<std::uint32_t>(list->VtxBuffer.Size) - cmd.VtxOffset;
                std::uint32_t cur = start;
                // Cuts the command at each slot inside it. For indices 0 to 30 with a slot at 12,
                // this emits 0 to 12, then the slot, and the code after the loop emits 12 to 30.
                while (si < pending.size() && pending[si]->index_offset < end) {
                    // A slot that lies before this command, for example within a skipped callback,
                    // is drawn at the current position and never moves cur backwards.
                    const std::uint32_t at = std::max(pending[si]->index_offset, cur);
                    if (at > cur) {
                        emit_range(list->IdxBuffer.Data, base + cmd.VtxOffset, cur, at,
                                   to_clip(cmd.ClipRect), to_tex(cmd.TextureId), vcount);
                        cur = at;
                    }
                    emit_slot(*pending[si]);
                    ++si;
                }
                if (cur < end) {
                    emit_range(list->IdxBuffer.Data, base + cmd.VtxOffset, cur, end,
                               to_clip(cmd.ClipRect), to_tex(cmd.TextureId), vcount);
                }
            }
            // Slots at or past the end of the last command have nothing after them to paint, so
            // they go on top of the list.
            for (; si < pending.size(); ++si) {
                emit_slot(*pending[si]);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// GuiContext

GuiContext::GuiContext() : impl_(std::make_unique<Impl>()) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    impl_->imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(impl_->imgui);
    ImGuiIO& io = ImGui::GetIO();
    // Null file names stop the toolkit from writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NoMouseCursorChange;
    // Announces that draw commands may carry a vertex offset; convert_output adds it when it
    // rebases the indices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.ConfigInputTextCursorBlink = false;
    // The same limits as in feed_input, so toolkit widgets and InputState judge double clicks and
    // drags alike.
    io.MouseDoubleClickTime = static_cast<float>(MAX_DOUBLE_CLICK_DELAY);
    io.MouseDragThreshold = MAX_CLICK_DISTANCE;
    const std::pair<int, Key> keymap[] = {
        {ImGuiKey_Tab, Key::Tab},
        {ImGuiKey_LeftArrow, Key::ArrowLeft},
        {ImGuiKey_RightArrow, Key::ArrowRight},
        {ImGuiKey_UpArrow, Key::ArrowUp},
        {ImGuiKey_DownArrow, Key::ArrowDown},
        {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown},
        {ImGuiKey_Home, Key::Home},
        {ImGuiKey_End, Key::End},
        {ImGuiKey_Delete, Key::Delete},
        {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space},
        {ImGuiKey_Enter, Key::Enter},
        {ImGuiKey_Escape, Key::Escape},
        {ImGuiKey_A, Key::A},
        {ImGuiKey_C, Key::C},
        {ImGuiKey_V, Key::V},
        {ImGuiKey_X, Key::X},
        {ImGuiKey_Y, Key::Y},
        {ImGuiKey_Z, Key::Z},
    };
    // Tells the toolkit which slot of KeysDown holds each key it cares about; feed_input fills
    // those slots by key_index.
    for (const auto& [imgui_key, key] : keymap) {
        io.KeyMap[imgui_key] = key_index(key);
    }
    ImGui::SetCurrentContext(previous);
}

// Puts the earlier context back, unless it is the one being destroyed, which would leave ImGui
// with a dangling pointer.
GuiContext::~GuiContext() {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    impl_->font_texture = TextureHandle();
    ImGui::DestroyContext(impl_->imgui);
    ImGui::SetCurrentContext(previous == impl_->imgui ? nullptr : previous);
}

// Runs one pass and holds the global lock for its whole length, so other threads wait in the
// locking getters until it ends. If ui_fn throws, the frame is closed and the exception passed on;
// queued texture changes then stay in the manager for the next pass that completes.
FullOutput GuiContext::run(const RawInput& raw, const std::function<void(Ui&)>& ui_fn) {
    ImGuiScope scope(impl_->imgui);
    Impl& m = *impl_;
    // The mutex is recursive and does not stop a nested call on this thread, hence the flag.
    if (m.in_pass) {
        throw std::logic_error("GuiContext::run called inside a pass of the same context");
    }
    m.in_pass = true;
    // Declared after the check above, so a rejected nested call does not clear the outer pass's
    // flag. Slots refer to this frame's draw lists and must go on return and on a throw alike.
    struct PassEnd {
        Impl& m;
        ~PassEnd() {
            m.in_pass = false;
            m.slots.clear();
        }
    } pass_end{m};

    const bool repaint_was_pending = m.repaint_delay <= 0.0;
    (void)repaint_was_pending;
    // Infinity means that nobody has asked for a repaint; requests during the pass can only lower
    // it.
    m.repaint_delay = std::numeric_limits<double>::infinity();
    m.commands.clear();
    // Zoom is taken over only here, so the scale cannot change halfway through a pass.
    m.zoom = m.zoom_pending;

    const float native =
        (std::isfinite(raw.native_pixels_per_point) && raw.native_pixels_per_point > 0.0f)
            ? raw.native_pixels_per_point
            : 1.0f;
    const float ppp_raw = native * m.zoom;
    m.pixels_per_point = (std::isfinite(ppp_raw) && ppp_raw > 0.0f) ? ppp_raw : 1.0f;
    // Only the toolkit gets the narrowed scale; the output reports the full value. A native scale
    // of 2 with zoom 1.5 gives 3 in both.
    const float toolkit_ppp =
        std::fmin(std::fmax(m.pixels_per_point, MIN_TOOLKIT_PPP), MAX_TOOLKIT_PPP);

    // Time: strictly increasing, so the toolkit always sees a positive delta.
    double t = raw.time.value_or(std::nan(""));
    double dt = 1.0 / 60.0;
    if (m.last_time) {
        if (std::isfinite(t) && t > *m.last_time) {
            dt = t - *m.last_time;
        } else {
            // A clock that stands still or runs back is replaced by a step of 1/60 s: after 5.0, a
            // reported 4.0 becomes about 5.017.
            t = *m.last_time + dt;
        }
    } else if (!std::isfinite(t)) {
        t = 0.0;
    }
    m.last_time = t;
    m.time = t;
    m.input.time = t;
    // Limits the animation step. After a pause of 30 s input.dt is 1, while input.time still moves
    // on by the full 30.
    m.input.dt = static_cast<float>(std::fmin(std::fmax(dt, 1e-4), 1.0));

    // Only the size is used and the origin becomes zero. Without a rectangle, the previous screen
    // stays in force.
    if (raw.screen_rect) {
        const Rect r = *raw.screen_rect;
        const float w = clamp_finite(r.width(), 1.0f, MAX_SCREEN_POINTS, 1.0f);
        const float h = clamp_finite(r.height(), 1.0f, MAX_SCREEN_POINTS, 1.0f);
        m.screen = Rect::from_min_size({0.0f, 0.0f}, {w, h});
    }
    m.input.screen_rect = m.screen;
    m.input.pixels_per_point = m.pixels_per_point;

    // Comes before the default font is looked up below, because a rebuild replaces the ImFont
    // objects.
    m.build_fonts_if_needed(toolkit_ppp);
    m.apply_style_to_imgui();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(m.screen.width(), m.screen.height());
    io.DisplayFramebufferScale = ImVec2(toolkit_ppp, toolkit_ppp);
    io.DeltaTime = m.input.dt;
    io.FontDefault = m.font_for(m.style.body_font.family);
    // Scales baked pixels back to points: a 12.5-point body font over a font baked at 32 gives
    // about 0.39.
    io.FontGlobalScale = clamp_finite(m.style.body_font.size, 1.0f, 200.0f, 12.5f) /
                         (io.FontDefault != nullptr ? io.FontDefault->FontSize : m.font_bake_px);
    // Opens an undecorated window over the whole screen. The three style overrides are popped
    // right after Begin, so they shape this window but not what is placed in it.
    auto begin_root = [&io] {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::Begin("##veska_root", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus |
                         ImGuiWindowFlags_NoScrollWithMouse);
        ImGui::PopStyleVar(3);
    };
    if (ImGui::GetFrameCount() == 0) {
        // The toolkit finds the window under the pointer among the previous frame's windows: one
        // empty frame first, so that the first real pass already sees its root region.
        ImGui::NewFrame();
        begin_root();
        ImGui::End();
        ImGui::EndFrame();
    }
    // Follows the empty first frame, which would otherwise use up the clicks, and precedes
    // NewFrame, which reads the IO state.
    m.feed_input(raw);
    // Marks popups as not shown; those still unmarked after the user's function are removed below.
    for (auto& [id, p] : m.popups) {
        p.seen = false;
    }

    ImGui::NewFrame();
    try {
        begin_root();
        Ui root(this, Id::make("root"), m.screen, Layout::top_down(), m.style,
                ImGui::GetCurrentWindow());
        ui_fn(root);
        ImGui::End();
    } catch (...) {
        // Unwinds windows and stacks the exception left open, so that EndFrame can finish and a
        // later pass can begin a new frame.
        ImGui::ErrorCheckEndFrameRecover(nullptr);
        ImGui::EndFrame();
        m.active = {};
        throw;
    }
    ImGui::Render();

    // Popups: those not shown this pass are gone; a click outside every popup above closes one;
    // Escape closes the topmost.
    for (auto it = m.popups.begin(); it != m.popups.end();) {
        it = it->second.seen ? std::next(it) : m.popups.erase(it);
    }
    bool any_release = false;
    for (bool r : m.input.released) {
        any_release = any_release || r;
    }
    if (any_release && m.input.interact_pos) {
        const Vec2 p = *m.input.interact_pos;
        // Ids are collected first, because erasing inside the loop would invalidate its iterators
        // and change the outcome for the popups after it.
        std::vector<std::uint64_t> to_close;
        for (const auto& [id, popup] : m.popups) {
            bool inside = popup.anchor.contains(p);
            for (const auto& [other_id, other] : m.popups) {
                // A click in a popup also protects those with a lower or equal order. With a menu
                // of order 1 and a submenu of order 2, a click in the submenu keeps both, while
                // one in the menu closes the submenu unless it hits its anchor.
                if (other.order >= popup.order && other.last_rect.contains(p)) {
                    inside = true;
                }
            }
            if (!inside) {
                to_close.push_back(id);
            }
        }
        for (auto id : to_close) {
            m.popups.erase(id);
        }
        // The closed popup is already in this pass's draw data, so another pass is needed to make
        // it vanish.
        if (!to_close.empty()) {
            m.request_repaint_after(0.0);
        }
    }
    if (m.input.key_pressed(Key::Escape) && !m.popups.empty()) {
        auto top =
            std::max_element(m.popups.begin(), m.popups.end(), [](const auto& a, const auto& b) {
                return a.second.order < b.second.order;
            });
        m.popups.erase(top);
        m.request_repaint_after(0.0);
    }
    // Windows that are still fitting themselves to their content need another pass.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* w : g.Windows) {
        if (w->Active && (w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0 ||
                          w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0)) {
            m.request_repaint_after(0.0);
        }
    }
    // Once the toolkit has made another item active, or none, the stored active entry is stale.
    if (m.active.id != 0 && g.ActiveId != m.active.id) {
        m.active = {};
    }

    FullOutput out;
    out.pixels_per_point = m.pixels_per_point;
    m.convert_output(out);
    // Taken after the user's function, so textures created in this pass travel with the commands
    // that draw them.
    out.textures_delta = m.textures->take_delta();
    out.repaint_delay = m.repaint_delay;
    out.commands = std::move(m.commands);
    m.commands.clear();
    m.last_requested_repaint = out.repaint_delay <= 0.0;
    // Reset so that request_repaint_after, when called between passes, sees only requests made
    // since this one.
    m.repaint_delay = std::numeric_limits<double>::infinity();
    return out;
}

Style GuiContext::style() const {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    return impl_->style;
}

void GuiContext::set_style(const Style& style) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    impl_->style = style;
}

Visuals GuiContext::visuals() const {
    return style().visuals;
}

// The toolkit's colours are set at the start of a pass, so a change made during one shows there in
// the next.
void GuiContext::set_visuals(const Visuals& visuals) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    impl_->style.visuals = visuals;
}

// Only stores the definitions, since replacing the atlas during a pass would pull fonts from under
// the toolkit. A second call before the next pass overrides the first.
void GuiContext::set_fonts(FontDefinitions definitions) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    impl_->fonts_pending = std::move(definitions);
}

// Asks the pending definitions first, so a family is reported straight after set_fonts. It tells
// whether a family is defined, not whether its faces are usable.
bool GuiContext::has_font_family(const FontFamily& family) const {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    const FontDefinitions& defs = impl_->fonts_pending ? *impl_->fonts_pending : impl_->fonts;
    return defs.families.count(family) != 0;
}

// Returns the value last set, which a running pass may not be using yet.
float GuiContext::zoom_factor() const {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    return impl_->zoom_pending;
}

// NaN is ignored and other values are clamped, so 25 and infinity both become 10. Setting the
// current value again asks for no repaint.
void GuiContext::set_zoom_factor(float zoom) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    if (std::isnan(zoom)) {
        return;
    }
    const float z = std::fmin(std::fmax(zoom, MIN_ZOOM), MAX_ZOOM);
    if (z != impl_->zoom_pending) {
        impl_->zoom_pending = z;
        impl_->request_repaint_after(0.0);
        impl_->last_requested_repaint = true;
    }
}

// The scale of the latest pass, so a new zoom factor does not show here until the next run.
float GuiContext::pixels_per_point() const {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    return impl_->pixels_per_point;
}

Rect GuiContext::screen_rect() const {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    return impl_->screen;
}

void GuiContext::request_repaint() {
    request_repaint_after(0.0);
}

void GuiContext::request_repaint_after(double seconds) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    impl_->request_repaint_after(seconds);
    // Within a pass this flag is left alone, because run() sets it from the final delay at the
    // end.
    if (!impl_->in_pass && impl_->repaint_delay <= 0.0) {
        impl_->last_requested_repaint = true;
    }
}

bool GuiContext::has_requested_repaint() const {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    return impl_->last_requested_repaint;
}

void GuiContext::open_url(std::string url) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    impl_->commands.push_back({OutputCommand::Kind::OpenUrl, std::move(url)});
}

// Called from inside the user's function, it queues a command that leaves in that pass's
// FullOutput; the host does the copying.
void GuiContext::copy_text(std::string text) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    impl_->commands.push_back({OutputCommand::Kind::CopyText, std::move(text)});
}

// Does not take the toolkit lock, as the manager has its own mutex. Another thread can thus queue
// an image without waiting for a running pass.
TextureHandle GuiContext::load_texture(std::string name, ColorImage image, TextureOptions options) {
    return impl_->textures->allocate(std::move(name), std::move(image), options);
}

// Returns a copy, so the caller's snapshot does not change when the next pass overwrites the
// state.
InputState GuiContext::input() const {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    return impl_->input;
}

bool GuiContext::is_popup_open(Id popup_id) const {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    return impl_->popups.count(popup_id.value()) != 0;
}

void GuiContext::clear_temp() {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    impl_->storage.clear();
}

// Entries are keyed by id and type together, so values of different types can share an id. The
// returned pointer shares ownership and stays valid after the entry is removed; a missing entry
// gives null.
std::shared_ptr<const void> GuiContext::storage_get(Id key, std::type_index type) const {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    auto it = impl_->storage.find({key.value(), type});
    return it == impl_->storage.end() ? nullptr : it->second;
}

// Replaces an existing entry of the same id and type; holders of the old value keep it alive.
void GuiContext::storage_put(Id key, std::type_index type, std::shared_ptr<const void> value) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    impl_->storage[{key.value(), type}] = std::move(value);
}

void GuiContext::storage_remove(Id key, std::type_index type) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    impl_->storage.erase({key.value(), type});
}

} // namespace veska
