// Zoom tracking as the step function it is: a host resize becomes the zoom, small jitter and
// the hold after the editor's own request do not, and the percentage stays within 50 ... 200.
#include <gtest/gtest.h>

#include <vector>

#include "torvellin/gui/editor.hpp"

namespace torvellin {
namespace {

// Frames of one window: each takes the stored percent, the width and the zoom factor of the
// frame, and keeps what the editor would store.
struct Window {
    std::uint32_t stored = 0;
    float zoom_factor = 1.0f;
    ZoomTracking tracking;

    ZoomStep frame(float width) {
        const ZoomStep s = step_zoom_tracking(stored, tracking, width, zoom_factor);
        if (s.store_percent) {
            stored = s.percent;
        }
        if (s.set_zoom_factor) {
            zoom_factor = *s.set_zoom_factor;
        }
        return s;
    }
};

TEST(ZoomTracking, TheFirstFrameTakesTheWidthAsItIs) {
    Window w;
    const ZoomStep s = w.frame(1521.0f);
    EXPECT_EQ(s.percent, 100u);
    EXPECT_FALSE(s.store_percent);
    EXPECT_FALSE(s.set_zoom_factor);
    EXPECT_EQ(w.tracking.tracked_width, 1521.0f);

    Window zoomed{150, 1.0f, {}};
    const ZoomStep z = zoomed.frame(2282.0f);
    EXPECT_EQ(z.percent, 150u);
    EXPECT_EQ(z.set_zoom_factor, 1.5f) << "the stored zoom reaches the GUI context";
}

TEST(ZoomTracking, AHostResizeTo1600SetsTheExactFactorAnd105Percent) {
    Window w;
    w.frame(1521.0f);
    const ZoomStep s = w.frame(1600.0f);
    EXPECT_EQ(s.percent, 105u);
    EXPECT_TRUE(s.store_percent);
    EXPECT_EQ(w.stored, 105u);
    EXPECT_FLOAT_EQ(w.zoom_factor, 1600.0f / 1521.0f);
    for (int i = 0; i < 3; ++i) {
        const ZoomStep next = w.frame(1600.0f);
        EXPECT_EQ(next.percent, 105u);
        EXPECT_FALSE(next.store_percent);
        EXPECT_FALSE(next.set_zoom_factor) << "1.05 is within 0.005 of the exact factor";
    }
    EXPECT_FLOAT_EQ(w.zoom_factor, 1600.0f / 1521.0f);
}

TEST(ZoomTracking, JitterAndSameRoundedPercentChangeNothingUntilTheDriftAddsUp) {
    Window w;
    w.frame(1521.0f);
    EXPECT_FALSE(w.frame(1522.0f).store_percent) << "one pixel";
    EXPECT_FALSE(w.frame(1523.0f).store_percent) << "two pixels";
    // 1524 is more than 2 away but still rounds to 100 %: the tracked width stays at 1521.
    EXPECT_FALSE(w.frame(1524.0f).store_percent);
    EXPECT_EQ(w.tracking.tracked_width, 1521.0f);
    EXPECT_FALSE(w.frame(1528.0f).store_percent); // 100.46 %
    const ZoomStep s = w.frame(1529.0f);          // 100.53 %: 101
    EXPECT_TRUE(s.store_percent);
    EXPECT_EQ(s.percent, 101u);
    EXPECT_EQ(w.tracking.tracked_width, 1529.0f);
}

TEST(ZoomTracking, ThirtyFramesOfHoldOnlyRemeasure) {
    Window w{150, 1.5f, {}};
    w.frame(2282.0f);
    w.tracking.hold = ZOOM_HOLD_FRAMES; // the zoom field asked for a new size
    for (int i = 0; i < ZOOM_HOLD_FRAMES; ++i) {
        const float width = i < 10 ? 2282.0f : 1000.0f + static_cast<float>(i);
        EXPECT_FALSE(w.frame(width).store_percent) << "frame " << i;
    }
    EXPECT_EQ(w.stored, 150u);
    EXPECT_EQ(w.tracking.hold, 0u);
    EXPECT_EQ(w.tracking.tracked_width, 1029.0f) << "the last held frame's width";
    EXPECT_FALSE(w.frame(1029.0f).store_percent) << "the held width is the new reference";
    EXPECT_TRUE(w.frame(1100.0f).store_percent);
    EXPECT_EQ(w.stored, 72u);
}

TEST(ZoomTracking, TheBoundsAre50And200Percent) {
    struct Case {
        float width;
        std::uint32_t percent;
        float zoom;
    };
    for (const Case c : {Case{4000.0f, 200, 2.0f}, Case{3042.0f, 200, 2.0f}, Case{700.0f, 50, 0.5f},
                         Case{100.0f, 50, 0.5f}}) {
        SCOPED_TRACE(c.width);
        Window w{100, 1.0f, {}};
        w.frame(1521.0f);
        const ZoomStep s = w.frame(c.width);
        EXPECT_EQ(s.percent, c.percent);
        EXPECT_FLOAT_EQ(s.zoom, c.zoom);
        EXPECT_EQ(w.stored, c.percent);
    }
}

} // namespace
} // namespace torvellin
