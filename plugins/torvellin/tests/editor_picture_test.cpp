// Off-screen pictures of the editor in states the exported screenshot cannot reach: the compact
// layout, a zoom, meter values from a fixture. Rendered with the machine's EGL (Mesa's llvmpipe
// here); without one the tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "editor_render.hpp"
#include "offscreen_lsan.hpp"
#include "torvellin/engine/level_meter.hpp"
#include "torvellin/gui/channel_strip.hpp"
#include "torvellin/gui/main_panel.hpp"
#include "veska/editor_host/offscreen.hpp"
#include "widgets/textures.hpp"

namespace torvellin {
namespace {

using testing::EditorShotOptions;
using Pixel = std::array<int, 4>;

// Tests on this fixture draw a whole editor through EGL, so they are skipped where no off-screen
// context can be made. `shoot` renders one state described by its options, and `at` reads back
// single pixels from the result in page coordinates, which lets the same probe point serve every
// render scale.
class EditorPicture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!veska::offscreen_gpu_available()) {
            GTEST_SKIP() << "no off-screen EGL context on this machine";
        }
    }
    // A failed render is recorded without stopping the test, and the caller gets an empty
    // screenshot back. Tests therefore assert the size of a picture before they index into its
    // pixels.
    static veska::EditorScreenshot shoot(const EditorShotOptions& o) {
        std::optional<veska::EditorScreenshot> shot = testing::render_editor(o);
        if (!shot) {
            ADD_FAILURE() << "the off-screen render failed";
            return {};
        }
        // The explicit move takes the pixel buffer out of the optional; returning `*shot` plainly
        // would copy the whole picture.
        return std::move(*shot);
    }
    // The pixel under a logical point of the page.
    static Pixel at(const veska::EditorScreenshot& s, float x, float y, float scale) {
        // The casts round down to the pixel that contains the point: x = 37.5 gives column 37 at
        // scale 1 and column 75 at scale 2. Rows follow each other without padding, four bytes a
        // pixel, so (10, 2) in a picture 1521 wide starts at byte (2 * 1521 + 10) * 4 = 12208.
        // There is no bounds check; the point has to lie inside the picture.
        const auto px = static_cast<std::size_t>(x * scale);
        const auto py = static_cast<std::size_t>(y * scale);
        const std::size_t i = (py * s.width + px) * 4;
        return {s.rgba[i], s.rgba[i + 1], s.rgba[i + 2], s.rgba[i + 3]};
    }
};

// A plain TEST rather than one on the fixture: it only decodes the PNG, so it also runs on
// machines without EGL.
TEST(BackgroundPicture, IsOneOpaqueStripAtTwiceItsSize) {
    const veska::ColorImage image = widgets::decode_png(background_png());
    EXPECT_EQ(image.width(), BACKGROUND_WIDTH);
    EXPECT_EQ(image.height(), BACKGROUND_HEIGHT);
    // The pot and switch test below depends on this factor of two when it turns page points into
    // background pixels.
    EXPECT_EQ(static_cast<float>(BACKGROUND_WIDTH), 2.0f * STRIP_WIDTH);
    EXPECT_EQ(static_cast<float>(BACKGROUND_HEIGHT), 2.0f * STRIP_HEIGHT);
    std::size_t translucent = 0;
    for (const veska::Color32& c : image.pixels) {
        translucent += c.a != 255 ? 1 : 0;
    }
    EXPECT_EQ(translucent, 0u);
}

// Sizes are the 1521 x 975 page (675 high when compact) times the zoom, rounded to the nearest
// pixel with halves going up: 150 % gives 2281.5 x 1462.5, hence 2282 x 1463. Mono and
// sum/difference change what is drawn but must leave the window size alone.
TEST_F(EditorPicture, EachStateHasItsSize) {
    struct Case {
        const char* name;
        EditorShotOptions options;
        std::uint32_t width, height;
    };
    EditorShotOptions compact;
    compact.compact = true;
    EditorShotOptions compact_half;
    compact_half.compact = true;
    compact_half.stored_zoom_percent = 50;
    EditorShotOptions mono;
    mono.mono_layout = true;
    EditorShotOptions sum_diff;
    sum_diff.sum_difference = true;
    EditorShotOptions zoomed;
    zoomed.stored_zoom_percent = 150;
    const Case cases[] = {
        {"compact", compact, 1521, 675}, {"compact 50 %", compact_half, 761, 338},
        {"mono", mono, 1521, 975},       {"sum/difference", sum_diff, 1521, 975},
        {"150 %", zoomed, 2282, 1463},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const veska::EditorScreenshot s = shoot(c.options);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
    }
}

