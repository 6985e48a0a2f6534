// The gain graph: its curve as pure maths, the points it draws, the cache, the titles, where the
// dots go, and what a frame draws before and after the engine has published a slope.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor_fixture.hpp"
#include "panel_passes.hpp"
#include "torvellin/engine/level_meter.hpp"
#include "torvellin/gui/gain_graph.hpp"

namespace torvellin {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The plot is 220 by 220 with different, non-zero offsets in x and y, so a point computed without
// the plot's origin, or with the two axes swapped, misses its expected place.
const veska::Rect PLOT = veska::Rect::from_min_max({100.0f, 50.0f}, {320.0f, 270.0f});

// The level an on-plot y stands for.
double db_at_y(float y) {
    // Screen y grows downwards, so the height is measured up from max.y. The plot spans 74 dB from
    // -67 at the bottom to +7 at the top: y 270 gives -67, y 160 gives -30 and y 50 gives +7.
    return (PLOT.max.y - y) / PLOT.height() * 74.0 - 67.0;
}

TEST(GainCurve, TheFourDirectionsKneeAndSoftClip) {
    struct Case {
        const char* name;
        bool downward, compress;
        double threshold, ratio, knee, makeup, in, out;
    };
    // Without a knee, the change is the distance from the threshold times (1 - 1/ratio), and the
    // two flags choose the side and the sign. At 4:1, 20 dB above loses 15, so -10 becomes -25; at
    // 2:1, upward expansion adds 10 to -10 and upward compression adds 5 to -40. The 12 dB knee at
    // the threshold takes 0.75 * 6 * 6 / 24 = 1.125 dB off.
    const Case cases[] = {
        {"compression above the threshold", true, true, -30, 4, 0, 0, -10, -25},
        {"compression: the threshold itself", true, true, -30, 4, 0, 0, -30, -30},
        {"compression: below it", true, true, -30, 4, 0, 0, -50, -50},
        {"a 12 dB knee at the threshold", true, true, -30, 4, 12, 0, -30, -31.125},
        {"a 12 dB knee ends 6 dB above", true, true, -30, 4, 12, 0, -24, -28.5},
        {"upward expansion above", false, false, -30, 2, 0, 0, -10, 0},
        {"upward compression lifts below", false, true, -30, 2, 0, 0, -40, -35},
        {"downward expansion cuts below", true, false, -30, 2, 0, 0, -40, -45},
        {"makeup shifts the whole curve", true, true, -30, 4, 0, 6, -50, -44},
        {"a slope of 1 is the identity", true, true, -30, 1, 0, 0, -20, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(
            transfer_curve_db(c.in, c.downward, c.compress, c.threshold, c.ratio, c.knee, c.makeup),
            c.out, 1e-9);
    }
    // Above 0 dB the soft clip bends the identity and never passes +6.02 dB.
    EXPECT_NEAR(transfer_curve_db(7.0, true, true, -30, 1, 0, 0), 5.32, 0.01);
    // The bound admits the limit itself, a factor of two, and the next check requires a loud input
    // to come within 0.03 dB of it.
    EXPECT_LE(soft_clip_db(60.0), 20.0 * std::log10(2.0));
    EXPECT_GT(soft_clip_db(60.0), 6.0);
    // A NaN has to pass through the clip as NaN, because the point list recognises unusable points
    // by it; a clip that turned it into a number would put a false point on the curve.
    EXPECT_TRUE(std::isnan(soft_clip_db(NaN)));
}

TEST(GainCurve, ThreeHundredPointsRisingAndNeverAboveTheClip) {
    const std::vector<veska::Vec2> pts =
        transfer_curve_points(PLOT, false, false, -30.0, 1.0, 0.0, 60.0);
    // This has to be an assertion that stops the test, since front() and back() on an empty vector
    // are undefined.
    ASSERT_EQ(pts.size(), TRANSFER_CURVE_POINTS);
    EXPECT_FLOAT_EQ(pts.front().x, PLOT.min.x);
    EXPECT_FLOAT_EQ(pts.back().x, PLOT.max.x);
    for (std::size_t j = 1; j < pts.size(); ++j) {
        EXPECT_GT(pts[j].x, pts[j - 1].x);
    }
    for (const veska::Vec2 p : pts) {
        // With a slope of 1 and 60 dB of makeup the inputs -67 to +7 come out at -7 to +67 before
        // the clip, so nearly the whole curve leans on it. The 1e-3 allows for float pixel
        // coordinates, where one pixel is about 0.34 dB.
        EXPECT_LE(db_at_y(p.y), 20.0 * std::log10(2.0) + 1e-3) << "makeup 60 dB, clipped";
    }
    // The 230th input lies just above -10 dB: -10 maps to -25 on a 4:1 compressor.
    const std::vector<veska::Vec2> comp = transfer_curve_points(PLOT, true, true, -30, 4, 0, 0);
    // The 300 points have 299 steps between them, so index 230 stands for about -10.08 dB and
    // comes out at -30 + 19.92 / 4, about -25.02 dB.
    const double in = 230.0 / 299.0 * 74.0 - 67.0;
    EXPECT_NEAR(db_at_y(comp[230].y), -30.0 + (in + 30.0) / 4.0, 1e-3);
}

TEST(GainCurve, PointsThatAreNotNumbersAreLeftOut) {
    EXPECT_TRUE(transfer_curve_points(PLOT, true, true, -30, 4, 0, NaN).empty());
    // A slope of 0: every input at or below the threshold divides 0 by 0.
    const std::vector<veska::Vec2> zero = transfer_curve_points(PLOT, true, true, -30, 0, 0, 0);
    ASSERT_FALSE(zero.empty());
    EXPECT_LT(zero.size(), TRANSFER_CURVE_POINTS);
    // The threshold of -30 lies 37 dB above the left edge, half of the 74, which is x = 210. The
    // first point kept must not lie left of that; one pixel of slack covers the step of about 0.74
    // pixels between points.
    EXPECT_GT(zero.front().x, PLOT.min.x + (37.0f / 74.0f) * PLOT.width() - 1.0f);
}

TEST(GainCurve, TheCacheKeepsPointsUntilAKeyFieldMoves) {
    veska::GuiContext gui;
    const GainCurveKey key{-30.0, 4.0, 0.0, 0.0, PLOT, true, true};
    // The comparisons below are of identity, not of contents: modules A and B get equal keys and
    // still have to differ.
    const auto first = gain_curve(gui, DynamicsModule::A, key);
    EXPECT_EQ(gain_curve(gui, DynamicsModule::A, key), first) << "equal inputs: not recomputed";
    EXPECT_NE(gain_curve(gui, DynamicsModule::B, key), first) << "one entry per module";
    // Asking for B in between must not have pushed out A's entry.
    EXPECT_EQ(gain_curve(gui, DynamicsModule::A, key), first);

    // Each key from here on differs from the one before it in one respect: the plot's position,
    // then a flag, then the threshold.
    GainCurveKey moved = key;
    moved.plot =
        veska::Rect{PLOT.min + veska::Vec2{0.5f, 0.0f}, PLOT.max + veska::Vec2{0.5f, 0.0f}};
    const auto after_move = gain_curve(gui, DynamicsModule::A, moved);
    EXPECT_NE(after_move, first);
    // The first curve is read after A has been asked for another key, so what the cache hands out
    // has to outlive its replacement.
    EXPECT_FLOAT_EQ(after_move->points[0].x, first->points[0].x + 0.5f);

    GainCurveKey flipped = moved;
    flipped.compress = false;
    EXPECT_NE(gain_curve(gui, DynamicsModule::A, flipped), after_move);
    GainCurveKey nudged = flipped;
    // This is the smallest possible step from -30, about 3.6e-15 dB, so a key comparison with any
    // practical tolerance would miss it.
    nudged.threshold_db = std::nextafter(flipped.threshold_db, 0.0);
    const auto n = gain_curve(gui, DynamicsModule::A, nudged);
    EXPECT_NE(n, gain_curve(gui, DynamicsModule::A, flipped)) << "bit for bit";
}

TEST(GainGraphTitle, ByRoutingAndMono) {
    struct Case {
        bool mono, sum_diff;
        const char *a, *b;
    };
    // Sum and difference titles need both a stereo layout and the sum/diff routing; in mono the
    // routing flag changes nothing.
    for (const Case c : {Case{false, false, "Module A (Left)", "Module B (Right)"},
                         Case{false, true, "Module A (Sum)", "Module B (Diff)"},
                         Case{true, false, "Module A (Left)", "Module B (Right)"},
                         Case{true, true, "Module A (Left)", "Module B (Right)"}}) {
        SCOPED_TRACE(::testing::Message() << "mono " << c.mono << ", sum/diff " << c.sum_diff);
        EXPECT_EQ(gain_graph_title(DynamicsModule::A, c.mono, c.sum_diff), c.a);
        EXPECT_EQ(gain_graph_title(DynamicsModule::B, c.mono, c.sum_diff), c.b);
    }
}

TEST(GainGraphDots, OnTheCurveOrHeldToThePlotsEdges) {
    GainGraphInputs in;
    in.level_db = -10.0;
    in.gain_change_db = -15.0;
    in.makeup_db = 5.0;
    in.total_gain_db = -3.0;
    GainGraphDots d = gain_graph_dots(PLOT, in);
    EXPECT_FLOAT_EQ(d.grey.x, d.blue.x);
    // The level sets x for both dots: -10 is 57 dB above the left edge's -67. The grey dot's
    // height adds the total gain, -10 - 3 = -13, and the blue one's adds gain change and makeup,
    // -10 - 15 + 5 = -20.
    EXPECT_NEAR(d.grey.x, PLOT.min.x + 57.0f / 74.0f * PLOT.width(), 1e-3);
    EXPECT_NEAR(db_at_y(d.grey.y), -13.0, 1e-3);
    EXPECT_NEAR(db_at_y(d.blue.y), -20.0, 1e-3);

    in.level_db = -120.0; // the engine's floor for silence
    in.total_gain_db = 80.0;
    in.gain_change_db = -60.0;
    in.makeup_db = 0.0;
    d = gain_graph_dots(PLOT, in);
    EXPECT_FLOAT_EQ(d.grey.x, PLOT.min.x);
    // The blue dot would stand at -120 - 60 = -180 dB, far below the plot, so it is held to the
    // bottom edge.
    EXPECT_FLOAT_EQ(d.blue.y, PLOT.max.y);
    EXPECT_GE(d.grey.y, PLOT.min.y) << "-40 dB after the soft clip";
    // The other inputs carry over from the block above, so the grey dot is now asked for 0 + 80
    // dB.
    in.level_db = 0.0;
    d = gain_graph_dots(PLOT, in);
    EXPECT_LT(db_at_y(d.grey.y), 6.03) << "clipped, not at +80";
    in.level_db = NaN;
    d = gain_graph_dots(PLOT, in);
    // Every ordered comparison with NaN is false, so a plain clamp can let it through; here the
    // dot has to end in the lower left corner.
    EXPECT_FLOAT_EQ(d.grey.x, PLOT.min.x);
    EXPECT_FLOAT_EQ(d.grey.y, PLOT.max.y);
}

TEST(GainGraphInputs, TheThresholdIsOneStepOfACopyOfItsSmoother) {
    test::EditorFixture f;
    TorvellinParams& p = *f.params;
    p.set_sample_rate(48000.0);
    p.snap_smoothers();
    // The target has to move after the snap. If the smoother already stood at -20, the expected
    // step would be zero and a reader that took no step would pass too.
    p.threshold_r.set_value(-20.0);
    p.upward_downward_r.set_index(0);
    // B's meters sit one slot after A's, and both values are exact in binary, so they survive the
    // float meter and can be compared with plain equality.
    f.meters[meter::id(meter::SLOPE_A + 1)] = 2.5f;
    f.meters[meter::id(meter::LEVEL_A + 1)] = -12.25f;
    const double current = p.threshold_r.smoother.current();
    const GainGraphInputs in = read_gain_graph_inputs(f.context(), p, DynamicsModule::B);
    const double coefficient = p.threshold_r.smoother.coefficient();
    // The expected step is rounded to float before the exact comparison, so the reader has to
    // round at the same place.
    EXPECT_EQ(in.threshold_db, static_cast<float>(current + (-20.0 - current) * coefficient));
    EXPECT_EQ(p.threshold_r.smoother.current(), current) << "the audio thread's smoother";
    EXPECT_EQ(in.ratio, 2.5);
    EXPECT_EQ(in.level_db, -12.25);
    EXPECT_FALSE(in.downward);
    EXPECT_TRUE(in.compress);
    EXPECT_EQ(read_gain_graph_inputs(f.context(), p, DynamicsModule::A).ratio, 0.0) << "A's meter";
}

// One graph in a pass: the polylines of the curve's stroke and the dots it painted.
struct GraphFrame {
    std::size_t curves = 0;
    std::size_t circles = 0;
    std::size_t grid_labels = 0;
};

GraphFrame draw_one(test::EditorFixture& f) {
    test::PanelPasses pp({300.0f, 284.0f});
    const veska::EditorContext ctx = f.context();
    // The callback holds ctx and f by reference, so it may only run while this function does.
    pp.ui = [&](veska::Ui& ui) {
        ui.horizontal_top(
            [&](veska::Ui& row) { draw_gain_graph(row, ctx, *f.params, DynamicsModule::A); });
    };
    pp.run();
    pp.run();
    const veska::Color32 curve = veska::editor_widget_visuals().selection.stroke.color;
    GraphFrame out;
    for (const veska::PaintedShape& s : pp.shapes()) {
        if (const auto* path = std::get_if<veska::PathShape>(&s.shape)) {
            // Width and colour have to match together, so that other strokes drawn as paths are
            // not counted as the curve.
            out.curves += path->stroke.width == 2.0f && path->stroke.color == curve ? 1 : 0;
        }
        out.circles += std::holds_alternative<veska::CircleShape>(s.shape) ? 1 : 0;
    }
    for (const char* label : {"-60", "-40", "-20", "0"}) {
        out.grid_labels += pp.texts(label).size();
    }
    // These run for every case, so the axis text and the title are also required when there is no
    // slope. A count of one shows too that only one pass's shapes are kept.
    EXPECT_EQ(pp.texts("IN dB").size(), 1u);
    EXPECT_EQ(pp.texts("Module A (Left)").size(), 1u);
    return out;
}

TEST(GainGraphFrame, NoCurveAndNoDotsUntilTheEngineHasPublishedASlope) {
    struct Case {
        const char* name;
        float slope;
        std::size_t curves, circles;
    };
    const Case cases[] = {
        {"a fresh instance: the slope reads 0", 0.0f, 0, 0},
        {"a slope that is not finite", std::numeric_limits<float>::infinity(), 0, 0},
        {"a slope that is not a number", std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {"a published slope", 3.984f, 1, 4}, // two dots, each filled and outlined
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture and a new GUI context for each case keep a curve cached by one case out of
        // the next.
        test::EditorFixture f;
        f.meters[meter::id(meter::SLOPE_A)] = c.slope;
        const GraphFrame g = draw_one(f);
        EXPECT_EQ(g.curves, c.curves);
        EXPECT_EQ(g.circles, c.circles);
        EXPECT_EQ(g.grid_labels, 8u) << "the frame, grid and texts are always there";
    }
}

} // namespace
} // namespace torvellin
