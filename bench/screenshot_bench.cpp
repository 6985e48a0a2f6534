// One off-screen screenshot of an editor-sized page (1521 x 975 logical pixels: fills, a large
// picture, text, knob-like circles and strokes), whole as Editor::screenshot makes it: the UI
// passes in a new GUI context, a new device, the upload, the draw and the read-back. On each
// back end at scale 1 and 2. Real time: the software rasterisers work on threads of their own.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "offscreen_backends.hpp"
#include "veska/editor_host/offscreen.hpp"

namespace {

using namespace veska;

ColorImage page_picture() {
    ColorImage img(761, 643);
    for (std::size_t y = 0; y < img.height(); ++y) {
        for (std::size_t x = 0; x < img.width(); ++x) {
            const auto v = static_cast<std::uint8_t>(24 + (x * 7 + y * 3) % 17);
            img.at(x, y) = Color32::from_rgb(v, v, static_cast<std::uint8_t>(v + 4));
        }
    }
    return img;
}

void draw_page(Ui& ui, TextureHandle& picture) {
    if (!picture) {
        picture = ui.ctx().load_texture("bench:page", page_picture(), TextureOptions::LINEAR);
    }
    Painter p = ui.painter();
    p.rect_filled(ui.max_rect(), 0.0f, Color32::from_rgb(0x1A, 0x1A, 0x1A));
    p.rect_filled(Rect{{0, 0}, {1521, 32}}, 0.0f, Color32::from_rgb(0x14, 0x14, 0x1A));
    const Rect uv{{0, 0}, {1, 1}};
    p.image(picture.id(), Rect{{0, 32}, {760.5f, 674.5f}}, uv, Color32::WHITE);
    p.image(picture.id(), Rect{{760.5f, 32}, {1521, 674.5f}}, uv, Color32::WHITE);
    p.rect_filled(Rect{{0, 674.5f}, {1521, 974.5f}}, 0.0f, Color32::from_rgb(0x2B, 0x2C, 0x2B));
    for (int i = 0; i < 48; ++i) {
        const Vec2 c{60.0f + 118.0f * static_cast<float>(i % 12),
                     110.0f + 140.0f * static_cast<float>(i / 12)};
        p.circle_filled(c, 26.0f, Color32::from_rgb(0x40, 0x40, 0x4D));
        p.circle_stroke(c, 30.0f, Stroke{2.0f, Color32::from_rgb(0x4D, 0x99, 0xF2)});
        p.line_segment(c, c + Vec2{0.0f, -24.0f}, Stroke{2.0f, Color32::WHITE});
        p.text(c + Vec2{0.0f, 38.0f}, Align2::CENTER_TOP, "-12.5 dB", FontId::proportional(13.0f),
               Color32::from_rgb(0xE6, 0xE6, 0xEB));
    }
}

void screenshot(benchmark::State& state, GpuBackend backend) {
    if (!offscreen_backend_available(backend)) {
        state.SkipWithError("this back end has no off-screen device here");
        return;
    }
    const ScopedOffscreenBackend forced(backend);
    const auto scale = static_cast<float>(state.range(0));
    for (auto _ : state) {
        TextureHandle picture;
        auto shot = render_offscreen_frame(1521, 975, std::nullopt, std::nullopt, scale,
                                           [&](Ui& ui) { draw_page(ui, picture); });
        if (!shot) {
            state.SkipWithError("the screenshot failed");
            return;
        }
        benchmark::DoNotOptimize(shot->pixels.data());
    }
}

void BM_Screenshot_Vulkan(benchmark::State& state) {
    screenshot(state, GpuBackend::Vulkan);
}
void BM_Screenshot_OpenGlEs(benchmark::State& state) {
    screenshot(state, GpuBackend::OpenGlEs);
}

BENCHMARK(BM_Screenshot_Vulkan)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Screenshot_OpenGlEs)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