TEST_F(EditorPicture, DoubleZoomAtScaleOneIsTheSamePictureAsScaleTwo) {
    EditorShotOptions zoomed;
    zoomed.stored_zoom_percent = 200;
    EditorShotOptions scaled;
    scaled.scale = 2.0f;
    const veska::EditorScreenshot a = shoot(zoomed);
    const veska::EditorScreenshot b = shoot(scaled);
    // Both sizes must match before the loop, because one index computed from the first picture is
    // used in both.
    ASSERT_EQ(a.width, 3042u);
    ASSERT_EQ(a.height, 1950u);
    ASSERT_EQ(b.width, a.width);
    ASSERT_EQ(b.height, a.height);
    // Only the zoom field reads differently ("200%" against "100%"): the title's row from the
    // SIZE label to the header is left out.
    const veska::Rect zoom_text = veska::Rect::from_min_max({120.0f, 0.0f}, {260.0f, 32.0f});
    std::size_t differ = 0;
    for (std::uint32_t y = 0; y < a.height; ++y) {
        for (std::uint32_t x = 0; x < a.width; ++x) {
            // Pixels are halved back to points, since the excluded rectangle is in page
            // coordinates and both pictures have two pixels to a point.
            if (zoom_text.contains({static_cast<float>(x) / 2.0f, static_cast<float>(y) / 2.0f})) {
                continue;
            }
            const std::size_t i = (std::size_t{y} * a.width + x) * 4;
            // Counts differing pixels, not channels, and leaves the verdict to one check after the
            // loop; a check inside it could print a failure for each of almost six million pixels.
            differ +=
                std::equal(a.rgba.begin() + i, a.rgba.begin() + i + 4, b.rgba.begin() + i) ? 0 : 1;
        }
    }
    EXPECT_EQ(differ, 0u);
}

TEST_F(EditorPicture, EveryPotAndSwitchIsDrawnWhereTheBackgroundHasItsScale) {
    // Each control's picture covers the background at its place: the pot's face at its centre,
    // the switch's washer beside its lever. Compared with the background picture's own pixel
    // there (it holds one strip at twice the size).
    const veska::EditorScreenshot s = shoot({});
    ASSERT_EQ(s.width, 1521u);
    const veska::ColorImage bg = widgets::decode_png(background_png());
    // Built from the same default options as the screenshot, so the placement tables describe the
    // state that was drawn.
    const auto params = testing::fixture_params({});
    // Maps a page point to the background by removing the strip's left edge and the 32 points of
    // title bar, then doubling: (100, 82) on the left strip reads background pixel (200, 100).
    // Subtracting the strip's edge lets the right strip use the same single picture.
    auto covered = [&](float x, float y, float strip_left) {
        const Pixel shown = at(s, x, y, 1.0f);
        const auto bx = static_cast<std::size_t>((x - strip_left) * 2.0f);
        const auto by = static_cast<std::size_t>((y - 32.0f) * 2.0f);
        const veska::Color32 under = bg.pixels[by * bg.width() + bx];
        const int d = std::max({std::abs(shown[0] - under.r), std::abs(shown[1] - under.g),
                                std::abs(shown[2] - under.b)});
        // The largest channel difference decides. Up to 24 still counts as bare background,
        // because the picture is drawn at half its size here and filtering can shift colours
        // slightly.
        return d > 24;
    };
    for (const StripSide side : {StripSide::Left, StripSide::Right}) {
        const float left = side == StripSide::Left ? 0.0f : RIGHT_STRIP_OFFSET;
        for (const PotPlacement& p : strip_pots(*params, side, left, 32.0f)) {
            EXPECT_TRUE(covered(p.centre.x, p.centre.y, left)) << "pot " << p.id;
        }
        for (const SwitchPlacement& w : strip_switches(side, left, 32.0f)) {
            EXPECT_TRUE(covered(w.centre.x + 12.0f, w.centre.y, left)) << "switch " << w.id;
        }
    }
}

