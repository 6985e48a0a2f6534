// The two back ends draw the same picture: one test card (fills, translucent overlaps, strokes
// and circles with feathered edges, text from the font atlas, a linearly and a nearest filtered
// picture, shapes cut by a clip rectangle and by the screen's edge) laid out once per scale and
// rendered on Vulkan and on OpenGL ES. Every channel of at least 99.9 % of the pixels must agree
// within 2.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "offscreen_backends.hpp"
#include "pixel_difference.hpp"
#include "veska/editor_host/offscreen.hpp"
#include "vulkan_validation.hpp"

namespace veska {
namespace {

constexpr std::uint32_t CARD_WIDTH = 301;
constexpr std::uint32_t CARD_HEIGHT = 201;

ColorImage gradient(std::size_t w, std::size_t h) {
    ColorImage img(w, h);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const auto r = static_cast<std::uint8_t>(x * 255 / (w - 1));
            const auto g = static_cast<std::uint8_t>(y * 255 / (h - 1));
            // Alpha falls off to the right; channels stay premultiplied.
            const auto a = static_cast<std::uint8_t>(255 - x * 128 / (w - 1));
            img.at(x, y) = Color32::from_rgba_premultiplied(
                static_cast<std::uint8_t>(r * a / 255), static_cast<std::uint8_t>(g * a / 255),
                static_cast<std::uint8_t>(96 * a / 255), a);
        }
    }
    return img;
}

class BackendParity : public ::testing::Test {
protected:
    void SetUp() override {
        for (GpuBackend b : {GpuBackend::Vulkan, GpuBackend::OpenGlEs}) {
            if (!offscreen_backend_available(b)) {
                GTEST_SKIP() << (b == GpuBackend::Vulkan ? "Vulkan" : "OpenGL ES")
                             << " cannot make an off-screen device on this machine";
            }
        }
    }

    // The card's pictures, loaded into each new context on its first pass.
    struct Pictures {
        TextureHandle smooth;
        TextureHandle blocky;
    };

    static void draw_card(Ui& ui, Pictures& pictures) {
        if (!pictures.smooth) {
            pictures.smooth =
                ui.ctx().load_texture("card:gradient", gradient(64, 48), TextureOptions::LINEAR);
            pictures.blocky = ui.ctx().load_texture(
                "card:blocks", gradient(4, 3),
                TextureOptions{TextureFilter::Nearest, TextureFilter::Nearest});
        }
        Painter p = ui.painter();
        p.rect_filled(Rect{{0, 0}, {301, 201}}, 0.0f, Color32::from_rgb(20, 24, 30));
        p.rect_filled(Rect{{10, 10}, {110, 70}}, 8.0f, Color32::from_rgb(200, 40, 40));
        p.rect_filled(Rect{{60, 40}, {160, 100}}, 4.0f,
                      Color32::from_rgba_premultiplied(20, 60, 110, 128));
        p.add(RectShape{Rect{{170.5f, 10.5f}, {290.5f, 60.5f}}, 6.0f, Color32::TRANSPARENT,
                        Stroke{1.5f, Color32::from_rgb(230, 230, 235)}});
        p.circle_filled({230, 120}, 33.3f, Color32::from_rgb(77, 153, 242));
        p.circle_stroke({230, 120}, 40.0f, Stroke{2.0f, Color32::from_rgb(255, 143, 0)});
        p.line({{10, 190}, {80, 120}, {150, 185}, {200, 130}}, Stroke{1.0f, Color32::WHITE});
        p.text({14, 110}, Align2{Align::Min, Align::Min}, "Torvellin 0.25 dB",
               FontId::proportional(14.0f), Color32::from_rgb(230, 230, 235));
        p.text({14, 135}, Align2{Align::Min, Align::Min}, "-12.5", FontId::monospace(22.0f),
               Color32::from_rgb(255, 255, 255));
        p.image(pictures.smooth.id(), Rect{{170, 70}, {290, 150}}, Rect{{0, 0}, {1, 1}},
                Color32::WHITE);
        p.image(pictures.blocky.id(), Rect{{100, 150}, {160, 195}}, Rect{{0, 0}, {1, 1}},
                Color32::from_rgba_premultiplied(200, 200, 200, 200));
        // A clip rectangle that cuts a shape above and below (scissor rows on either back end).
        p.with_clip_rect(Rect{{0, 152.5f}, {301, 171}})
            .rect_filled(Rect{{240, 140}, {298, 196}}, 0.0f, Color32::from_rgb(240, 240, 60));
        // Cut by the right and bottom edges of the screen.
        p.circle_filled({300, 200}, 25.0f, Color32::from_rgb(0, 200, 90));
    }
};

// The pixels that are not the clear colour.
std::size_t drawn_pixels(const RgbaImage& img) {
    std::size_t drawn = 0;
    for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
        drawn += img.pixels[i] != 31 || img.pixels[i + 1] != 31 || img.pixels[i + 2] != 36 ? 1 : 0;
    }
    return drawn;
}

TEST_F(BackendParity, TestCardIsTheSameOnVulkanAndOpenGlEs) {
    test::ValidationCapture validation;
    struct Case {
        float scale;
        std::uint32_t width, height; // toward zero: 451.5 and 301.5 at 1.5
    };
    for (const Case& c : {Case{1.0f, 301, 201}, Case{1.5f, 451, 301}, Case{2.0f, 602, 402}}) {
        SCOPED_TRACE(c.scale);
        Pictures card_pictures;
        const std::optional<OffscreenPasses> passes =
            run_offscreen_passes(CARD_WIDTH, CARD_HEIGHT, std::nullopt, std::nullopt, c.scale,
                                 [&](Ui& ui) { draw_card(ui, card_pictures); });
        ASSERT_TRUE(passes.has_value());
        ASSERT_EQ(passes->width, c.width);
        ASSERT_EQ(passes->height, c.height);
        std::optional<RgbaImage> pictures[2];
        for (GpuBackend b : {GpuBackend::Vulkan, GpuBackend::OpenGlEs}) {
            OffscreenAttempt shot =
                b == GpuBackend::Vulkan
                    ? render_offscreen_vulkan(passes->output, c.width, c.height,
                                              passes->pixels_per_point, SCREENSHOT_CLEAR_COLOR,
                                              true)
                    : render_offscreen_gles(passes->output, c.width, c.height,
                                            passes->pixels_per_point, SCREENSHOT_CLEAR_COLOR);
            ASSERT_TRUE(shot.served);
            ASSERT_TRUE(shot.image.has_value());
            ASSERT_EQ(shot.image->pixels.size(), std::size_t{c.width} * c.height * 4);
            pictures[static_cast<int>(b)] = std::move(shot.image);
        }
        const test::PixelDifference diff =
            test::difference(pictures[0]->pixels, pictures[1]->pixels);
        const std::size_t total = std::size_t{c.width} * c.height;
        EXPECT_LE(diff.pixels * 1000, total)
            << diff.pixels << " of " << total << " pixels differ, by up to " << diff.max;
        EXPECT_GT(drawn_pixels(*pictures[0]) * 10, total * 9) << "the card covers the picture";
    }
}

} // namespace
} // namespace veska
