// The per-window state of an open GuiEditor and its frame loop: the window shell's handler. It
// turns window events into toolkit input, keeps the renderer's size and scale in step with the
// host's requests and the window's own resizes, decides frame by frame whether anything needs
// painting, runs the plug-in's UI, paints through the GPU layer, rebuilds after a lost device and
// opens the web links the UI asks for. When nothing changes it costs one parameter poll and a few
// comparisons per frame.
//
// Everything here runs on the window thread. What it shares with the host's thread: SharedSize and
// EditorScale (atomic cells), the DeviceLostFlag (also set by the GPU layer from any thread), the
// EditorApp lock (held for each UI pass) and the EditorContext.
//
// The shell, the clock, the renderer factory and the URL launcher are parameters, so the window
// is tested as a state machine with fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veska/editor_host/gpu_renderer.hpp"
#include "veska/editor_host/gui_context.hpp"
#include "veska/editor_host/gui_editor.hpp"
#include "veska/editor_host/window_shell.hpp"
#include "veska/gui/repaint_pacer.hpp"

namespace veska {

// The monotonic clock the window reads. Window thread.
class WindowClock {
public:
    using time_point = RepaintPacer::Clock::time_point;
    virtual ~WindowClock() = default;
    virtual time_point now() const = 0;
};

// The system's monotonic clock.
std::shared_ptr<const WindowClock> steady_window_clock();

// Makes the window's renderer at a physical size, tied to a device-lost flag; null when none can
// be made.
using RendererFactory =
    std::function<std::unique_ptr<GpuRenderer>(EditorSize physical, DeviceLostFlag device_lost)>;

// Starts opening a web link (already checked) without waiting for it. Window thread.
using UrlLauncher = std::function<void(std::string url)>;

// A new size in SharedSize is applied on the second frame that sees it unchanged, or this long
// after its first sight while it keeps changing; frames pause for SIZE_SETTLE after every size
// change.
inline constexpr std::chrono::milliseconds SIZE_APPLY_AFTER{250};
inline constexpr std::chrono::milliseconds SIZE_SETTLE{300};
// A watched parameter counts as changed when it moved by more than this (normalized).
inline constexpr double PARAM_CHANGE_EPSILON = 1e-10;
// The longest repaint delay of the UI that is kept as a due time.
inline constexpr std::chrono::seconds LONGEST_REPAINT_DELAY{3600};
// In a fixed-scale window, a resize reporting a scale this far from the editor's asks the window
// for the editor's scale instead.
inline constexpr float FIXED_SCALE_TOLERANCE = 0.001f;
// Points per wheel line.
inline constexpr float WHEEL_LINE_POINTS = 20.0f;

// What a window starts from (GuiEditor::open fills it on the main thread).
struct EditorWindowSetup {
    EditorWindowSetup(EditorContext context_, std::shared_ptr<SharedEditorApp> app_,
                      EditorScale scale_)
        : context(std::move(context_)), app(std::move(app_)), scale(std::move(scale_)) {}

    EditorContext context;
    std::shared_ptr<SharedEditorApp> app;
    EditorScale scale;
    SharedSize shared_size;
    // The toolkit context, its visuals already applied.
    GuiContextPtr gui;
    // Kept to rebuild the toolkit context after a lost device.
    Visuals visuals;
    std::optional<std::span<const std::uint8_t>> font;
    DeviceLostFlag device_lost;
    // The parameters polled every frame, with their values at open (same order).
    std::vector<std::uint32_t> watched_ids;
    std::vector<double> watched_values;
    EditorSizeLimits limits{{1, 1}, {UINT32_MAX, UINT32_MAX}};
    std::optional<AspectRatio> aspect_ratio;
    // The editor's logical size and the scale open settled on.
    EditorSize logical_size{1, 1};
    double open_scale = 1.0;
    bool scale_fixed = true;
    RendererFactory make_renderer;
    std::shared_ptr<const WindowClock> clock;
    UrlLauncher launch_url;
};

class EditorWindow final : public WindowHandler {
public:
    // Takes the setup as it is; build_editor_window makes the renderer and feeds the first
    // resize. Throws std::invalid_argument when the toolkit context, the app, the device-lost
    // flag, the clock or the renderer factory is missing.
    explicit EditorWindow(EditorWindowSetup setup);

