// The gain computer's static curve for every knee and direction, the knee's smooth joins, the
// automatic knee's average, and pairs whose lanes take different curves and give each the bits of
// one computer.
#include "dsp/gain_computer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "block_testing.hpp"

namespace {

using namespace dsp_testing;

enum class Knee { HARD, SOFT, AUTO };

struct Curve {
    double threshold_db = -30.0;
    double slope = 1.0 / (1.001 - 0.75); // 3.984
    double knee_fraction = 0.8;          // a soft knee 48 dB wide at -30 dB
    Knee knee = Knee::HARD;
    bool flipped = false; // downward expansion or upward compression
    bool downward = true;
};

dsp::GainComputer<double> computer(const Curve& c, double average_coefficient = 0.0) {
    dsp::GainComputer<double> g;
    g.set_curve(c.threshold_db, c.slope, c.knee_fraction, c.knee == Knee::SOFT,
                c.knee == Knee::AUTO, c.flipped, c.downward);
    g.set_average_coefficient(average_coefficient);
    return g;
}

TEST(GainComputer, StaticCurve) {
    const double k = 1.0 / (1.001 - 0.75);
    const double cut = 1.0 - 1.0 / k; // the reduction per dB of overshoot
    struct Case {
        const char* name;
        Curve curve;
        double level_db;
        double reduction_db;
        double change_db;
    };
    const Case cases[] = {
        {"hard, above", {}, -10.0, 20.0 * cut, -20.0 * cut},
        {"hard, at the threshold", {}, -30.0, 0.0, 0.0},
        {"hard, below", {}, -50.0, 0.0, 0.0},
        {"soft, at the threshold", {.knee = Knee::SOFT}, -30.0, 6.0 * cut, -6.0 * cut},
        {"soft, below the knee", {.knee = Knee::SOFT}, -54.0, 0.0, 0.0},
        {"soft, inside the knee",
         {.knee = Knee::SOFT},
         -40.0,
         14.0 * 14.0 / 96.0 * cut,
         -14.0 * 14.0 / 96.0 * cut},
        {"soft, above the knee", {.knee = Knee::SOFT}, -6.0, 24.0 * cut, -24.0 * cut},
        {"downward expansion", {.flipped = true}, -50.0, 20.0 * cut, -20.0 * cut},
        {"downward expansion above", {.flipped = true}, -10.0, 0.0, 0.0},
        {"upward compression", {.flipped = true, .downward = false}, -50.0, 20.0 * cut, 20.0 * cut},
        {"upward expansion", {.downward = false}, -10.0, 20.0 * cut, 20.0 * cut},
        {"slope 1: no change", {.slope = 1.0}, 0.0, 0.0, 0.0},
        // A negative slope cuts more than the overshoot.
        {"negative slope", {.slope = -2.0}, -20.0, 15.0, -15.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dsp::GainComputer<double> g = computer(c.curve);
        const auto r = g.step(c.level_db);
        EXPECT_NEAR(r.reduction, c.reduction_db, 1e-12);
        EXPECT_NEAR(r.change, c.change_db, 1e-12);
        EXPECT_EQ(r.knee, c.curve.knee == Knee::SOFT ? 48.0 : 0.0);
    }
}

// The soft knee joins the straight parts with matching value and slope at both ends.
TEST(GainComputer, SoftKneeJoinsSmoothly) {
    const Curve curve{.knee = Knee::SOFT};
    const auto y = [&curve](double level) { return computer(curve).step(level).reduction; };
    const double h = 1e-6;
    for (const double edge : {-54.0, -6.0}) {
        SCOPED_TRACE(edge);
        // No step: the two sides differ by no more than the slope (at most 1) allows.
        EXPECT_LE(std::fabs(y(edge + h) - y(edge - h)), 2.0 * h + 1e-12);
        const double below = (y(edge - h) - y(edge - 2.0 * h)) / h;
        const double above = (y(edge + 2.0 * h) - y(edge + h)) / h;
        EXPECT_NEAR(below, above, 1e-4);
    }
}

// The automatic knee follows the average gain reduction: with a steady level the average settles
// at the reduction (for both directions), and the knee at min(3 r f, -2 t).
TEST(GainComputer, AutomaticKneeFollowsTheAverageReduction) {
    for (const bool downward : {true, false}) {
        SCOPED_TRACE(downward ? "downward" : "upward");
        Curve curve{.knee = Knee::AUTO, .downward = downward};
        curve.knee_fraction = 0.1;
        dsp::GainComputer<double> g = computer(curve, 0.99);
        EXPECT_EQ(g.step(-10.0).knee, 0.0); // the average starts at 0
        dsp::GainComputer<double>::Result r{};
        for (int i = 0; i < 5000; ++i) {
            r = g.step(-10.0);
        }
        EXPECT_NEAR(downward ? g.average : -g.average, r.reduction, 1e-6);
        EXPECT_NEAR(r.knee, 3.0 * r.reduction * 0.1, 1e-6);
        // A wide knee is limited to twice the threshold's distance from 0 dB.
        curve.knee_fraction = 10.0;
        dsp::GainComputer<double> wide = computer(curve, 0.0);
        wide.step(0.0);
        EXPECT_EQ(wide.step(0.0).knee, 60.0);
    }
    dsp::GainComputer<double> g = computer({.knee = Knee::AUTO}, 0.5);
    g.step(0.0);
    g.reset();
    EXPECT_EQ(g.average, 0.0);
}

TEST(GainComputer, ProcessEqualsStep) {
    std::vector<double> levels;
    for (const double x : rough_signal(2000, 6)) {
        levels.push_back(x * 40.0 - 30.0);
    }
    dsp::GainComputer<double> stepped = computer({.knee = Knee::AUTO}, 0.999);
    dsp::GainComputer<double> processed = stepped;
    std::vector<dsp::GainComputer<double>::Result> out(levels.size());
    processed.process(levels, out);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const auto r = stepped.step(levels[i]);
        ASSERT_EQ(bits_of(out[i].reduction), bits_of(r.reduction)) << i;
        ASSERT_EQ(bits_of(out[i].knee), bits_of(r.knee)) << i;
    }
}

// Two lanes with different curves, knees and directions: every lane the bits of its own computer,
// for every pairing of the choices (so that both the shared and the mixed branches run).
TEST(GainComputerPair, EachLaneGivesTheBitsOfOneComputer) {
    const Curve curves[] = {
        {},
        {.knee = Knee::SOFT},
        {.threshold_db = -12.0, .slope = 20.0, .knee = Knee::AUTO},
        {.threshold_db = -40.0, .knee = Knee::AUTO, .flipped = true, .downward = false},
        {.slope = -1.5, .knee = Knee::SOFT, .flipped = true},
    };
    const auto signal = rough_signal(3000, 7);
    std::vector<double> levels;
    for (const double x : signal) {
        levels.push_back(x * 30.0 - 25.0);
    }
    for (const Curve& a : curves) {
        for (const Curve& b : curves) {
            dsp::GainComputer<dsp::Duo> both;
            both.set_curve(pair_of(a.threshold_db, b.threshold_db), pair_of(a.slope, b.slope),
                           pair_of(a.knee_fraction, b.knee_fraction),
                           mask_of(a.knee == Knee::SOFT, b.knee == Knee::SOFT),
                           mask_of(a.knee == Knee::AUTO, b.knee == Knee::AUTO),
                           mask_of(a.flipped, b.flipped), mask_of(a.downward, b.downward));
            both.set_average_coefficient(pair_of(0.995, 0.9));
            LaneRecord<3> record;
            for (std::size_t i = 0; i < levels.size(); ++i) {
                const auto r = both.step(pair_of(levels[i], levels[levels.size() - 1 - i]));
                record.pairs.push_back({r.reduction, r.change, r.knee});
            }
            for (int lane = 0; lane < 2; ++lane) {
                dsp::GainComputer<double> one =
                    computer(lane == 0 ? a : b, lane == 0 ? 0.995 : 0.9);
                for (std::size_t i = 0; i < levels.size(); ++i) {
                    const auto r = one.step(lane == 0 ? levels[i] : levels[levels.size() - 1 - i]);
                    record.singles[lane].push_back({r.reduction, r.change, r.knee});
                }
            }
            record.expect_lanes_match();
        }
    }
}

} // namespace
