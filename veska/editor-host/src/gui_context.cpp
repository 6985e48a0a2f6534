/*
 * Runs immediate-mode GUI passes over a private ImGui context and returns what the host needs to
 * draw each one and to schedule the next. A pass in run goes from scale, clock and screen size
 * through fonts, style and input to the caller's ui_fn, then turns the result into a FullOutput.
 * The setters for fonts and zoom only record a pending value. One process-wide recursive mutex
 * guards the toolkit's global current context, so passes of different contexts on different
 * threads take turns.
 */
#include "gui_context_impl.hpp"

#include <cmath>
#include <stdexcept>

namespace veska {

std::recursive_mutex& imgui_mutex() {
    // Recursive because run holds it while ui_fn executes, and ui_fn may call methods such as
    // set_zoom_factor that lock it again on the same thread.
    static std::recursive_mutex m;
    return m;
}

ImGuiScope::ImGuiScope(ImGuiContext* ctx)
    : lock_(imgui_mutex()), previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(ctx);
}

ImGuiScope::~ImGuiScope() {
    // This body runs before lock_ is destroyed, so the earlier context is put back while the mutex
    // is still held.
    ImGui::SetCurrentContext(previous_);
}

// ---------------------------------------------------------------------------------------------
// Impl

GuiContext::Impl::Impl() {
    for (double& t : last_click_time) {
        t = -1e9;
    }
}

void GuiContext::Impl::request_repaint_after(double seconds) {
    // NaN and negative delays mean "now". The earliest request wins: 2.0 followed by 0.5 leaves
    // 0.5, and a later 3.0 changes nothing.
    const double s = std::isnan(seconds) ? 0.0 : std::fmax(seconds, 0.0);
    repaint_delay = std::fmin(repaint_delay, s);
}

// ---------------------------------------------------------------------------------------------
// GuiContext

GuiContext::GuiContext() : impl_(std::make_unique<Impl>()) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    // Remembered and put back at the end, so that creating a context during another context's pass
    // does not redirect that pass.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    impl_->imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(impl_->imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NoMouseCursorChange;
    // Promises that the vertex offset of each draw command is honoured, which lets one draw list
    // exceed 65536 vertices with 16-bit indices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.ConfigInputTextCursorBlink = false;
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
    for (const auto& [imgui_key, key] : keymap) {
        // KeyMap names the key-state slot for each toolkit key. Slots are numbered by key_index,
        // so key states must be fed with the same numbering.
        io.KeyMap[imgui_key] = key_index(key);
    }
    ImGui::SetCurrentContext(previous);
}

GuiContext::~GuiContext() {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    impl_->font_texture = TextureHandle();
    ImGui::DestroyContext(impl_->imgui);
    // If the destroyed context was the current one, null is set instead of a dangling pointer.
    ImGui::SetCurrentContext(previous == impl_->imgui ? nullptr : previous);
}

