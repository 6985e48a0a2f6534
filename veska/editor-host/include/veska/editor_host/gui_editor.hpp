// The framework's ready-made editor: a plug-in's immediate-mode UI shown in a child window of the
// host's X11 window, drawn on the GPU, and drawn once off-screen for a screenshot.
//
// A plug-in builds a GuiEditor with its shared parameter set, a logical size and its UI (a plain
// function or an EditorApp), sets theme, font, resizability and limits, and hands it to the
// framework, which calls the Editor operations on the host's main thread (screenshot: on the
// screenshot driver's thread).
//
// What the editor shares with its window thread: the EditorApp behind its lock, the SharedSize
// and EditorScale cells, the parameter set and the EditorContext of the last open. Each open
// makes a child window with a thread of its own (window_shell.hpp) that runs the EditorWindow
// (editor_window.hpp); close waits for that thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "veska/core/editor.hpp"
#include "veska/editor_host/gles_renderer.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/editor_host/gui_visuals.hpp"
#include "veska/editor_host/window_shell.hpp"
#include "veska/gui/editor_scale.hpp"
#include "veska/params/editor_context.hpp"
#include "veska/params/params.hpp"

namespace veska {

// The UI object a GuiEditor drives. Every call runs under the lock of its SharedEditorApp.
class EditorApp {
public:
    virtual ~EditorApp() = default;
    // Lays out and draws one frame into ui, the root layout region of the pass (it covers the
    // whole screen rectangle; the GUI context is ui.ctx()). Window thread, or the screenshot
    // caller's thread.
    virtual void ui(Ui& ui, const EditorContext& context) = 0;
    // Once per Editor::open, before the window exists. Main thread.
    virtual void on_open(const EditorContext& context) { (void)context; }
    // After the host replaced the parameter state. Main thread.
    virtual void on_state_changed(const EditorContext& context) { (void)context; }
};

// A plain UI function: an EditorApp whose on_open and on_state_changed do nothing.
using EditorUiFunction = std::function<void(Ui& ui, const EditorContext& context)>;

// Throws std::invalid_argument for an empty function.
std::unique_ptr<EditorApp> make_editor_app(EditorUiFunction ui);

// The EditorApp in its lock. Every call of an operation holds the lock for the whole call; a
// call that fails (throws) releases it, and the next caller takes it and goes on: nothing is
// marked unusable. Lock order: a UI pass holds the toolkit's process-wide lock and then takes
// this one, so code holding this lock must not start a pass. Any thread.
class SharedEditorApp {
public:
    // Throws std::invalid_argument for a null app.
    explicit SharedEditorApp(std::unique_ptr<EditorApp> app);

    void ui(Ui& ui, const EditorContext& context);
    void on_open(const EditorContext& context);
    void on_state_changed(const EditorContext& context);

private:
    std::mutex mutex_;
    std::unique_ptr<EditorApp> app_;
};

// The logical size the host or the window last asked for, as width << 32 | height; 0 means
// nothing asked. One shared 64-bit atomic, plain loads and stores without ordering: it carries a
// number, not a hand-over of other data. Copies share the cell. Any thread.
class SharedSize {
public:
    SharedSize() : cell_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

    void store(EditorSize size) noexcept {
        cell_->store(pack_editor_size(size), std::memory_order_relaxed);
    }
    void clear() noexcept { cell_->store(0, std::memory_order_relaxed); }
    std::uint64_t load_packed() const noexcept { return cell_->load(std::memory_order_relaxed); }
    // None when nothing was asked.
    std::optional<EditorSize> load() const noexcept {
        const std::uint64_t v = load_packed();
        return v == 0 ? std::nullopt : std::optional<EditorSize>(unpack_editor_size(v));
    }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> cell_;
};

class GuiEditor final : public Editor {
public:
    // The size is in logical pixels. The scale starts at effective_scale(): an active screenshot
    // scale override, else VESKA_SCALE, else the last scale a window reported, else 1.0.
    // Throws std::invalid_argument for null params or an empty UI. Main thread (or the
    // screenshot driver's).
    GuiEditor(std::shared_ptr<Params> params, std::uint32_t width, std::uint32_t height,
              EditorUiFunction ui);
    GuiEditor(std::shared_ptr<Params> params, std::uint32_t width, std::uint32_t height,
              std::unique_ptr<EditorApp> app);
    ~GuiEditor() override;
    GuiEditor(const GuiEditor&) = delete;
    GuiEditor& operator=(const GuiEditor&) = delete;

