// The widget kit's cost per frame of an open editor: one UI pass plus tessellation of a panel
// with the plug-in editor's count of controls (64 layered pots, 28 switches, 7 stereo level
// meters) over the real parameter set, with the link frame and overlay around them. Steady: no
// value changes (the accent rings come from their cache); turning: one pot moves every frame, so
// its accent ring is rendered and uploaded again each time.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "torvellin/torvellin_params.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/editor_host/theme.hpp"
#include "veska/params/editor_context.hpp"
#include "widgets/fonts.hpp"
#include "widgets/layered_pot.hpp"
#include "widgets/level_meter.hpp"
#include "widgets/pictures.hpp"
#include "widgets/stereo_link.hpp"
#include "widgets/toggle_switch.hpp"

namespace {

// Nothing is linked; hover, press, drag and anchors go to the kit's link frame as the editor's
// pairing sends them.
class UnlinkedPairing : public widgets::LinkPairing {
public:
    bool is_linked(veska::Ui&, const veska::EditorContext&, std::uint32_t) override {
        return false;
    }
    std::optional<std::uint32_t> partner(veska::Ui&, const veska::EditorContext&,
                                         std::uint32_t) override {
        return std::nullopt;
    }
    void show_menu(veska::Ui&, const veska::EditorContext&, std::uint32_t) override {}
    void register_anchor(veska::GuiContext& gui, const widgets::LinkAnchor& anchor) override {
        widgets::push_link_anchor(gui, anchor);
    }
    void note_hovered(veska::Ui& ui, std::uint32_t id) override {
        widgets::note_link_hovered(ui.ctx(), id);
    }
    void note_pressed(veska::Ui& ui, std::uint32_t id) override {
        widgets::note_link_pressed(ui.ctx(), id);
    }
    void begin_drag(veska::Ui& ui, std::uint32_t id) override {
        widgets::note_link_dragged(ui.ctx(), id);
    }
    void end_drag(veska::Ui& ui) override { widgets::clear_link_dragged(ui.ctx()); }
};

struct Panel {
    std::shared_ptr<torvellin::TorvellinParams> params =
        std::make_shared<torvellin::TorvellinParams>();
    veska::EditorContext context = veska::EditorContext::headless(params);
    UnlinkedPairing pairing;
    std::vector<std::uint32_t> pot_ids;
    std::vector<std::uint32_t> switch_ids;

    Panel() {
        for (const veska::ParamInfo& info : params->param_infos()) {
            if (info.kind == veska::ParamKind::Float && pot_ids.size() < 64) {
                pot_ids.push_back(info.id);
            } else if (info.kind != veska::ParamKind::Float && switch_ids.size() < 28) {
                switch_ids.push_back(info.id);
            }
        }
        while (pot_ids.size() < 64) { // 41 float parameters: the rest show them again
            pot_ids.push_back(pot_ids[pot_ids.size() % 41]);
        }
    }

    void ui(veska::Ui& ui) {
        widgets::install_fonts(ui.ctx());
        const auto textures = widgets::load_named_texture(
            ui.ctx(), "kestrin:bench_panel", widgets::embedded_picture("kestrin:toggle_top"));
        widgets::reset_link_frame(ui);
        for (std::size_t i = 0; i < pot_ids.size(); ++i) {
            const float x = 50.0f + 92.0f * static_cast<float>(i % 16);
            const float y = 60.0f + 100.0f * static_cast<float>(i / 16);
            widgets::layered_pot(ui, context, *textures, pot_ids[i], i % 4 == 0, x, y,
                                 veska::METER_ID_BASE + static_cast<std::uint32_t>(i % 90),
                                 i % 8 == 0, &pairing);
        }
        for (std::size_t i = 0; i < switch_ids.size(); ++i) {
            widgets::toggle_switch(ui, context, *textures, switch_ids[i], i % 3 == 0 ? 3 : 2,
                                   40.0f + 52.0f * static_cast<float>(i), 470.0f, &pairing);
        }
        ui.child_at_rect(veska::Rect{{20, 520}, {1500, 960}}, veska::Layout::left_to_right(),
                         [&](veska::Ui& row) {
                             for (std::uint32_t m = 0; m < 7; ++m) {
                                 const std::uint32_t base = veska::METER_ID_BASE + 8 * m;
                                 widgets::level_meter(row, context,
                                                      {base, base + 1, base + 2, base + 3, base + 4,
                                                       base + 5, base + 6, base + 7},
                                                      "Meter", 234.0f, {"L", "R"});
                             }
                         });
        widgets::draw_link_overlay(ui);
    }
};

void run(benchmark::State& state, bool turning) {
    Panel panel;
    veska::GuiContext gui;
    gui.set_visuals(veska::editor_widget_visuals());
    veska::RawInput input;
    input.screen_rect = veska::Rect{{0, 0}, {1521, 975}};
    double time = 0.0;
    double value = 0.0;
    auto frame = [&] {
        input.time = time;
        time += 1.0 / 30.0;
        if (turning) {
            value = value >= 0.9 ? 0.0 : value + 0.01;
            panel.params->set_normalized(panel.pot_ids[0], value);
        }
        return gui.run(input, [&](veska::Ui& ui) { panel.ui(ui); });
    };
    for (int i = 0; i < 4; ++i) {
        frame(); // fonts, textures and accent rings of the first passes
    }
    std::size_t vertices = 0;
    for (auto _ : state) {
        const veska::FullOutput out = frame();
        vertices = out.paint.vertices.size();
        benchmark::DoNotOptimize(out.paint.indices.data());
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WidgetPanel_Steady(benchmark::State& state) {
    run(state, false);
}
void BM_WidgetPanel_OnePotTurning(benchmark::State& state) {
    run(state, true);
}

BENCHMARK(BM_WidgetPanel_Steady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WidgetPanel_OnePotTurning)->Unit(benchmark::kMicrosecond);

} // namespace
