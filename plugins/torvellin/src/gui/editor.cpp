/*
 * Builds the plugin's editor window and draws its page each frame, keeping the stored zoom
 * percent, the window size and the GUI's zoom factor in agreement. The page is laid out in
 * unzoomed units of BASE_WIDTH, and the zoom factor scales it to the window. TorvellinEditor wraps
 * the inner GuiEditor and gives the host limits and an aspect ratio that follow the compact flag,
 * while TorvellinEditorApp calls draw_editor for each frame. draw_editor syncs the stereo links
 * and settles the zoom before it draws the title bar and then the central panel. Percent and
 * compact flag live in the shared parameters; the tracking state lives in the GUI's temporary
 * store.
 */
#include "torvellin/gui/editor.hpp"

#include <algorithm>
#include <cmath>

#include "torvellin/gui/main_panel.hpp"
#include "torvellin/gui/stereo_link_sync.hpp"
#include "torvellin/gui/stereo_links.hpp"
#include "torvellin/gui/title_bar.hpp"
#include "torvellin/gui/utilities_panel.hpp"
#include "veska/core/numeric.hpp"
#include "veska/editor_host/gui_editor.hpp"
#include "veska/editor_host/theme.hpp"
#include "widgets/fonts.hpp"
#include "widgets/textures.hpp"

namespace torvellin {
namespace {

using veska::Color32;

// Keys into the GUI's temporary store, which carries the zoom tracking from one frame to the next.
constexpr veska::Id ZOOM_HOLD_KEY = veska::Id::make("torvellin:zoom_hold_count");
constexpr veska::Id TRACKED_WIDTH_KEY = veska::Id::make("torvellin:tracked_width");
constexpr veska::Id TOP_PANEL_ID = veska::Id::make("torvellin:top_panel");

// The inner editor's own limits, which its window uses; the host sees the wrapper's.
constexpr veska::EditorSize INNER_MIN_SIZE{761, 338};
constexpr veska::EditorSize INNER_MAX_SIZE{3042, 3150};

// Vertical positions in unzoomed units. The row's minimum below leaves at least 40 of its 300
// units visible: 714.5 - 674.5.
constexpr float UTILITIES_TOP = 674.5f;
constexpr float UTILITIES_BOTTOM = 974.5f;
// The utilities row is drawn only once the window is taller than this.
constexpr float UTILITIES_MIN_BOTTOM = 714.5f;
constexpr float UTILITIES_MARGIN = 8.0f;
constexpr Color32 TOP_PANEL_FILL = Color32::from_rgb(0x14, 0x14, 0x1A);
constexpr Color32 CENTRAL_PANEL_FILL = Color32::from_rgb(0x1A, 0x1A, 0x1A);
constexpr Color32 UTILITIES_FILL = Color32::from_rgb(0x2B, 0x2C, 0x2B);

float zoom_of(std::uint32_t percent) {
    return static_cast<float>(percent) / 100.0f;
}

// The page as the GuiEditor's app. It counts the state loads it hears of, so that the next frame
// re-caches the linked pairs instead of syncing them against the loaded values. Both operations
// run under the app lock, so the counter needs no atomics.
class TorvellinEditorApp final : public veska::EditorApp {
public:
    explicit TorvellinEditorApp(std::shared_ptr<TorvellinParams> params)
        : params_(std::move(params)) {}

