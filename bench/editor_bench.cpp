// One frame of Torvellin's full editor on the CPU: the UI pass (fonts, link sync, zoom tracking,
// title bar, strips, and the utilities row with its level meters, gain graphs and panels, every
// meter moving) and its tessellation, at 100 % and 200 % zoom. The GPU's share (upload and
// drawing) is not in it. At 30 frames a second an open editor spends 30 x this time of every
// second on these two steps. The slope, knee and makeup meters move too, so both gain curves are
// computed again in every frame: the worst case (in use they change only with their parameters).
#include <benchmark/benchmark.h>

#include <cmath>

#include "editor_render.hpp"
#include "torvellin/gui/editor.hpp"
#include "veska/editor_host/gui_context.hpp"
#include "veska/editor_host/theme.hpp"
#include "widgets/fonts.hpp"

namespace {

void frame(benchmark::State& state, std::uint32_t percent) {
    auto params = torvellin::testing::fixture_params({});
    params->gui_scale_percent = percent;
    double t = 0.0;
    // Every meter moves every frame: LED rows, clip lights, the pots' meter values, the level
    // meters, the graphs' curves and dots, the delay knobs' markers.
    const veska::EditorContext context =
        torvellin::testing::fixture_context(params, [&t](std::uint32_t id) {
            return static_cast<float>(20.0 * std::sin(t * 7.0 + static_cast<double>(id % 97)));
        });
    veska::GuiContext gui;
    gui.set_visuals(veska::editor_widget_visuals());
    veska::install_editor_font(gui, widgets::embedded_font("Roboto Condensed Regular"));
    const float zoom = static_cast<float>(percent) / 100.0f;
    const veska::EditorSize window = torvellin::editor_window_size(percent, false);
    auto pass = [&] {
        veska::RawInput in;
        in.screen_rect = veska::Rect::from_min_size(
            {0.0f, 0.0f}, {static_cast<float>(window.width) / gui.zoom_factor(),
                           static_cast<float>(window.height) / gui.zoom_factor()});
        in.time = t;
        t += 1.0 / 30.0;
        return gui.run(in, [&](veska::Ui& ui) { torvellin::draw_editor(ui, context, *params, 0); });
    };
    // Fonts, textures and the zoom settle in the first passes.
    for (int i = 0; i < 4; ++i) {
        pass();
    }
    if (std::fabs(gui.zoom_factor() - zoom) > 0.01f) {
        state.SkipWithError("the zoom did not settle");
        return;
    }
    std::size_t vertices = 0;
    for (auto _ : state) {
        const veska::FullOutput out = pass();
        vertices = out.paint.vertices.size();
        benchmark::DoNotOptimize(out.paint.indices.data());
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}

void BM_EditorFrame_100(benchmark::State& state) {
    frame(state, 100);
}
void BM_EditorFrame_200(benchmark::State& state) {
    frame(state, 200);
}

BENCHMARK(BM_EditorFrame_100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorFrame_200)->Unit(benchmark::kMicrosecond);

} // namespace
