/*
 * Wraps a plugin's UI code, given as a function or as an app object, in an editor that keeps its
 * size, scale and parameters. Both forms end up in one SharedEditorApp, whose mutex serialises
 * drawing, opening and state-change callbacks. The open call settles the scale and stores the
 * context that later state changes are delivered with. Screenshots take a separate path: they
 * build a headless context and draw the same app offscreen, so they need no earlier open.
 */
#include "veska/editor_host/gui_editor.hpp"

#include <stdexcept>
#include <utility>

#include "veska/editor_host/offscreen.hpp"
#include "veska/editor_host/theme.hpp"

namespace veska {
namespace {

class FunctionApp final : public EditorApp {
public:
    explicit FunctionApp(EditorUiFunction ui) : ui_(std::move(ui)) {}
    void ui(Ui& ui, const EditorContext& context) override { ui_(ui, context); }

private:
    EditorUiFunction ui_;
};

} // namespace

// An empty function is rejected here, at construction, instead of failing when the first frame
// calls it.
std::unique_ptr<EditorApp> make_editor_app(EditorUiFunction ui) {
    if (!ui) {
        throw std::invalid_argument("an editor needs a UI function");
    }
    return std::make_unique<FunctionApp>(std::move(ui));
}

SharedEditorApp::SharedEditorApp(std::unique_ptr<EditorApp> app) : app_(std::move(app)) {
    if (!app_) {
        throw std::invalid_argument("an editor needs an EditorApp");
    }
}

// The mutex is not recursive, so the app must not call back into this wrapper from inside one of
// its callbacks.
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

// The function is wrapped before delegating, so an empty one throws before any member is set up.
GuiEditor::GuiEditor(std::shared_ptr<Params> params, std::uint32_t width, std::uint32_t height,
                     EditorUiFunction ui)
    : GuiEditor(std::move(params), width, height, make_editor_app(std::move(ui))) {}

GuiEditor::GuiEditor(std::shared_ptr<Params> params, std::uint32_t width, std::uint32_t height,
                     std::unique_ptr<EditorApp> app)
    : params_(std::move(params)), width_(width), height_(height),
      app_(std::make_shared<SharedEditorApp>(std::move(app))), scale_(effective_scale()) {
    // The member initialisers have already run, so a null app is reported ahead of a null
    // parameter set.
    if (!params_) {
        throw std::invalid_argument("an editor needs a parameter set");
    }
    shared_size_.store({width, height});
}

GuiEditor::~GuiEditor() {
    close();
}

bool GuiEditor::open(ParentWindowKind, std::uint64_t, const EditorContext& context) {
    context_ = context;
    if (follow_system_scale_) {
        scale_.set(scale_from_env());
        scale_fixed_ = false;
    } else {
        // A scale counts only if the host supplied one: 1.5 from set_scale stays 1.5, while
        // without a call, or with an invalid value, the result is 1.0.
        double s = host_scale_given_ ? scale_.get() : 1.0;
        if (!valid_scale(s)) {
            s = 1.0;
        }
        scale_.set(s);
        scale_fixed_ = true;
    }
    app_->on_open(*context_);
    shared_size_.clear();
    // The window (its toolkit context, renderer, watched parameters and frame loop) is opened by
    // the window shell, which this build does not have yet: nothing is shown.
    return false;
}

void GuiEditor::close() {
    // No window is ever opened yet (see open), so there is nothing to close or wait for.
}

bool GuiEditor::set_size(std::uint32_t width, std::uint32_t height) {
    // A zero dimension is refused before anything is written, so the previous size stays in force.
    if (width == 0 || height == 0) {
        return false;
    }
    width_ = width;
    height_ = height;
    shared_size_.store({width, height});
    return true;
}

void GuiEditor::set_scale(double scale) {
    host_scale_given_ = true;
    scale_.set(scale);
}

void GuiEditor::state_changed() {
    // Before the first open there is no context to pass on, so the notification is dropped.
    if (context_) {
        app_->on_state_changed(*context_);
    }
}

EditorSizeLimits GuiEditor::window_limits() const {
    if (resizable_) {
        return {min_size_, max_size_};
    }
    // Equal minimum and maximum pin the window to its current size.
    return {{width_, height_}, {width_, height_}};
}

std::optional<EditorScreenshot> GuiEditor::screenshot(std::shared_ptr<Params> params) {
    // A null argument falls back to the editor's own parameters.
    const EditorContext context = EditorContext::headless(params ? std::move(params) : params_);
    std::optional<RgbaImage> frame =
        render_editor_frame(context, {width_, height_}, font_, visuals_, *app_, scale_.get_f32());
    if (!frame) {
        return std::nullopt;
    }
    // The renderer's own product; checked anyway in 64 bits so that a mismatch can never hand a
    // short buffer to the PNG writer.
    const std::uint64_t expected = std::uint64_t{frame->width} * frame->height * 4U;
    // An 800 by 600 frame must hold exactly 1,920,000 bytes, four per pixel.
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