FullOutput GuiContext::run(const RawInput& raw, const std::function<void(Ui&)>& ui_fn) {
    ImGuiScope scope(impl_->imgui);
    Impl& m = *impl_;
    // The recursive mutex does not stop re-entry on the same thread, so this flag does. Running a
    // different context from inside ui_fn is allowed.
    if (m.in_pass) {
        throw std::logic_error("GuiContext::run called inside a pass of the same context");
    }
    m.in_pass = true;
    // Ends the pass on return and on an exception alike; without it, one throw from ui_fn would
    // make every later run fail the check above.
    struct PassEnd {
        Impl& m;
        ~PassEnd() {
            m.in_pass = false;
            m.slots.clear();
        }
    } pass_end{m};

    m.repaint_delay = std::numeric_limits<double>::infinity();
    m.open_urls.clear();
    m.painted.clear();
    // The zoom is taken over only here, so a change made by ui_fn counts from the next pass.
    m.zoom = m.zoom_pending;

    const float native =
        (std::isfinite(raw.native_pixels_per_point) && raw.native_pixels_per_point > 0.0f)
            ? raw.native_pixels_per_point
            : 1.0f;
    const float ppp_raw = native * m.zoom;
    m.pixels_per_point = (std::isfinite(ppp_raw) && ppp_raw > 0.0f) ? ppp_raw : 1.0f;
    // Only the toolkit's own scale is limited; FullOutput reports the unclamped pixels_per_point.
    const float toolkit_ppp =
        std::fmin(std::fmax(m.pixels_per_point, MIN_TOOLKIT_PPP), MAX_TOOLKIT_PPP);

    // Time: strictly increasing, so the toolkit always sees a positive delta.
    double t = raw.time.value_or(std::nan(""));
    double dt = 1.0 / 60.0;
    if (m.last_time) {
        if (std::isfinite(t) && t > *m.last_time) {
            dt = t - *m.last_time;
        } else {
            // A missing, non-finite or non-advancing time moves on by 1/60 s: after 10.0, an input
            // of 9.0 gives about 10.017.
            t = *m.last_time + dt;
        }
    } else if (!std::isfinite(t)) {
        t = 0.0;
    }
    m.last_time = t;
    m.time = t;
    m.input.time = t;
    // A pause of 5 s reaches the toolkit as a step of 1 s, while m.time keeps the full gap.
    m.input.dt = static_cast<float>(std::fmin(std::fmax(dt, 1e-4), 1.0));

    if (raw.screen_rect) {
        const Rect r = *raw.screen_rect;
        const float w = clamp_finite(r.width(), 1.0f, MAX_SCREEN_POINTS, 1.0f);
        const float h = clamp_finite(r.height(), 1.0f, MAX_SCREEN_POINTS, 1.0f);
        // Only the size is kept: a rect from (100, 50) to (900, 650) becomes 800 x 600 at the
        // origin. Without a rect the previous screen stays.
        m.screen = Rect::from_min_size({0.0f, 0.0f}, {w, h});
    }

    // Must precede NewFrame, which needs a built font atlas and locks it for the frame.
    m.build_fonts_if_needed(toolkit_ppp);
    m.apply_style_to_imgui(toolkit_ppp);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(m.screen.width(), m.screen.height());
    io.DisplayFramebufferScale = ImVec2(toolkit_ppp, toolkit_ppp);
    io.DeltaTime = m.input.dt;
    io.FontDefault = m.font_for(m.style.body_font.family);
    // Scales from the baked size to the wanted one: a 12.5 body font baked at 25 gives 0.5.
    io.FontGlobalScale = clamp_finite(m.style.body_font.size, 1.0f, 200.0f, 12.5f) /
                         (io.FontDefault != nullptr ? io.FontDefault->FontSize : m.font_bake_px);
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
        // Begin has already read the three values, so popping them here keeps them from windows
        // opened inside the root.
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
    // Comes after the empty frame, which would otherwise consume the input, and before the
    // NewFrame that reads it.
    m.feed_input(raw);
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
        // ui_fn may have thrown with windows or style pushes still open. They are closed here so
        // that EndFrame succeeds and the next run can start a new frame.
        ImGui::ErrorCheckEndFrameRecover(nullptr);
        ImGui::EndFrame();
        m.active = {};
        throw;
    }
    ImGui::Render();

    m.close_popups_after_pass();
    // Windows that are still fitting themselves to their content need another pass.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* w : g.Windows) {
        if (w->Active && (w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0 ||
                          w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0)) {
            m.request_repaint_after(0.0);
        }
    }
    // The toolkit may drop or move its active item by itself; the record kept here must not
    // outlive it.
    if (m.active.id != 0 && g.ActiveId != m.active.id) {
        m.active = {};
    }

    FullOutput out;
    out.pixels_per_point = m.pixels_per_point;
    m.convert_output(out);
    out.textures_delta = m.textures->take_delta();
    out.repaint_delay = m.repaint_delay;
    out.open_urls = std::move(m.open_urls);
    m.open_urls.clear();
    m.last_requested_repaint = out.repaint_delay <= 0.0;
    // Requests between passes start afresh; a leftover 0 would make even a request for 5 s count
    // as immediate in request_repaint_after.
    m.repaint_delay = std::numeric_limits<double>::infinity();
    return out;
}

void GuiContext::set_visuals(const Visuals& visuals) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    impl_->style.visuals = visuals;
}

void GuiContext::set_fonts(FontDefinitions definitions) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    // Only stored, because the atlas may be locked if this is called from ui_fn.
    impl_->fonts_pending = std::move(definitions);
}

float GuiContext::zoom_factor() const {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    return impl_->zoom_pending;
}

void GuiContext::set_zoom_factor(float zoom) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    if (std::isnan(zoom)) {
        return;
    }
    const float z = std::fmin(std::fmax(zoom, MIN_ZOOM), MAX_ZOOM);
    // An unchanged zoom asks for no repaint, so setting the same value in every pass does not
    // cause endless repainting.
    if (z != impl_->zoom_pending) {
        impl_->zoom_pending = z;
        impl_->request_repaint_after(0.0);
        impl_->last_requested_repaint = true;
    }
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
    // During a pass the flag is left alone, since run derives it from the smallest delay at the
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
    impl_->open_urls.push_back(std::move(url));
}

TextureHandle GuiContext::load_texture(std::string name, ColorImage image, TextureOptions options) {
    return impl_->textures->allocate(std::move(name), std::move(image), options);
}

bool GuiContext::is_popup_open(Id popup_id) const {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    return impl_->popups.count(popup_id.value()) != 0;
}

std::shared_ptr<const void> GuiContext::storage_get(Id key, std::type_index type) const {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    auto it = impl_->storage.find({key.value(), type});
    // The key includes the type, so one id can hold a value of each type. The returned pointer
    // shares ownership and stays valid after the entry is replaced or removed.
    return it == impl_->storage.end() ? nullptr : it->second;
}

void GuiContext::storage_put(Id key, std::type_index type, std::shared_ptr<const void> value) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    impl_->storage[{key.value(), type}] = std::move(value);
}

void GuiContext::storage_remove(Id key, std::type_index type) {
    std::lock_guard<std::recursive_mutex> lock(imgui_mutex());
    impl_->storage.erase({key.value(), type});
}

} // namespace veska