TEST_F(EditorPicture, TheLedRowsAndClipLightsShowTheFixtureMeters) {
    EditorShotOptions o;
    o.meters[meter::id(meter::TOTAL_GAIN_A)] = -13.0f;   // six blue segments, left strip
    o.meters[meter::id(meter::TOTAL_GAIN_A + 1)] = 7.0f; // three orange, right strip
    o.meters[meter::id(meter::CLIP_POSITIVE_A)] = 0.4f;  // full strength
    o.meters[meter::id(meter::SATURATION_NEGATIVE_A + 1)] = 0.4f;
    const veska::EditorScreenshot s = shoot(o);
    ASSERT_EQ(s.width, 1521u);
    const float top = 32.0f; // the main panel starts under the title bar
    // Samples the middle of a segment, away from its edges. Index 0 is the first to light on
    // either side, so a lit row is a run of low indices.
    auto segment = [&](bool right, bool negative, std::uint32_t i) {
        const float x =
            (right ? RIGHT_STRIP_OFFSET : 0.0f) +
            (negative ? LED_ROW.negative_segment_left(i) : LED_ROW.positive_segment_left(i)) +
            LED_ROW.segment_size / 2.0f;
        return at(s, x, top + LED_ROW.top + LED_ROW.segment_size / 2.0f, 1.0f);
    };
    const Pixel blue{0x00, 0xA0, 0xFF, 255};
    const Pixel orange{0xFF, 0x5B, 0x00, 255};
    for (std::uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Comparing two booleans checks both halves at once: segments 0 to 5 must be blue, and 6
        // and 7 must not be.
        EXPECT_EQ(segment(false, true, i) == blue, i < 6);
        EXPECT_NE(segment(false, false, i), orange);
        EXPECT_EQ(segment(true, false, i) == orange, i < 3);
        EXPECT_NE(segment(true, true, i), blue);
    }
    auto light = [&](bool right, const ClipLight& l) {
        // Two corners lie on the base and one is the apex, so the base counts twice: base 30 and
        // apex 24 give 28. The formula holds whichever way the triangle points.
        const float y = top + (l.base_y * 2.0f + l.apex_y) / 3.0f; // the triangle's centroid
        return at(s, (right ? RIGHT_STRIP_OFFSET : 0.0f) + CLIP_LIGHT_X, y, 1.0f);
    };
    const Pixel amber{0xFF, 0xAD, 0x00, 255};
    EXPECT_EQ(light(false, CLIP_LIGHTS[0].positive), amber);
    EXPECT_NE(light(false, CLIP_LIGHTS[0].negative), amber);
    EXPECT_EQ(light(true, CLIP_LIGHTS[1].negative), amber);
    EXPECT_NE(light(true, CLIP_LIGHTS[1].positive), amber);
    EXPECT_NE(light(false, CLIP_LIGHTS[1].negative), amber) << "module A's meter is not lit";
}

// Probes of the utilities row at scale 1 and 2: the input meter's RMS bar, and two points of
// module A's plot: where a 4:1 compressor at -30 dB with 10 dB makeup passes (input -45 dB, output
// -35 dB), and where a slope of 0 would put its flat line at the clip (input -15 dB, +6.02 dB).
TEST_F(EditorPicture, TheUtilitiesRowShowsItsMetersAndCurvesOnlyOncePublished) {
    const veska::Vec2 rms_bar{8.0f + 2.0f + 21.5f + 6.0f, 682.5f + 26.0f + 117.0f};
    const veska::Rect plot = veska::Rect::from_min_size({428.5f, 707.5f}, {220.0f, 220.0f});
    // The offsets imply axes of 74 dB from -67 to +7 over 220 points: -45 dB is 22 dB from the
    // left edge and -35 dB is 32 dB above the bottom. That input is 15 dB below the threshold, so
    // only the makeup gain moves it, not the ratio.
    const veska::Vec2 curve{plot.min.x + 22.0f / 74.0f * 220.0f,
                            plot.max.y - 32.0f / 74.0f * 220.0f};
    const veska::Vec2 flat{plot.min.x + 52.0f / 74.0f * 220.0f,
                           plot.max.y - 73.0206f / 74.0f * 220.0f};
    // A thin curve is blended with what lies behind it, so each colour channel may be off by 40;
    // alpha is ignored. The tolerance still tells the curve from the empty trough, whose red of 26
    // is 51 away from the curve's 77.
    auto near = [](const Pixel& p, const Pixel& want) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (std::abs(p[i] - want[i]) > 40) {
                return false;
            }
        }
        return true;
    };
    const Pixel trough{0x1A, 0x1A, 0x1A, 255};
    const Pixel rms_blue{0x00, 0xA0, 0xFF, 255};
    const Pixel curve_blue{0x4D, 0x99, 0xF2, 255};
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        EditorShotOptions defaults;
        defaults.scale = scale;
        const veska::EditorScreenshot plain = shoot(defaults);
        ASSERT_EQ(plain.width, static_cast<std::uint32_t>(1521 * scale));
        EXPECT_EQ(at(plain, rms_bar.x, rms_bar.y, scale), trough);
        EXPECT_EQ(at(plain, curve.x, curve.y, scale), trough) << "no slope yet: no curve";
        // A slope meter that has not been published must not be taken for a real slope of 0, which
        // would draw a line through this point.
        EXPECT_EQ(at(plain, flat.x, flat.y, scale), trough);

        // Copied from the defaults to keep the scale, so the published meters are the only
        // difference between the two pictures.
        EditorShotOptions fixture = defaults;
        fixture.meters[meter::id(meter::level_offset(meter::INPUT_LEFT, meter::RMS))] = 1.0f;
        fixture.meters[meter::id(meter::SLOPE_A)] = 4.0f;
        fixture.meters[meter::id(meter::MAKEUP_A)] = 10.0f;
        const veska::EditorScreenshot metered = shoot(fixture);
        EXPECT_EQ(at(metered, rms_bar.x, rms_bar.y, scale), rms_blue);
        EXPECT_TRUE(near(at(metered, curve.x, curve.y, scale), curve_blue));
    }
}

} // namespace
} // namespace torvellin