    // One frame (in order; a step that returns ends the frame without painting): rebuild after a
    // lost device; apply a size requested through SharedSize (debounced); skip while unfocused
    // and the pacer's deadline is pending; poll the watched parameters; go on only with a reason
    // to paint (a request, a changed parameter, pending events, a scale change, the toolkit's
    // repaint request or due time); without a renderer stop here; follow a scale change; run the
    // UI pass under the app lock; launch at most one web link; paint; note the next due time.
    // A pass whose output equals the picture already on screen (the same shapes and pixels per
    // point, no texture change, nothing that asked for a repaint) is not painted again: widgets
    // that ask for a frame every 33 ms to follow their meters then cost a UI pass, not a GPU frame,
    // while the meters stand still.
    // An exception from the UI propagates after the toolkit has ended the pass cleanly.
    void on_frame(WindowShell& shell) override;
    // Turns window events into toolkit input and keeps the size, focus and scale bookkeeping.
    EventStatus on_event(WindowShell& shell, const WindowEvent& event) override;

    // ---- For tests and benchmarks ----
    const GpuRenderer* renderer() const { return renderer_.get(); }
    const GuiContextPtr& gui() const { return gui_; }
    const DeviceLostFlag& device_lost() const { return device_lost_; }
    EditorSize logical_size() const { return logical_size_; }
    bool focused() const { return focused_; }

private:
    friend std::unique_ptr<EditorWindow> build_editor_window(WindowShell& shell,
                                                             EditorWindowSetup setup);

    bool rebuild_after_device_loss();
    bool settle_size(WindowShell& shell, WindowClock::time_point now);
    bool parameters_changed();
    void run_pass_and_paint();
    void launch_first_link(const std::vector<std::string>& urls);
    void on_resized(WindowShell& shell, const ResizedEvent& event);
    void reset_focus_and_pacer();
    float zoom() const;
    template <typename T> void add_input(T event) {
        events_.emplace_back(std::in_place_type<T>, std::move(event));
    }

    EditorWindowSetup setup_;
    GuiContextPtr gui_;
    DeviceLostFlag device_lost_;
    std::unique_ptr<GpuRenderer> renderer_;
    std::vector<InputEvent> events_;
    WindowClock::time_point start_time_;
    RepaintPacer pacer_;
    std::optional<WindowClock::time_point> repaint_due_;
    std::optional<WindowClock::time_point> resize_pending_since_;
    std::optional<WindowClock::time_point> last_size_change_;
    EditorSize logical_size_;
    Vec2 pointer_pos_;
    EditorSize candidate_size_;
    EditorSize physical_size_;
    EditorSize window_logical_size_;
    float last_scale_;
    Modifiers modifiers_;
    // The output on screen since the last paint, for leaving an unchanged picture alone.
    PaintList shown_paint_;
    float shown_pixels_per_point_ = 0.0f;
    bool repaint_requested_ = true;
    bool size_reported_ = false;
    bool focused_ = true;
};

// Builds the window once the child exists (window thread): a renderer at the open scale x the
// logical size (each side at least 1 logical pixel, rounded half away from zero), the editor font
// installed, the start time noted, and one resize event delivered first: the shell's logical
// size, that times the shell's scale as the physical size, the scale and its reciprocal.
std::unique_ptr<EditorWindow> build_editor_window(WindowShell& shell, EditorWindowSetup setup);

// The toolkit key of a window key: single-byte digits and letters (either case), and the named
// editing keys; none for anything else (space, punctuation, other characters, other keys).
std::optional<Key> map_key(const WindowKey& key);

// The link a UI asked to open, when it may be opened: Unicode white space trimmed from both ends,
// then it must start with "http://" or "https://". None otherwise. Any thread.
std::optional<std::string> launchable_url(std::string_view text);

// Modifiers from a window event's modifier bits: alt, control, shift; command = control; no
// mac_cmd.
Modifiers modifiers_from_bits(std::uint32_t bits);

} // namespace veska
