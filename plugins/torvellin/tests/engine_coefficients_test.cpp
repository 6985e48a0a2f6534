// The module coefficients and the module chain's shaping blocks against their defining values.
#include <cmath>

#include <gtest/gtest.h>

#include "dsp/dc_tracker.hpp"
#include "dsp/shapers.hpp"
#include "torvellin/engine/module_coefficients.hpp"

namespace torvellin {
namespace {

using dsp::saturate;
using dsp::soft_clip;

// The "Warm" shaper of one module with the given amount and gain.
double warm_shape(double v, double amount, double gain) {
    dsp::WarmShaper<double> w;
    w.set(amount, gain);
    return w.shape(v);
}

// One step of a DC tracker with pole d whose tracked DC is state.
double dc_track(double& state, double x, double d) {
    // The tracker lives for one call only, so the caller's state is copied in before the step and
    // back out after it; repeated calls on one variable then act as a single running filter.
    dsp::DcTracker<double> tracker;
    tracker.set_pole(d);
    tracker.dc.state = state;
    const double y = tracker.step(x);
    state = tracker.dc.state;
    return y;
}

TEST(EngineCoefficients, SlopeFollowsRatioAndPolarity) {
    struct Case {
        double ratio;
        bool negative;
        double slope;
        // Rows whose expected slope is a rounded decimal need a looser tolerance than the rows
        // with exact values.
        double tolerance;
    };
    // The positive slopes above ratio 0 fit 1 / (1.001 - ratio): 0.75 gives 1 / 0.251 = 3.984, and
    // 1.0 gives 1000 instead of a division by zero. Ratio 0 must give exactly 1, not 1 / 1.001.
    // With negative polarity, ratio 0 is likewise held finite, at -1000.
    const Case cases[] = {
        {0.0, false, 1.0, 1e-12},
        {0.5, false, 1.996007984, 1e-8},
        {0.75, false, 3.984063745, 1e-8},
        {1.0, false, 1000.0, 1e-9},
        {0.5, true, -2.0, 1e-12},
        {0.75, true, -1.333333333, 1e-8},
        {1.0, true, -1.0312, 1e-4},
        {0.0, true, -1000.0, 1e-9},
        // Just below the bend the negative slope is the plain reciprocal.
        {0.95, true, -1.0 / 0.95, 1e-12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " negative " << c.negative);
        EXPECT_NEAR(slope_from_ratio(c.ratio, c.negative), c.slope, c.tolerance);
    }
}

// The expected values fit t / (1 + 2t(1 - t)): 0.25 / 1.375 = 0.181818 and 0.5 / 1.5 = 1/3. The
// ends are compared exactly, so 0 and 1 must map to themselves without rounding error.
TEST(EngineCoefficients, AutoTimeCurve) {
    EXPECT_EQ(auto_time_curve(0.0), 0.0);
    EXPECT_NEAR(auto_time_curve(0.25), 0.181818, 1e-6);
    EXPECT_NEAR(auto_time_curve(0.5), 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(auto_time_curve(0.75), 0.545454, 1e-6);
    EXPECT_EQ(auto_time_curve(1.0), 1.0);
}

TEST(EngineCoefficients, MakeupByModeAndDirection) {
    struct Case {
        OutputGainMode mode;
        bool downward;
        bool compress;
        bool negative;
        double output_gain_db;
        double expected;
    };
    const double k = slope_from_ratio(0.75, false);
    // With k = 3.984 the threshold term is -30 + 7.53 = -22.47 dB; negated and scaled by 48 / 60
    // it gives 17.98 dB.
    const double auto_default = -(-30.0 - -30.0 / k) * (48.0 / 60.0);
    // Automatic makeup changes sign between downward compression and upward expansion, and is 0
    // for the two mixed directions. A negative ratio gets 30 x 0.8 = 24 dB, without the 1 / slope
    // term. In the fixed modes the output gain is taken as it is, with its sign flipped for upward
    // processing or by the minus mode.
    const Case cases[] = {
        {OutputGainMode::Auto, true, true, false, 48.0, auto_default},
        {OutputGainMode::Auto, true, true, true, 48.0, 30.0 * 0.8},
        {OutputGainMode::Auto, false, false, false, 48.0, -auto_default},
        {OutputGainMode::Auto, true, false, false, 48.0, 0.0},
        {OutputGainMode::Auto, false, true, false, 48.0, 0.0},
        {OutputGainMode::Plus60Db, true, true, false, 60.0, 60.0},
        {OutputGainMode::Plus60Db, false, true, false, 60.0, -60.0},
        {OutputGainMode::Minus60Db, true, true, false, 30.0, -30.0},
    };
    EXPECT_NEAR(auto_default, 17.98, 0.01);
    for (const Case& c : cases) {
        ModuleModes modes;
        modes.output_gain_mode = c.mode;
        modes.downward = c.downward;
        modes.compress = c.compress;
        modes.ratio_negative = c.negative;
        const double slope = slope_from_ratio(0.75, c.negative);
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " down "
                                        << c.downward << " compress " << c.compress);
        EXPECT_NEAR(module_makeup_db(c.output_gain_db, -30.0, slope, modes), c.expected, 1e-9);
    }
}

TEST(EngineCoefficients, WetGainLaw) {
    struct Case {
        double db;
        double factor;
        double factor_tolerance;
    };
    const Case cases[] = {
        {0.0, 1.0, 1e-9},      {-6.0, 0.7297, 1e-4},  {-22.5, 0.3120, 1e-4},
        {-30.0, 0.1922, 1e-4}, {-40.0, 0.0626, 1e-4}, {-45.0, 0.005623, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        EXPECT_NEAR(wet_gain_factor(c.db), c.factor, c.factor_tolerance);
    }
    EXPECT_NEAR(20.0 * std::log10(wet_gain_factor(-45.0)), -45.0, 1e-2);
    // Only the ends of the law are plain decibels: a setting of -40 gives a factor of 0.0626,
    // which is -24.06 dB.
    EXPECT_NEAR(20.0 * std::log10(wet_gain_factor(-40.0)), -24.06, 1e-2);
    // Out-of-range values clamp to the ends of the law.
    EXPECT_EQ(wet_gain_factor(10.0), wet_gain_factor(0.0));
    EXPECT_EQ(wet_gain_factor(-100.0), wet_gain_factor(-45.0));
}

// The same mix of 0.5 gives weights of 0.5 for the sidechain function but 1.0 for multiband. At -1
// the multiband wet part vanishes and the difference stays at -1, not -2.
TEST(EngineCoefficients, DiffMixWeights) {
    const DiffMixWeights sc = diff_mix_weights(0.5, FilterFunction::Sidechain);
    EXPECT_EQ(sc.wet, 0.5);
    EXPECT_EQ(sc.difference, 0.5);
    const DiffMixWeights mb = diff_mix_weights(0.5, FilterFunction::Multiband);
    EXPECT_EQ(mb.wet, 1.0);
    EXPECT_EQ(mb.difference, 1.0);
    const DiffMixWeights inv = diff_mix_weights(-1.0, FilterFunction::Multiband);
    EXPECT_EQ(inv.wet, 0.0);
    EXPECT_EQ(inv.difference, -1.0);
    const DiffMixWeights eq = diff_mix_weights(0.2, FilterFunction::DynEq);
    EXPECT_EQ(eq.wet, 1.0);
    EXPECT_NEAR(eq.difference, 0.4, 1e-15);
}

TEST(EngineCoefficients, ComputeFillsTheRecord) {
    ModuleSmoothedValues v;
    v.input_gain_db = 6.0;
    v.rms_time_ms = 0.0;
    v.auto_knee_smooth_s = 0.0;
    v.attack_ms = 200.0;
    v.release_ms = 50.0;
    v.soft_knee_db = 48.0;
    ModuleModes modes;
    modes.attack_mode = EnvelopeTimeMode::X10;
    modes.release_mode = EnvelopeTimeMode::Bypass;
    const ModuleCoefficients c = ModuleCoefficients::compute(v, 1000.0, 0.25, 48000.0, modes);
    EXPECT_NEAR(c.input_gain, std::pow(10.0, 6.0 / 20.0), 1e-12);
    EXPECT_NEAR(c.filter_coefficient, std::exp(-2.0 * M_PI * 1000.0 / 48000.0), 1e-15);
    // A zero time gives no smoothing rather than a division by zero.
    EXPECT_EQ(c.rms_coefficient, 0.0);
    EXPECT_EQ(c.auto_knee_coefficient, 0.0);
    // The X10 mode multiplies the 200 ms attack by ten, while Bypass turns the 50 ms release into
    // 0.
    EXPECT_EQ(c.attack_ms, 2000.0);
    EXPECT_EQ(c.release_ms, 0.0);
    // The knee is stored as a fraction of 60 dB: 48 / 60 = 0.8.
    EXPECT_EQ(c.knee_fraction, 0.8);
    EXPECT_EQ(c.warm_amount, 0.25);
    EXPECT_NEAR(c.warm_gain, std::pow(10.0, 6.0 / 20.0), 1e-12);
    EXPECT_NEAR(c.wet_gain_db, 0.0, 1e-8);
    // Threshold, ratio and output gain are not set above, so this value rests on the defaults of
    // the two records; changing those defaults changes the expected makeup.
    EXPECT_NEAR(c.makeup_db, 17.98, 0.01);
}

// The expected points fit three pieces: identity up to 1.15, then x - (x - 1.15)^2 / 0.9 up to
// 1.45, then a line of slope 1/3. So 1.3 gives 1.3 - 0.025 = 1.275, and 2.5 gives 1.35 + 1.05 / 3
// = 1.7.
TEST(EngineShaping, SoftClipJoinsSmoothly) {
    EXPECT_EQ(soft_clip(1.0), 1.0);
    EXPECT_EQ(soft_clip(-0.5), -0.5);
    EXPECT_NEAR(soft_clip(1.3), 1.275, 1e-12);
    EXPECT_NEAR(soft_clip(1.45), 1.35, 1e-12);
    // The largest double below 1.45 must give the same value as 1.45 itself, which shows that the
    // curve has no jump there.
    EXPECT_NEAR(soft_clip(std::nextafter(1.45, 0.0)), 1.35, 1e-12);
    EXPECT_NEAR(soft_clip(2.5), 1.7, 1e-12);
    EXPECT_NEAR(soft_clip(-2.5), -1.7, 1e-12);
    EXPECT_TRUE(std::isnan(soft_clip(std::nan(""))));
    // Slope 1 entering the knee, 1/3 leaving it.
    const double h = 1e-7;
    // The difference is taken upwards only, so it measures the knee's own slope at its start and
    // not the identity below it.
    EXPECT_NEAR((soft_clip(1.15 + h) - soft_clip(1.15)) / h, 1.0, 1e-5);
    EXPECT_NEAR((soft_clip(1.45 + h) - soft_clip(1.45 - h)) / (2 * h), 1.0 / 3.0, 1e-5);
}

TEST(EngineShaping, SaturateWarmAndDcTrack) {
    EXPECT_EQ(saturate(1.0), 1.0);
    // Above 1 the excess goes through tanh: 2.0 gives 1 + tanh(1), and -3.0 gives -(1 + tanh(2)).
    EXPECT_NEAR(saturate(2.0), 1.7615941559557649, 1e-15);
    EXPECT_NEAR(saturate(-3.0), -1.9640275800758169, 1e-15);
    EXPECT_TRUE(std::isnan(saturate(std::nan(""))));
    EXPECT_EQ(warm_shape(0.7, 0.0, 2.0), 0.7);
    EXPECT_NEAR(warm_shape(0.5, 1.0, 2.0), std::tanh(1.0), 1e-15);
    // The amount blends dry and shaped signal: half of 0.5 is 0.25, plus half of tanh(0.5 x 2).
    EXPECT_NEAR(warm_shape(0.5, 0.5, 2.0), 0.25 + 0.5 * std::tanh(1.0), 1e-15);
    // A DC tracker removes a constant and passes a step at first.
    double state = 0.0;
    const double d = std::exp(-10.002831009029903 / 44100.0);
    // From a zero state the first output is already d, about 0.99977, and not the full step of 1.
    EXPECT_NEAR(dc_track(state, 1.0, d), d, 1e-15);
    double y = 0.0;
    // The loop goes on from the state left by the call above. Five seconds leave about exp(-50) of
    // the step, far below the tolerance.
    for (int i = 0; i < 44100 * 5; ++i) {
        y = dc_track(state, 1.0, d);
    }
    EXPECT_NEAR(y, 0.0, 1e-12);
}

} // namespace
} // namespace torvellin
