/*
 * Builds the editor from a set of options and renders one frame of it to pixels. render_editor
 * gets its parameter set from fixture_params, gives it to the editor factory, and wraps the same
 * set in a context from fixture_context for the frame renderer. Editor and context thus share one
 * parameter set, and the options are applied to it before the editor exists.
 */
#include "editor_render.hpp"

#include <stdexcept>

#include "torvellin/gui/editor.hpp"
#include "torvellin/torvellin_plugin.hpp"
#include "veska/editor_host/gui_editor.hpp"
#include "veska/editor_host/theme.hpp"
#include "widgets/fonts.hpp"

namespace torvellin::testing {

veska::EditorContext fixture_context(std::shared_ptr<TorvellinParams> params,
                                     std::map<std::uint32_t, float> meters) {
    // The lambda owns the map, so it stays valid for as long as the context keeps the function.
    // Using find leaves the map unchanged when an id is not listed.
    return fixture_context(std::move(params), [meters = std::move(meters)](std::uint32_t id) {
        const auto it = meters.find(id);
        return it == meters.end() ? 0.0f : it->second;
    });
}

veska::EditorContext fixture_context(std::shared_ptr<TorvellinParams> params,
                                     std::function<float(std::uint32_t)> meter) {
    // Made while params is still valid, as the last line moves it away. The lambdas that read a
    // parameter each hold their own copy of this context.
    const veska::EditorContext headless = veska::EditorContext::headless(params);
    auto ops = std::make_shared<veska::EditorContextOps>();
    ops->begin_edit = [](std::uint32_t) {};
    ops->set_value = [](std::uint32_t, double) {};
    ops->end_edit = [](std::uint32_t) {};
    ops->request_resize = [](std::uint32_t, std::uint32_t) { return false; };
    ops->get_normalized = [headless](std::uint32_t id) { return headless.get_normalized(id); };
    ops->get_value = [headless](std::uint32_t id) { return headless.get_value(id); };
    ops->format_value = [headless](std::uint32_t id) { return headless.format_value(id); };
    ops->meter = std::move(meter);
    ops->custom_state = [] { return std::vector<std::uint8_t>{}; };
    ops->set_custom_state = [](std::vector<std::uint8_t>) {};
    ops->transport = [] { return veska::headless_transport(); };
    return veska::EditorContext(std::move(ops), std::move(params));
}

std::shared_ptr<TorvellinParams> fixture_params(const EditorShotOptions& options) {
    std::shared_ptr<TorvellinParams> params = TorvellinPlugin::create();
    params->gui_scale_percent.store(options.stored_zoom_percent);
    params->compact_window.store(options.compact);
    params->mono_layout.store(options.mono_layout);
    if (options.sum_difference) {
        params->stereo_routing.store_normalized(1.0);
    }
    // Runs last, so it can override the settings above; an empty function is skipped, as calling
    // it would throw.
    if (options.adjust) {
        options.adjust(*params);
    }
    return params;
}

std::optional<veska::EditorScreenshot> render_editor(const EditorShotOptions& options) {
    std::shared_ptr<TorvellinParams> params = fixture_params(options);
    std::unique_ptr<veska::Editor> editor = build_editor(params);
    // The size and the app belong to the inner GuiEditor, so two checked casts lead there: to the
    // wrapper, then to what it holds. If either fails, gui is null and the logic_error follows.
    auto* wrapper = dynamic_cast<TorvellinEditor*>(editor.get());
    auto* gui = wrapper != nullptr ? dynamic_cast<veska::GuiEditor*>(&wrapper->inner()) : nullptr;
    if (gui == nullptr) {
        throw std::logic_error("the editor factory did not build a TorvellinEditor");
    }
    const veska::EditorContext context = fixture_context(params, options.meters);
    std::optional<veska::RgbaImage> frame = veska::render_editor_frame(
        context, gui->size(), widgets::embedded_font("Roboto Condensed Regular"),
        veska::editor_widget_visuals(), *gui->app(), options.scale);
    if (!frame) {
        return std::nullopt;
    }
    veska::EditorScreenshot shot;
    shot.width = frame->width;
    shot.height = frame->height;
    shot.rgba = std::move(frame->pixels);
    return shot;
}

} // namespace torvellin::testing
