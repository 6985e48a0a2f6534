// The gain computer and gain smoothing measured from the outside: static curves from DC levels in
// every direction and knee, automatic makeup, attack and release time constants, and the
// lookahead's lead on the gain change.
#include <cmath>

#include <gtest/gtest.h>

#include "engine_harness.hpp"
#include "torvellin/engine/level_meter.hpp"
#include "torvellin/engine/module_coefficients.hpp"

namespace torvellin::testing {
namespace {

struct Direction {
    const char* name;
    std::uint32_t upward_downward; // 0 "Upward", 1 "Downward"
    std::uint32_t expand_compress; // 0 "Expand", 1 "Compress"
};

constexpr Direction DIRECTIONS[] = {
    {"downward compression", 1, 1},
    {"downward expansion", 1, 0},
    {"upward compression", 0, 1},
    {"upward expansion", 0, 0},
};

// The gain in dB that the module applies at a steady level, from the gain computer's formulas.
double expected_gain_db(double level_db, double threshold_db, double slope, double knee_db,
                        const Direction& d) {
    const bool downward = d.upward_downward == 1;
    const bool compress = d.expand_compress == 1;
    const double o = (compress != downward) ? threshold_db - level_db : level_db - threshold_db;
    double y = std::fmax(o - knee_db / 2.0, 0.0);
    if (knee_db > 0.0) {
        const double inside = std::fmax(knee_db + std::fmin(o - knee_db / 2.0, 0.0), 0.0);
        y += inside * inside / (2.0 * knee_db);
    }
    const double reduction = y - y / slope;
    return downward ? -reduction : reduction;
}

// A harness whose modules react at once (both envelope stages bypassed) and add no makeup, so
// the output over the input of a DC level is the static curve.
void set_static(TorvellinParams& p, const Direction& d, std::uint32_t knee_mode) {
    set_unity(p);
    set_both(p.threshold_l, p.threshold_r, -30.0);
    set_both(p.ratio_l, p.ratio_r, 0.75);
    set_both(p.knee_mode_l, p.knee_mode_r, knee_mode);
    set_both(p.soft_knee_l, p.soft_knee_r, 24.0);
    set_both(p.attack_mode_l, p.attack_mode_r, 2);
    set_both(p.release_mode_l, p.release_mode_r, 2);
    set_both(p.upward_downward_l, p.upward_downward_r, d.upward_downward);
    set_both(p.expand_compress_l, p.expand_compress_r, d.expand_compress);
}

TEST(EngineStaticCurve, EveryDirectionAndKnee) {
    const double slope = slope_from_ratio(0.75, false);
    for (const Direction& d : DIRECTIONS) {
        for (std::uint32_t knee_mode : {0u, 1u}) {
            const double knee_db = knee_mode == 1 ? -2.0 * -30.0 * (24.0 / 60.0) : 0.0;
            for (double level = -60.0; level <= -3.0; level += 3.0) {
                Harness h;
                set_static(h.params(), d, knee_mode);
                h.activate();
                // Keep the output inside the saturation-free range: upward gains can be large.
                const double x = std::pow(10.0, level / 20.0);
                const double expected = expected_gain_db(level, -30.0, slope, knee_db, d);
                if (x * std::pow(10.0, expected / 20.0) > 0.99) {
                    continue;
                }
                const Channels out = h.run({Signal(256, x), Signal(256, -x)}, 2, 64);
                SCOPED_TRACE(::testing::Message()
                             << d.name << " knee " << knee_mode << " level " << level);
                EXPECT_NEAR(gain_db(out[0].back(), x), expected, 1e-4);
                EXPECT_NEAR(gain_db(out[1].back(), -x), expected, 1e-4);
            }
        }
    }
}

TEST(EngineStaticCurve, SoftKneeAtThresholdAndTheDocumentedPoint) {
    // Threshold -30, Soft Knee 48: a 48 dB knee; at the threshold the overshoot inside the knee
    // is 24^2 / 96 = 6 dB, so the reduction is 6 - 6 / K.
    Harness h;
    set_static(h.params(), DIRECTIONS[0], 1);
    set_both(h.params().soft_knee_l, h.params().soft_knee_r, 48.0);
    h.activate();
    const double x = std::pow(10.0, -30.0 / 20.0);
    const Channels out = h.run({Signal(256, x), Signal(256, x)}, 2, 64);
    const double k = slope_from_ratio(0.75, false);
    EXPECT_NEAR(gain_db(out[0].back(), x), -(6.0 - 6.0 / k), 1e-4);
    EXPECT_NEAR(h.meter(0x42), 48.0f, 1e-4f);

    // Hard knee, -10 dB: 20 dB overshoot, 14.98 dB reduction.
    Harness hard;
    set_static(hard.params(), DIRECTIONS[0], 0);
    hard.activate();
    const double y = std::pow(10.0, -10.0 / 20.0);
    const Channels o2 = hard.run({Signal(256, y), Signal(256, y)}, 2, 64);
    EXPECT_NEAR(gain_db(o2[0].back(), y), -(20.0 - 20.0 / k), 1e-4);
    EXPECT_NEAR(hard.meter(0x44), -(20.0 - 20.0 / k), 1e-3);
    EXPECT_NEAR(hard.meter(0x3C), -10.0, 1e-4);
}

TEST(EngineStaticCurve, NegativeRatioReducesMoreThanTheOvershoot) {
    Harness h;
    set_static(h.params(), DIRECTIONS[0], 0);
    set_both(h.params().ratio_l, h.params().ratio_r, 0.5);
    h.params().ratio_polarity_l.set_index(1);
    h.params().ratio_polarity_r.set_index(1);
    h.activate();
    const double x = std::pow(10.0, -20.0 / 20.0);
    const Channels out = h.run({Signal(256, x), Signal(256, x)}, 2, 64);
    // K = -2: a 10 dB overshoot is reduced by 10 (1 + 1/2) = 15 dB.
    EXPECT_NEAR(gain_db(out[0].back(), x), -15.0, 1e-4);
}

TEST(EngineMakeup, AutomaticMakeupBelowThreshold) {
    // Defaults: Threshold -30, Ratio 0.75, Output Gain 48 "Auto", downward compression:
    // makeup (30 - 30 / K) x 0.8. Below the threshold that is the whole gain.
    Harness h;
    set_static(h.params(), DIRECTIONS[0], 0);
    set_both(h.params().output_gain_mode_l, h.params().output_gain_mode_r, 1);
    set_both(h.params().output_gain_l, h.params().output_gain_r, 48.0);
    h.activate();
    const double x = 0.01; // -40 dB
    const Channels out = h.run({Signal(256, x), Signal(256, x)}, 2, 64);
    const double k = slope_from_ratio(0.75, false);
    const double makeup = (30.0 - 30.0 / k) * 0.8;
    EXPECT_NEAR(gain_db(out[0].back(), x), makeup, 1e-4);
    EXPECT_NEAR(h.meter(0x4E), makeup, 1e-4);
    EXPECT_NEAR(h.meter(0x4F), makeup, 1e-4);
    EXPECT_NEAR(h.meter(0x50), makeup, 1e-4);
}

TEST(EngineMakeup, UpwardExpansionMakeupIsNegated) {
    Harness h;
    set_static(h.params(), DIRECTIONS[3], 0);
    set_both(h.params().output_gain_mode_l, h.params().output_gain_mode_r, 1);
    set_both(h.params().output_gain_l, h.params().output_gain_r, 30.0);
    h.activate();
    const double x = 0.01; // below threshold: no expansion, only the makeup
    const Channels out = h.run({Signal(256, x), Signal(256, x)}, 2, 64);
    const double k = slope_from_ratio(0.75, false);
    EXPECT_NEAR(gain_db(out[0].back(), x), (-30.0 - -30.0 / k) * 0.5, 1e-4);
}

// Samples from the step until the gain change has covered 1 - 1/e of its way.
std::size_t samples_to_time_constant(const Signal& out, std::size_t from, double x, double start_db,
                                     double end_db) {
    const double mark = start_db + (end_db - start_db) * (1.0 - std::exp(-1.0));
    for (std::size_t i = from; i < out.size(); ++i) {
        const double g = gain_db(out[i], x);
        if ((end_db < start_db && g <= mark) || (end_db > start_db && g >= mark)) {
            return i - from;
        }
    }
    return out.size();
}

TEST(EngineEnvelope, AttackAndReleaseTimeConstants) {
    struct Case {
        double attack_ms;
        double release_ms;
        double rate;
    };
    for (const Case c : {Case{20.0, 200.0, 44100.0}, Case{5.0, 50.0, 48000.0}}) {
        Harness h(c.rate);
        set_static(h.params(), DIRECTIONS[0], 0);
        set_both(h.params().attack_mode_l, h.params().attack_mode_r, 1);
        set_both(h.params().release_mode_l, h.params().release_mode_r, 1);
        set_both(h.params().attack_l, h.params().attack_r, c.attack_ms);
        set_both(h.params().release_l, h.params().release_r, c.release_ms);
        h.activate();
        const std::size_t loud_start = 1000;
        const std::size_t quiet_start = loud_start + static_cast<std::size_t>(c.rate);
        const std::size_t n = quiet_start + static_cast<std::size_t>(c.rate);
        const double quiet = 0.01; // -40 dB: below the threshold
        const double loud = 0.1;   // -20 dB: 10 dB over
        Signal x(n, quiet);
        for (std::size_t i = loud_start; i < quiet_start; ++i) {
            x[i] = loud;
        }
        const Channels out = h.run({x, x}, 2, 256);
        const double k = slope_from_ratio(0.75, false);
        const double full = -(10.0 - 10.0 / k);
        const double attack =
            static_cast<double>(samples_to_time_constant(out[0], loud_start, loud, 0.0, full));
        const double release =
            static_cast<double>(samples_to_time_constant(out[0], quiet_start, quiet, full, 0.0));
        SCOPED_TRACE(c.rate);
        EXPECT_NEAR(attack, c.attack_ms * 0.001 * c.rate, 0.01 * c.attack_ms * 0.001 * c.rate);
        EXPECT_NEAR(release, c.release_ms * 0.001 * c.rate, 0.01 * c.release_ms * 0.001 * c.rate);
    }
}

TEST(EngineEnvelope, AttackModeTimesTen) {
    Harness h;
    set_static(h.params(), DIRECTIONS[0], 0);
    set_both(h.params().attack_mode_l, h.params().attack_mode_r, 0);
    set_both(h.params().attack_l, h.params().attack_r, 2.0);
    h.activate();
    Signal x(5000, 0.1);
    const Channels out = h.run({x, x}, 2, 256);
    const double k = slope_from_ratio(0.75, false);
    const double tc =
        static_cast<double>(samples_to_time_constant(out[0], 0, 0.1, 0.0, -(10.0 - 10.0 / k)));
    EXPECT_NEAR(tc, 0.020 * 44100.0, 0.01 * 0.020 * 44100.0);
    EXPECT_NEAR(h.meter(0x46), 20.0, 1e-3);
}

TEST(EngineLookahead, GainChangeLeadsTheAudio) {
    Harness h;
    set_static(h.params(), DIRECTIONS[0], 0);
    h.params().lookahead.set_index(4); // 5 ms
    h.activate();
    const std::size_t latency = h.engine().latency();
    ASSERT_EQ(latency, 221u);
    const std::size_t step = 2000;
    Signal x(4000, 0.01);
    for (std::size_t i = step; i < x.size(); ++i) {
        x[i] = 0.1;
    }
    const Channels out = h.run({x, x}, 2, 128);
    const double k = slope_from_ratio(0.75, false);
    const double full = -(10.0 - 10.0 / k);
    // Before the step nothing changes; from the step on the delayed quiet audio is already
    // turned down, before the loud audio reaches the output.
    EXPECT_NEAR(gain_db(out[0][step - 1], 0.01), 0.0, 1e-6);
    // (The detector's 20 kHz low-pass takes a few samples to settle on the new level.)
    EXPECT_NEAR(gain_db(out[0][step + 8], 0.01), full, 1e-4);
    EXPECT_NEAR(gain_db(out[0][step + latency - 1], 0.01), full, 1e-4);
    EXPECT_NEAR(gain_db(out[0][step + latency], 0.1), full, 1e-4);
}

} // namespace
} // namespace torvellin::testing

