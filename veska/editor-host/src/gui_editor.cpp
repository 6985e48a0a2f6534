/*
 * Runs a plug-in style editor: it wraps a UI function or app object, opens it in a child window,
 * and can also draw one frame of it off screen. Both routes reach the app through a single wrapper
 * with a mutex, so a window thread and a screenshot caller take turns. Opening copies the editor's
 * settings into a setup object, which the window thread then takes over, while the editor keeps
 * just the window handle. Sizes and scales set beforehand are picked up at opening.
 */
#include "veska/editor_host/gui_editor.hpp"

#include <stdexcept>
#include <utility>

#include "veska/editor_host/editor_window.hpp"
#include "veska/editor_host/gpu_renderer.hpp"
#include "veska/editor_host/offscreen.hpp"
#include "veska/editor_host/theme.hpp"
#include "veska/editor_host/url_opener.hpp"

namespace veska {
namespace {

constexpr const char* WINDOW_TITLE = "veska-editor-host";

// Adapts a plain callable to EditorApp. Only drawing is overridden, so open and state-change
// notices get the base class's handling.
class FunctionApp final : public EditorApp {
public:
    explicit FunctionApp(EditorUiFunction ui) : ui_(std::move(ui)) {}
    void ui(Ui& ui, const EditorContext& context) override { ui_(ui, context); }

private:
    EditorUiFunction ui_;
};

} // namespace

// An empty function is refused here, on the caller's thread, rather than failing when the first
// frame calls it.
std::unique_ptr<EditorApp> make_editor_app(EditorUiFunction ui) {
    if (!ui) {
        throw std::invalid_argument("an editor needs a UI function");
    }
    return std::make_unique<FunctionApp>(std::move(ui));
}

SharedEditorApp::SharedEditorApp(std::unique_ptr<EditorApp> app) : app_(std::move(app)) {
    // The test has to look at the member, because the parameter is already null after the move.
    if (!app_) {
        throw std::invalid_argument("an editor needs an EditorApp");
    }
}

// The lock is held for the whole frame and the mutex is not recursive, so the app's UI code must
// not call back into this wrapper, for instance through GuiEditor::state_changed, on the same
// thread.
void SharedEditorApp::ui(Ui& ui, const EditorContext& context) {
    std::lock_guard<std::mutex> lock(mutex_);
    app_->ui(ui, context);
}

void SharedEditorApp::on_open(const EditorContext& context) {
    std::lock_guard<std::mutex> lock(mutex_);
    app_->on_open(context);
}

void SharedEditorApp::on_state_changed(const EditorContext& context) {
    std::lock_guard<std::mutex> lock(mutex_);
    app_->on_state_changed(context);
}

GuiEditor::GuiEditor(std::shared_ptr<Params> params, std::uint32_t width, std::uint32_t height,
                     EditorUiFunction ui)
    : GuiEditor(std::move(params), width, height, make_editor_app(std::move(ui))) {}

GuiEditor::GuiEditor(std::shared_ptr<Params> params, std::uint32_t width, std::uint32_t height,
                     std::unique_ptr<EditorApp> app)
    : params_(std::move(params)), width_(width), height_(height),
      app_(std::make_shared<SharedEditorApp>(std::move(app))), scale_(effective_scale()) {
    if (!params_) {
        throw std::invalid_argument("an editor needs a parameter set");
    }
    shared_size_.store({width, height});
}

GuiEditor::~GuiEditor() {
    close();
}

bool GuiEditor::open(ParentWindowKind, std::uint64_t parent, const EditorContext& context) {
    // A host may open twice without closing: the earlier window and its thread go first.
    close();
    context_ = context;
    auto gui = std::make_shared<GuiContext>();
    const Visuals visuals = visuals_.value_or(editor_widget_visuals());
    gui->set_visuals(visuals);
    // When following the system, the environment's scale replaces whatever the host set, and the
    // window is left free to adapt. Otherwise the scale is fixed for this window: the host's value
    // if one was given and is valid, else 1.0.
    if (follow_system_scale_) {
        scale_.set(scale_from_env());
        scale_fixed_ = false;
    } else {
        double s = host_scale_given_ ? scale_.get() : 1.0;
        if (!valid_scale(s)) {
            s = 1.0;
        }
        scale_.set(s);
        scale_fixed_ = true;
    }
    // Read once, so the setup and the window options carry the same figure even if the shared
    // scale changes meanwhile.
    const double open_scale = scale_.get();
    // Runs on the calling thread before the window exists, so the app hears of the opening before
    // this window draws. It has been called even when the window then fails to open.
    app_->on_open(*context_);

    auto setup = std::make_shared<EditorWindowSetup>(*context_, app_, scale_);
    setup->shared_size = shared_size_;
    setup->gui = std::move(gui);
    setup->visuals = visuals;
    setup->font = font_;
    setup->limits = window_limits();
    setup->aspect_ratio = aspect_ratio_;
    // The two lists stay index-aligned: value i is the normalized value of id i at opening.
    for (const ParamInfo& info : params_->param_infos()) {
        setup->watched_ids.push_back(info.id);
        setup->watched_values.push_back(context_->get_normalized(info.id));
    }
    // Drops a size stored earlier by the constructor or set_size, since the window is created at
    // width_ and height_ anyway.
    shared_size_.clear();
    setup->device_lost = make_device_lost_flag();
    setup->logical_size = {width_, height_};
    setup->open_scale = open_scale;
    setup->scale_fixed = scale_fixed_;
    setup->clock = steady_window_clock();
    setup->launch_url = launch_url;

    WindowOptions options;
    options.title = WINDOW_TITLE;
    options.logical_width = width_;
    options.logical_height = height_;
    options.scale = {!scale_fixed_, open_scale};
    // The shell runs the builder once, on the new window thread, which then owns the setup.
    window_ = open_child_window(
        parent, options,
        [setup](WindowShell& shell, const NativeWindow& native) -> std::unique_ptr<WindowHandler> {
            // Empties the shared setup into a local object, so the builder can use it only once.
            EditorWindowSetup own = std::move(*setup);
            // The renderer factory is attached here because the native window is known only once
            // the shell calls the builder.
            own.make_renderer = [native](EditorSize physical, DeviceLostFlag device_lost) {
                return create_renderer(native, physical, std::move(device_lost));
            };
            return build_editor_window(shell, std::move(own));
        });
    return window_ != nullptr;
}

void GuiEditor::close() {
    // window_ is emptied before the handle is closed, so a repeated call finds nothing to do.
    if (std::unique_ptr<WindowHandle> window = std::move(window_)) {
        window->close();
    }
}

// A zero side is refused and leaves the old size in place. Otherwise the size goes to width_ and
// height_, used by the next open and by screenshots, and to shared_size_.
bool GuiEditor::set_size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) {
        return false;
    }
    width_ = width;
    height_ = height;
    shared_size_.store({width, height});
    return true;
}