    // ---- Set by the creator before the editor is handed over (main thread) ----
    // None: the framework theme (editor_widget_visuals).
    void set_visuals(std::optional<Visuals> visuals) { visuals_ = std::move(visuals); }
    // A TrueType face that lives for the whole process (embedded data); none: the toolkit's
    // own fonts only.
    void set_font(std::optional<std::span<const std::uint8_t>> font) { font_ = font; }
    void set_resizable(bool resizable) { resizable_ = resizable; }
    void set_min_size(EditorSize size) { min_size_ = size; }
    void set_max_size(EditorSize size) { max_size_ = size; }
    void set_aspect_ratio(std::optional<AspectRatio> ratio) { aspect_ratio_ = ratio; }

    // ---- Editor ----
    EditorSize size() const override { return {width_, height_}; }
    // Closes a window still open from an earlier open (joining its thread), stores the context
    // (replacing an earlier one), makes a new toolkit context with the visuals, settles the scale
    // (following the system scale: VESKA_SCALE or the last reported scale; otherwise the host's
    // scale when one was given, else 1.0), calls EditorApp::on_open under the app lock, reads the
    // watched parameters' values, clears SharedSize and opens the child window of parent, whose
    // thread builds the EditorWindow. Answers whether the window opened (no X11 client libraries,
    // no display, or a parent that does not exist: false, and the editor stays closed).
    bool open(ParentWindowKind kind, std::uint64_t parent, const EditorContext& context) override;
    // Asks the window to close and waits until its thread has ended: no UI call runs after it
    // returns. Without a window, nothing.
    void close() override;
    void idle() override {}
    // Both sides non-zero: takes the size, stores it in SharedSize, true. Otherwise false and
    // nothing changes.
    bool set_size(std::uint32_t width, std::uint32_t height) override;
    bool can_resize() const override { return resizable_; }
    bool extra_flag_a() const override { return extra_flag_a_; }
    EditorSize min_size() const override { return min_size_; }
    EditorSize max_size() const override { return max_size_; }
    std::optional<double> extra_value() const override { return std::nullopt; }
    std::optional<AspectRatio> aspect_ratio() const override { return aspect_ratio_; }
    bool extra_flag_b() const override { return extra_flag_b_; }
    // Marks that the host gave a scale, then EditorScale::set (which refuses and logs a bad
    // value; the mark stays).
    void set_scale(double scale) override;
    // Read by the next open.
    void set_follow_system_scale(bool follow) override { follow_system_scale_ = follow; }
    // With the context of an earlier open: EditorApp::on_state_changed under the app lock;
    // before any open, nothing.
    void state_changed() override;
    // One frame off-screen at the editor's scale with a headless context over params (the
    // editor's own set when null). None when no GPU is available, a side comes to 0 pixels, or
    // the picture exceeds the GPU's largest texture side. Throws "buffer map failed" when the
    // pixels cannot be read back; an exception from the UI propagates. Caller's thread.
    std::optional<EditorScreenshot> screenshot(std::shared_ptr<Params> params) override;

    // ---- For the window shell and tests ----
    // The window's size limits: (min, max) when resizable, else the size for both.
    EditorSizeLimits window_limits() const;
    const EditorScale& scale() const { return scale_; }
    const SharedSize& shared_size() const { return shared_size_; }
    const std::shared_ptr<SharedEditorApp>& app() const { return app_; }
    bool follow_system_scale() const { return follow_system_scale_; }
    bool host_scale_given() const { return host_scale_given_; }
    // Whether the scale of the last open is fixed (false: the window follows the system scale).
    bool scale_fixed() const { return scale_fixed_; }
    // The open child window, or null.
    const WindowHandle* window() const { return window_.get(); }
    const std::optional<Visuals>& visuals() const { return visuals_; }
    std::optional<std::span<const std::uint8_t>> font() const { return font_; }

private:
    std::shared_ptr<Params> params_;
    std::uint32_t width_;
    std::uint32_t height_;
    SharedSize shared_size_;
    std::shared_ptr<SharedEditorApp> app_;
    EditorScale scale_;
    std::optional<Visuals> visuals_;
    std::optional<std::span<const std::uint8_t>> font_;
    bool resizable_ = false;
    EditorSize min_size_{1, 1};
    EditorSize max_size_{UINT32_MAX, UINT32_MAX};
    std::optional<AspectRatio> aspect_ratio_;
    bool extra_flag_a_ = false;
    bool extra_flag_b_ = false;
    bool follow_system_scale_ = false;
    bool host_scale_given_ = false;
    bool scale_fixed_ = true;
    std::optional<EditorContext> context_;
    std::unique_ptr<WindowHandle> window_;
};

// The screenshot frame of an editor: render_offscreen_frame with passes that each call
// app.ui(root, context) under the app lock. Caller's thread.
std::optional<RgbaImage> render_editor_frame(const EditorContext& context, EditorSize logical,
                                             std::optional<std::span<const std::uint8_t>> font,
                                             const std::optional<Visuals>& visuals,
                                             SharedEditorApp& app, float scale);

} // namespace veska
