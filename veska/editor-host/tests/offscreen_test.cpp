// Off-screen rendering on each back end of the machine (software rasterisers included): a test
// card drawn through the toolkit and through the renderer alone, probed pixel by pixel, and the
// caller's EGL state, which neither back end may disturb. Vulkan runs under validation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <thread>

#include "each_backend.hpp"
#include "gl_api.hpp"
#include "offscreen_backends.hpp"
#include "veska/editor_host/gui_ui.hpp"
#include "veska/editor_host/offscreen.hpp"
#include "veska/editor_host/theme.hpp"
#include "vulkan_validation.hpp"

namespace veska {
namespace {

// Channels are widened from stored bytes to int, so expected colours can be written as plain
// numbers and a failed comparison prints numbers.
struct Rgba {
    int r, g, b, a;
};

// Pixels are tightly packed, four bytes each, row after row from the top. In a 200-wide picture
// (99, 49) starts at (49 x 200 + 99) x 4 = 39596. Nothing checks the bounds, so x and y must lie
// inside the picture; the cast keeps the product out of 32-bit arithmetic.
Rgba probe(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
    return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
}

void expect_near(Rgba got, Rgba want, int tol, const char* what) {
    // The mismatch is reported at a line of this helper, so the trace is what tells which probe
    // failed. EXPECT rather than ASSERT lets one run show all four channels.
    SCOPED_TRACE(what);
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
    EXPECT_NEAR(got.a, want.a, tol);
}

class Offscreen : public ::testing::TestWithParam<GpuBackend> {
protected:
    void SetUp() override {
        if (!offscreen_backend_available(GetParam())) {
            GTEST_SKIP() << "this back end cannot make an off-screen device on this machine";
        }
        backend_.emplace(GetParam());
    }
    test::ValidationCapture validation_;
    std::optional<ScopedOffscreenBackend> backend_;
};

INSTANTIATE_TEST_SUITE_P(EachBackend, Offscreen, test::EACH_BACKEND, test::backend_name);

// 0.12, 0.12, 0.14 as the renderer stores them in 8 bits.
constexpr Rgba CLEAR{31, 31, 36, 255};

TEST_P(Offscreen, TestCardThroughTheToolkit) {
    // 100 x 50 points at scale 2: red top-left quarter, blue bottom-right quarter, a green
    // 10 x 10 square at (20, 30), and premultiplied half-transparent red over the clear colour.
    auto picture = render_offscreen_frame(100, 50, std::nullopt, std::nullopt, 2.0f, [](Ui& ui) {
        Painter p = ui.painter();
        p.rect_filled(Rect{{0, 0}, {50, 25}}, 0.0f, Color32::from_rgb(255, 0, 0));
        p.rect_filled(Rect{{50, 25}, {100, 50}}, 0.0f, Color32::from_rgb(0, 0, 255));
        p.rect_filled(Rect{{20, 30}, {30, 40}}, 0.0f, Color32::from_rgb(0, 255, 0));
        p.rect_filled(Rect{{60, 0}, {80, 10}}, 0.0f,
                      Color32::from_rgba_premultiplied(100, 0, 0, 128));
    });
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 200u);
    ASSERT_EQ(picture->height, 100u);
    ASSERT_EQ(picture->pixels.size(), 200u * 100u * 4u);

