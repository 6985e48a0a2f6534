// Torvellin's editor at its outermost level: the editor factory, the wrapper that answers the
// host's size questions for the fixed-aspect, zoomable page, and the page itself.
//
// The page is 1521 logical pixels wide and 975 high (675 in the compact layout, which hides the
// utilities row), drawn at the zoom held in TorvellinParams::gui_scale_percent (50 to 200 %; 0
// reads as 100 %). It is a title bar of 32 on top of the main panel, which holds the two channel
// strips on the background picture, and, in the full layout, the utilities row below.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "torvellin/torvellin_params.hpp"
#include "veska/core/editor.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/params/editor_context.hpp"

namespace torvellin {

inline constexpr std::uint32_t BASE_WIDTH = 1521;
inline constexpr std::uint32_t FULL_HEIGHT = 975;
inline constexpr std::uint32_t COMPACT_HEIGHT = 675;
inline constexpr std::uint32_t MIN_ZOOM_PERCENT = 50;
inline constexpr std::uint32_t MAX_ZOOM_PERCENT = 200;
inline constexpr float TITLE_BAR_HEIGHT = 32.0f;
// Frames during which the window width is not read back into the zoom after the editor itself
// asked the host for a new size.
inline constexpr std::uint8_t ZOOM_HOLD_FRAMES = 30;

// The zoom in percent that a stored gui_scale_percent stands for: 0 is 100, others are held to
// 50 ... 200. Any thread.
std::uint32_t zoom_percent(std::uint32_t stored_percent) noexcept;

// The window size at zoom z: round(z x 1521) by round(z x H), H = 675 compact, else 975, rounded
// half away from zero on 32-bit floats and saturated. Any thread.
veska::EditorSize zoomed_window_size(float zoom, bool compact) noexcept;

// The window size of a stored percent and layout. Any thread.
veska::EditorSize editor_window_size(std::uint32_t stored_percent, bool compact) noexcept;

// What the zoom tracking keeps between frames of one window (in its GUI context).
struct ZoomTracking {
    std::uint8_t hold = 0;              // frames left without tracking
    std::optional<float> tracked_width; // the width changes are measured against
};

struct ZoomStep {
    std::uint32_t percent = 100; // in force for this frame
    float zoom = 1.0f;           // percent / 100, or the window's exact factor after a resize
    bool store_percent = false;  // percent is new: store it in gui_scale_percent
    std::optional<float> set_zoom_factor; // the GUI context's zoom factor needs this value
};

// One frame of zoom tracking: the window width (logical pixels: the screen width in points x the
// zoom factor) follows a host resize into the percentage, except during a hold after the
// editor's own resize request, for changes of 2 pixels or less, and for changes that keep the
// rounded percentage (the tracked width then stays behind, so a slow drift still counts once it
// adds up). A pure function of its inputs; any thread.
ZoomStep step_zoom_tracking(std::uint32_t stored_percent, ZoomTracking& tracking,
                            float window_width, float zoom_factor) noexcept;

// The editor factory (PluginExport::editor_builder): a GuiEditor of the zoomed page with the
// framework theme, the "Roboto Condensed Regular" face, resizable within (761, 338) ... (3042,
// 3150), wrapped in a TorvellinEditor. Null when params is not a TorvellinParams. Main thread,
// or the screenshot driver's.
std::unique_ptr<veska::Editor> build_editor(std::shared_ptr<veska::Params> params);

// The wrapper the host sees. Size answers follow the layout at the time of the call; everything
// else goes to the GuiEditor inside. Main thread (screenshot: the driver's thread).
class TorvellinEditor final : public veska::Editor {
public:
    TorvellinEditor(std::unique_ptr<veska::Editor> inner, std::shared_ptr<TorvellinParams> params);

    veska::EditorSize size() const override { return inner_->size(); }
    bool open(veska::ParentWindowKind kind, std::uint64_t parent,
              const veska::EditorContext& context) override {
        return inner_->open(kind, parent, context);
    }
    void close() override { inner_->close(); }
    void idle() override { inner_->idle(); }
    bool set_size(std::uint32_t width, std::uint32_t height) override {
        return inner_->set_size(width, height);
    }
    bool can_resize() const override { return true; }
    bool extra_flag_a() const override { return false; }
    // The window at 50 % zoom: (761, 488), compact (761, 338).
    veska::EditorSize min_size() const override;
    // The window at 200 % zoom: (3042, 1950), compact (3042, 1350).
    veska::EditorSize max_size() const override;
    std::optional<double> extra_value() const override { return inner_->extra_value(); }
    // 1521 : 975, compact 1521 : 675.
    std::optional<veska::AspectRatio> aspect_ratio() const override;
    bool extra_flag_b() const override { return inner_->extra_flag_b(); }
    void set_scale(double scale) override { inner_->set_scale(scale); }
    void set_follow_system_scale(bool follow) override { inner_->set_follow_system_scale(follow); }
    // A state or preset load: the inner editor takes the size of the stored zoom and layout (when
    // it differs), then hears of the load, which makes the next frame take the loaded values as
    // they are instead of syncing linked pairs against them.
    void state_changed() override;
    std::optional<veska::EditorScreenshot>
    screenshot(std::shared_ptr<veska::Params> params) override {
        return inner_->screenshot(std::move(params));
    }

    veska::Editor& inner() { return *inner_; }

private:
    bool compact() const noexcept;

    std::unique_ptr<veska::Editor> inner_;
    std::shared_ptr<TorvellinParams> params_;
};

// One frame of the page (the EditorApp's UI): fonts, the link sync, the background textures,
// zoom tracking, then the title bar and the central panel. state_generation counts the state
// loads the editor has heard of. Window thread (screenshot: the driver's thread), inside a pass.
void draw_editor(veska::Ui& ui, const veska::EditorContext& context, TorvellinParams& params,
                 std::uint64_t state_generation);

} // namespace torvellin