// Stores the value unchecked; open() does the validation and falls back to 1.0.
void GuiEditor::set_scale(double scale) {
    host_scale_given_ = true;
    scale_.set(scale);
}

void GuiEditor::state_changed() {
    // context_ is set by open() and kept by close(), so notices are dropped before the first
    // opening but still reach the app after the window is gone.
    if (context_) {
        app_->on_state_changed(*context_);
    }
}

EditorSizeLimits GuiEditor::window_limits() const {
    if (resizable_) {
        return {min_size_, max_size_};
    }
    // Equal minimum and maximum pin a non-resizable window: 640 by 480 allows 640 by 480 and
    // nothing else.
    return {{width_, height_}, {width_, height_}};
}

std::optional<EditorScreenshot> GuiEditor::screenshot(std::shared_ptr<Params> params) {
    // Needs no open window. A null argument means the editor's own parameters are drawn.
    const EditorContext context = EditorContext::headless(params ? std::move(params) : params_);
    std::optional<RgbaImage> frame =
        render_editor_frame(context, {width_, height_}, font_, visuals_, *app_, scale_.get_f32());
    if (!frame) {
        return std::nullopt;
    }
    // The renderer's own product; checked anyway in 64 bits so that a mismatch can never hand a
    // short buffer to the PNG writer.
    const std::uint64_t expected = std::uint64_t{frame->width} * frame->height * 4U;
    // An 800 by 600 frame must hold exactly 1,920,000 bytes. Zero sides need their own test,
    // because their expected size of 0 would match an empty buffer.
    if (frame->width == 0 || frame->height == 0 || frame->pixels.size() != expected) {
        return std::nullopt;
    }
    EditorScreenshot shot;
    shot.rgba = std::move(frame->pixels);
    shot.width = frame->width;
    shot.height = frame->height;
    return shot;
}

std::optional<RgbaImage> render_editor_frame(const EditorContext& context, EditorSize logical,
                                             std::optional<std::span<const std::uint8_t>> font,
                                             const std::optional<Visuals>& visuals,
                                             SharedEditorApp& app, float scale) {
    return render_offscreen_frame(logical.width, logical.height, font, visuals, scale,
                                  [&](Ui& root) { app.ui(root, context); });
}

} // namespace veska