namespace torvellin::testing {
namespace {

// |H| of the module filter's first section, a one-pole low-pass with pole exp(-2 pi fc / fs),
// at frequency f.
double low_pass_gain(double fc, double f, double fs) {
    const double c = std::exp(-2.0 * std::numbers::pi * fc / fs);
    const double w = 2.0 * std::numbers::pi * f / fs;
    return (1.0 - c) / std::sqrt(1.0 - 2.0 * c * std::cos(w) + c * c);
}

TEST(EngineFilterFrequency, PitchTrackingFollowsTheNoteAndTheTuning) {
    struct Case {
        const char* name;
        bool track;
        std::uint32_t note;
        double note_offset;
        double tuning;
        double freq_param;
        double expected_fc;
    };
    const Case cases[] = {
        {"A4 at 440", true, 57, 0.0, 440.0, 20.0, 440.0},
        {"A4 plus an octave", true, 57, 12.0, 440.0, 20.0, 880.0},
        {"A4 at 415", true, 57, 0.0, 415.0, 20.0, 415.0},
        {"C0 clamps to 20 Hz", true, 0, 0.0, 440.0, 20.0, 20.0},
        {"free 1 kHz down a fifth", false, 57, -7.0, 440.0, 1000.0, 1000.0 * std::exp2(-7.0 / 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        set_unity(h.params());
        h.params().filter_pitch_track.set(c.track);
        set_both(h.params().filter_note_l, h.params().filter_note_r, c.note);
        set_both(h.params().filter_freq_l, h.params().filter_freq_r, c.freq_param);
        h.params().master_tuning.set_value(c.tuning);
        h.activate();
        h.engine().set_note_offset(c.note_offset);
        const double f = 2000.0;
        // Three seconds: the meter's 250 ms mean square has settled to 1e-5.
        const Signal x = sine(3 * 44100, f, 44100.0, 0.5);
        h.run({x, x}, 2, 441);
        // The detector meter's RMS: the sine's RMS through the low-pass.
        const double expected = 0.5 / std::sqrt(2.0) * low_pass_gain(c.expected_fc, f, 44100.0);
        EXPECT_NEAR(h.meter(meter::level_offset(meter::DETECTOR_A, meter::RMS)), expected,
                    expected * 2e-3);
    }
}

} // namespace
} // namespace torvellin::testing
