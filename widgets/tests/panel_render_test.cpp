// One of each widget rendered off-screen on the machine's GPU path (software rasterisers too),
// probed at scale 1 and 2: the same logical points give the same colours at twice the pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "veska/editor_host/offscreen.hpp"
#include "widget_frames.hpp"
#include "widgets/drag_value.hpp"
#include "widgets/fonts.hpp"
#include "widgets/knob.hpp"
#include "widgets/layered_pot.hpp"
#include "widgets/level_meter.hpp"
#include "widgets/pictures.hpp"
#include "widgets/toggle_switch.hpp"

namespace widgets {
namespace {

using veska::Rect;
using veska::Vec2;

constexpr std::uint32_t WIDTH = 400;
constexpr std::uint32_t HEIGHT = 320;

// knob at (10, 10): dial centre (45, 43); switch centred at (140, 55); meter at (200, 10) with a
// scale 100 high (0 dB at 36, -60 dB at 136); drag field at (10, 120); pot centred at (300, 230).
void test_panel(veska::Ui& ui, const veska::EditorContext& ctx, LinkPairing& pairing) {
    install_fonts(ui.ctx());
    const auto textures =
        load_named_texture(ui.ctx(), "kestrin:test_panel", embedded_picture("kestrin:toggle_top"));
    const auto at = [&](Rect r, const std::function<void(veska::Ui&)>& content) {
        ui.child_at_rect(r, veska::Layout::top_down(), content);
    };
    at(Rect{{10, 10}, {90, 100}},
       [&](veska::Ui& u) { knob(u, ctx, 1, false, 0, 0.0, 0.0f, false, false, "Knob", &pairing); });
    toggle_switch(ui, ctx, *textures, 21, 2, 140.0f, 55.0f, &pairing);
    at(Rect{{200, 10}, {260, 160}}, [&](veska::Ui& u) {
        level_meter(u, ctx, {31, 32, 33, 34, 35, 36, 37, 38}, "In", 100.0f, {"L", "R"});
    });
    at(Rect{{10, 120}, {80, 140}},
       [&](veska::Ui& u) { param_drag_value(u, ctx, pairing, 11, -100.0f, 100.0f, 60.0f, 11.0f); });
    layered_pot(ui, ctx, *textures, 12, false, 300.0f, 230.0f, 0, false, &pairing);
}

struct Rgb {
    int r, g, b;
};

Rgb probe(const veska::RgbaImage& img, Vec2 point, float scale) {
    const auto x = static_cast<std::size_t>(point.x * scale);
    const auto y = static_cast<std::size_t>(point.y * scale);
    const std::size_t i = (y * img.width + x) * 4;
    return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]};
}

TEST(PanelRender, EachWidgetShowsItsColoursAtScaleOneAndTwo) {
    if (!veska::offscreen_gpu_available()) {
        GTEST_SKIP() << "no EGL display with OpenGL ES 3 can be created on this machine";
    }
    test::Frames f;
    test::TablePairing pairing;
    f.rec->normalized = {{1, 0.5}, {11, 0.5}, {12, 0.5}};
    f.rec->plain[12] = 0.0;
    for (std::uint32_t id = 31; id <= 38; id += 2) {
        f.rec->meters[id] = 1.0f; // the left channel at full scale, the right one silent
    }
    struct Probe {
        const char* what;
        Vec2 at;
        Rgb want;
    };
    const Probe probes[] = {
        {"knob value arc just before the top", {43, 18}, {0x4D, 0x99, 0xF2}},
        {"knob track on the right", {70, 43}, {0x40, 0x40, 0x4D}},
        {"meter, blue zone", {227.5f, 100}, {0x00, 0xA0, 0xFF}},
        {"meter, amber zone", {227.5f, 51}, {0xFF, 0xAD, 0x00}},
        {"meter, red zone", {227.5f, 40}, {0xFF, 0x5B, 0x00}},
        {"meter, the silent channel's trough", {244.5f, 100}, {0x1A, 0x1A, 0x1A}},
        {"drag field", {12, 122}, {0x40, 0x40, 0x4D}},
        {"pot value box", {296, 189}, {0x2B, 0x2C, 0x2B}},
        {"empty panel", {380, 20}, {31, 31, 36}},
    };
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const auto picture =
            veska::render_offscreen_frame(WIDTH, HEIGHT, std::nullopt, std::nullopt, scale,
                                          [&](veska::Ui& ui) { test_panel(ui, f.ctx, pairing); });
        ASSERT_TRUE(picture.has_value());
        ASSERT_EQ(picture->width, static_cast<std::uint32_t>(WIDTH * scale));
        for (const Probe& p : probes) {
            SCOPED_TRACE(p.what);
            const Rgb got = probe(*picture, p.at, scale);
            EXPECT_NEAR(got.r, p.want.r, 3);
            EXPECT_NEAR(got.g, p.want.g, 3);
            EXPECT_NEAR(got.b, p.want.b, 3);
        }
        // The switch shows its upper position: the picture there is the texture's, brighter
        // above the centre (the lever) than below it (the nut's shadow side).
        const Rgb lever = probe(*picture, {140, 37}, scale);
        const Rgb below = probe(*picture, {140, 70}, scale);
        EXPECT_GT(lever.r + lever.g + lever.b, below.r + below.g + below.b);
    }
}

} // namespace
} // namespace widgets