    void ui(veska::Ui& ui, const veska::EditorContext& context) override {
        draw_editor(ui, context, *params_, state_generation_);
    }
    void on_state_changed(const veska::EditorContext&) override { ++state_generation_; }

private:
    std::shared_ptr<TorvellinParams> params_;
    std::uint64_t state_generation_ = 0;
};

// The utilities row's frame content: one row, its items aligned to the top.
void draw_utilities_frame(veska::Ui& ui, const veska::EditorContext& context,
                          const TorvellinParams& params) {
    ui.visuals_mut().panel_fill = UTILITIES_FILL;
    ui.horizontal_top([&](veska::Ui& row) { draw_utilities_panel(row, context, params); });
}

void draw_central_panel(veska::Ui& ui, const veska::EditorContext& context,
                        const TorvellinParams& params,
                        const std::shared_ptr<const widgets::UiTextures>& textures) {
    const float width = static_cast<float>(BASE_WIDTH);
    ui.child_at_rect(veska::Rect::from_min_max({0.0f, TITLE_BAR_HEIGHT}, {width, UTILITIES_TOP}),
                     veska::Layout::top_down(),
                     [&](veska::Ui& child) { draw_main_panel(child, context, params, textures); });
    // Read again: a switch made in this frame's title bar counts.
    if (params.compact_window.load(std::memory_order_relaxed) ||
        !(ui.max_rect().max.y > UTILITIES_MIN_BOTTOM)) {
        // Written as a negated comparison, so a bottom edge that is not a number also leaves the
        // row out.
        return;
    }
    ui.child_at_rect(veska::Rect::from_min_max({0.0f, UTILITIES_TOP}, {width, UTILITIES_BOTTOM}),
                     veska::Layout::top_down(), [&](veska::Ui& child) {
                         veska::Frame frame;
                         frame.inner_margin = veska::Margin::same(UTILITIES_MARGIN);
                         frame.fill = UTILITIES_FILL;
                         child.frame(frame, [&](veska::Ui& content) {
                             draw_utilities_frame(content, context, params);
                         });
                     });
}

} // namespace

// Zero means that no zoom was stored. It has to be caught before the clamp, which would turn it
// into MIN_ZOOM_PERCENT instead of 100.
std::uint32_t zoom_percent(std::uint32_t stored_percent) noexcept {
    if (stored_percent == 0) {
        return 100;
    }
    return std::clamp(stored_percent, MIN_ZOOM_PERCENT, MAX_ZOOM_PERCENT);
}

// Width and height are rounded separately, so the result can miss the exact aspect ratio by a
// fraction of a pixel.
veska::EditorSize zoomed_window_size(float zoom, bool compact) noexcept {
    const float height = static_cast<float>(compact ? COMPACT_HEIGHT : FULL_HEIGHT);
    return {veska::saturating_round<std::uint32_t>(zoom * static_cast<float>(BASE_WIDTH)),
            veska::saturating_round<std::uint32_t>(zoom * height)};
}

veska::EditorSize editor_window_size(std::uint32_t stored_percent, bool compact) noexcept {
    return zoomed_window_size(zoom_of(zoom_percent(stored_percent)), compact);
}

// Decides one frame's zoom from the stored percent and the window's width, without touching the
// GUI or the parameters; the caller applies what the returned step asks for. A window dragged to
// 1.2 times BASE_WIDTH while 100 is stored gives percent 120, zoom 1.2 and a request to store it.
// On return tracking.tracked_width holds a value in every case.
ZoomStep step_zoom_tracking(std::uint32_t stored_percent, ZoomTracking& tracking,
                            float window_width, float zoom_factor) noexcept {
    ZoomStep step;
    step.percent = zoom_percent(stored_percent);
    step.zoom = zoom_of(step.percent);
    // On the first frame the current width becomes the reference, so opening the window does not
    // count as a resize and the stored percent stands.
    if (!tracking.tracked_width) {
        tracking.tracked_width = window_width;
    }
    // During a hold the width is taken over without deriving a percent from it, so a resize that
    // arrives in these frames leaves the stored percent alone.
    if (tracking.hold > 0) {
        --tracking.hold;
        tracking.tracked_width = window_width;
    } else if (std::fabs(window_width - *tracking.tracked_width) > 2.0f) {
        const float z = std::clamp(window_width / static_cast<float>(BASE_WIDTH), 0.5f, 2.0f);
        const auto p = veska::saturating_round<std::uint32_t>(100.0f * z);
        // The reference width moves only when the percent does. A slow drag of one pixel a frame
        // therefore adds up against the old reference until it passes both tests.
        if (p != step.percent) {
            step.percent = p;
            step.zoom = z;
            step.store_percent = true;
            tracking.tracked_width = window_width;
        }
    }
    // The tolerance absorbs the rounding to whole percents. A drag to 1.234 stores 123; the next
    // frame's zoom is 1.23, only 0.004 away, and the zoom factor is not set again.
    if (std::fabs(zoom_factor - step.zoom) > 0.005f) {
        step.set_zoom_factor = step.zoom;
    }
    return step;
}

// Returns null when the parameters are not this plugin's. The cast leaves params itself intact, so
// it can still be moved into the inner editor, and own is moved last because the size and the app
// need it first. Wrapper, app and inner editor share one parameter object.
std::unique_ptr<veska::Editor> build_editor(std::shared_ptr<veska::Params> params) {
    auto own = std::dynamic_pointer_cast<TorvellinParams>(params);
    if (!own) {
        return nullptr;
    }
    const veska::EditorSize size =
        editor_window_size(own->gui_scale_percent.load(std::memory_order_relaxed),
                           own->compact_window.load(std::memory_order_relaxed));
    auto inner = std::make_unique<veska::GuiEditor>(std::move(params), size.width, size.height,
                                                    std::make_unique<TorvellinEditorApp>(own));
    inner->set_visuals(veska::editor_widget_visuals());
    inner->set_font(widgets::embedded_font("Roboto Condensed Regular"));
    inner->set_resizable(true);
    inner->set_min_size(INNER_MIN_SIZE);
    inner->set_max_size(INNER_MAX_SIZE);
    return std::make_unique<TorvellinEditor>(std::move(inner), std::move(own));
}

TorvellinEditor::TorvellinEditor(std::unique_ptr<veska::Editor> inner,
                                 std::shared_ptr<TorvellinParams> params)
    : inner_(std::move(inner)), params_(std::move(params)) {}

bool TorvellinEditor::compact() const noexcept {
    return params_->compact_window.load(std::memory_order_relaxed);
}

// Both limits are worked out on each call, so they change with the compact flag.
veska::EditorSize TorvellinEditor::min_size() const {
    return zoomed_window_size(zoom_of(MIN_ZOOM_PERCENT), compact());
}

veska::EditorSize TorvellinEditor::max_size() const {
    return zoomed_window_size(zoom_of(MAX_ZOOM_PERCENT), compact());
}

// Unzoomed dimensions suffice, since zoom scales both alike.
std::optional<veska::AspectRatio> TorvellinEditor::aspect_ratio() const {
    return veska::AspectRatio{BASE_WIDTH, compact() ? COMPACT_HEIGHT : FULL_HEIGHT};
}

// Resizes the window to the loaded zoom and compact flag, skipping the call when the size already
// fits, and only then passes the notice on to the inner editor.
void TorvellinEditor::state_changed() {
    const veska::EditorSize want =
        editor_window_size(params_->gui_scale_percent.load(std::memory_order_relaxed), compact());
    if (inner_->size() != want) {
        inner_->set_size(want.width, want.height);
    }
    inner_->state_changed();
}

void draw_editor(veska::Ui& ui, const veska::EditorContext& context, TorvellinParams& params,
                 std::uint64_t state_generation) {
    veska::GuiContext& gui = ui.ctx();
    widgets::install_fonts(gui);
    sync_stereo_links(STEREO_LINK_PAIRS, stereo_link_mode(params.stereo_link.plain_value()), ui,
                      context, state_generation);
    const auto textures =
        widgets::load_named_texture(gui, BACKGROUND_TEXTURE_NAME, background_png());

    ZoomTracking tracking{gui.get_temp<std::uint8_t>(ZOOM_HOLD_KEY).value_or(0),
                          gui.get_temp<float>(TRACKED_WIDTH_KEY)};
    // Multiplying by the zoom factor takes the zoom back out of the width, so a change of zoom
    // alone does not look like a resize.
    const float window_width = gui.screen_rect().width() * gui.zoom_factor();
    const ZoomStep step =
        step_zoom_tracking(params.gui_scale_percent.load(std::memory_order_relaxed), tracking,
                           window_width, gui.zoom_factor());
    // Written back before the title bar is drawn. The bar receives the same key, and a later write
    // here would overwrite a hold started there.
    gui.insert_temp<std::uint8_t>(ZOOM_HOLD_KEY, tracking.hold);
    gui.insert_temp<float>(TRACKED_WIDTH_KEY, *tracking.tracked_width);
    if (step.store_percent) {
        params.gui_scale_percent.store(step.percent, std::memory_order_relaxed);
    }
    if (step.set_zoom_factor) {
        gui.set_zoom_factor(*step.set_zoom_factor);
    }

    // The bar shows this frame's decision, including a percent just taken from a drag.
    TitleBarCells cells;
    cells.percent = step.percent;
    cells.zoom = step.zoom;
    cells.expanded = !params.compact_window.load(std::memory_order_relaxed);
    cells.zoom_hold_key = ZOOM_HOLD_KEY;
    veska::Frame top;
    top.fill = TOP_PANEL_FILL;
    ui.top_panel(TOP_PANEL_ID, TITLE_BAR_HEIGHT, top, true, [&](veska::Ui& panel) {
        // One row, centred in the bar's height.
        panel.add_space((TITLE_BAR_HEIGHT - panel.interact_height()) * 0.5f);
        panel.horizontal([&](veska::Ui& row) { draw_title_bar(row, context, params, cells); });
    });
    veska::Frame central;
    central.fill = CENTRAL_PANEL_FILL;
    ui.central_panel(
        central, [&](veska::Ui& panel) { draw_central_panel(panel, context, params, textures); });
}

} // namespace torvellin