    expect_near(probe(*picture, 2, 2), {255, 0, 0, 255}, 1, "top-left is red (rows top first)");
    expect_near(probe(*picture, 99, 49), {255, 0, 0, 255}, 1, "last red pixel");
    expect_near(probe(*picture, 100, 49), CLEAR, 1, "first pixel right of red");
    expect_near(probe(*picture, 99, 50), CLEAR, 1, "first pixel below red");
    expect_near(probe(*picture, 197, 97), {0, 0, 255, 255}, 1, "bottom-right is blue");
    expect_near(probe(*picture, 180, 10), CLEAR, 1, "top-right keeps the clear colour");
    // Scale placement: points (20, 30) ... (30, 40) are pixels 40 ... 59 and 60 ... 79.
    expect_near(probe(*picture, 40, 60), {0, 255, 0, 255}, 1, "green starts at 2 x (20, 30)");
    expect_near(probe(*picture, 59, 79), {0, 255, 0, 255}, 1, "green ends at 2 x (30, 40)");
    expect_near(probe(*picture, 39, 60), CLEAR, 1, "left of green");
    expect_near(probe(*picture, 60, 80), CLEAR, 1, "below-right of green");
    // Premultiplied blending: 100 + 31 x (1 - 128/255) = 115.4 on red, 31 x 0.498 on green.
    expect_near(probe(*picture, 140, 10), {115, 15, 18, 255}, 2, "premultiplied over clear");
}

TEST_P(Offscreen, RendererAloneWithATexture) {
    // A 2 x 1 texture (opaque white, premultiplied half-transparent green) stretched over the
    // whole picture with nearest filtering, clipped to the left three quarters.
    FullOutput out;
    auto img = std::make_shared<ColorImage>(2, 1);
    img->pixels = {Color32::WHITE, Color32::from_rgba_premultiplied(0, 128, 0, 128)};
    out.textures_delta.set.push_back(
        {TextureId{7},
         ImageDelta{img, TextureOptions{TextureFilter::Nearest, TextureFilter::Nearest}, {}}});
    out.paint.vertices = {{{0, 0}, {0, 0}, Color32::WHITE},
                          {{40, 0}, {1, 0}, Color32::WHITE},
                          {{40, 10}, {1, 1}, Color32::WHITE},
                          {{0, 10}, {0, 1}, Color32::WHITE}};
    out.paint.indices = {0, 1, 2, 0, 2, 3};
    out.paint.commands.push_back({Rect{{0, 0}, {30, 10}}, TextureId{7}, 0, 6});
    auto picture = render_output_offscreen(out, 40, 10, 1.0f, {0.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(picture.has_value());
    expect_near(probe(*picture, 5, 5), {255, 255, 255, 255}, 0, "white texel");
    expect_near(probe(*picture, 25, 5), {0, 128, 0, 255}, 1, "premultiplied texel over black");
    expect_near(probe(*picture, 35, 5), {0, 0, 0, 255}, 0, "outside the clip rectangle");
}

TEST_P(Offscreen, ZeroOrHugeSizesGiveNothing) {
    auto noop = [](Ui&) {};
    EXPECT_FALSE(render_offscreen_frame(100, 50, std::nullopt, std::nullopt, 1e-30f, noop));
    EXPECT_FALSE(render_offscreen_frame(0, 50, std::nullopt, std::nullopt, 1.0f, noop));
    EXPECT_FALSE(render_offscreen_frame(100, 50, std::nullopt, std::nullopt, 1e30f, noop));
}

TEST_P(Offscreen, CallersCurrentContextIsRestored) {
    if (gl::egl() == nullptr) {
        GTEST_SKIP() << "no libEGL.so.1 to hold a caller context with";
    }
    const gl::EglApi& egl = *gl::egl();
    EGLDisplay dpy =
        egl.eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY || egl.eglInitialize(dpy, nullptr, nullptr) != EGL_TRUE) {
        GTEST_SKIP() << "no surfaceless display to hold a caller context on";
    }
    ASSERT_EQ(egl.eglBindAPI(EGL_OPENGL_ES_API), EGL_TRUE);
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    ASSERT_EQ(egl.eglChooseConfig(dpy, attribs, &config, 1, &n), EGL_TRUE);
    const EGLint ctx_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext mine = egl.eglCreateContext(dpy, config, EGL_NO_CONTEXT, ctx_attribs);
    ASSERT_NE(mine, EGL_NO_CONTEXT);
    ASSERT_EQ(egl.eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, mine), EGL_TRUE);

    auto picture = render_offscreen_frame(10, 10, std::nullopt, std::nullopt, 1.0f, [](Ui&) {});
    EXPECT_TRUE(picture.has_value());
    EXPECT_EQ(egl.eglGetCurrentContext(), mine);
    EXPECT_EQ(egl.eglGetCurrentDisplay(), dpy);

    egl.eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    egl.eglDestroyContext(dpy, mine);
}

TEST_P(Offscreen, NoCallerContextLeavesNoneCurrent) {
    auto picture = render_offscreen_frame(10, 10, std::nullopt, std::nullopt, 1.0f, [](Ui&) {});
    ASSERT_TRUE(picture.has_value());
    if (gl::egl() != nullptr) {
        EXPECT_EQ(gl::egl()->eglGetCurrentContext(), EGL_NO_CONTEXT);
    }
}

TEST_P(Offscreen, TwoThreadsRenderingAtOnceEachGetTheirOwnPicture) {
    // Two threads render at once, each with a device of its own; neither sees the other's page.
    // Not in the ThreadSanitizer run: nearly all of it runs inside the software drivers and LLVM's
    // JIT, which are not built for ThreadSanitizer and whose own locking it misreads.
    auto render_many = [](Color32 fill, int& right) {
        for (int i = 0; i < 3; ++i) {
            auto picture =
                render_offscreen_frame(64, 32, std::nullopt, std::nullopt, 1.0f, [fill](Ui& ui) {
                    ui.painter().rect_filled(ui.max_rect(), 0.0f, fill);
                });
            const Rgba p = picture ? probe(*picture, 40, 20) : Rgba{-1, -1, -1, -1};
            right += p.r == fill.r && p.g == fill.g && p.b == fill.b ? 1 : 0;
        }
    };
    int red = 0;
    int blue = 0;
    std::thread a(render_many, Color32::from_rgb(255, 0, 0), std::ref(red));
    std::thread b(render_many, Color32::from_rgb(0, 0, 255), std::ref(blue));
    a.join();
    b.join();
    EXPECT_EQ(red, 3);
    EXPECT_EQ(blue, 3);
}

TEST(OffscreenSize, ScaledPictureSizeTruncatesTowardZero) {
    EXPECT_EQ(offscreen_pixel_side(1521, 1.5f), 2281u);
    EXPECT_EQ(offscreen_pixel_side(975, 1.5f), 1462u);
    EXPECT_EQ(offscreen_pixel_side(975, -1.0f), 0u);
    EXPECT_EQ(offscreen_pixel_side(975, std::nanf("")), 0u);
    EXPECT_EQ(offscreen_pixel_side(975, 1e30f), 4294967295u);
}

TEST_P(Offscreen, TextRendersWithTheEditorTheme) {
    // Text through the font atlas: some pixels of the label differ from the clear colour and
    // none outside its line.
    auto picture =
        render_offscreen_frame(120, 40, std::nullopt, editor_widget_visuals(), 1.0f, [](Ui& ui) {
            ui.painter().text({4, 4}, Align2{Align::Min, Align::Min}, "HELLO",
                              FontId::proportional(16.0f), Color32::WHITE);
        });
    ASSERT_TRUE(picture.has_value());
    int lit = 0;
    for (std::uint32_t y = 0; y < 40; ++y) {
        for (std::uint32_t x = 0; x < 120; ++x) {
            const Rgba p = probe(*picture, x, y);
            if (p.r > 128) {
                ++lit;
                EXPECT_LT(y, 26u) << "text pixel below its line at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(lit, 30);
}

} // namespace
} // namespace veska
