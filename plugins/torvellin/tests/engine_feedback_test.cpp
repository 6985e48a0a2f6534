// The feedback delay: echo spacing in free, host-tempo and pitch modes, the glide towards a new
// delay, a modulated delay beside a fixed one, each modulation source, the effective-delay meters,
// and the external sidechain feed.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "engine_harness.hpp"

namespace torvellin::testing {
namespace {

// Unity settings, but the module's audio is its filter output (a 20 Hz high-pass of the feed
// mix), half of which is the feedback delay: each echo comes back at half the level.
void set_echo(TorvellinParams& p) {
    set_unity(p);
    set_both(p.filter_function_l, p.filter_function_r, 1); // "DynEq": audio = filter output
    set_both(p.filter_response_l, p.filter_response_r, 0);
    set_both(p.filter_freq_l, p.filter_freq_r, 20.0);
    set_both(p.feed_mix_l, p.feed_mix_r, 0.5);
    set_both(p.feedback_delay_mode_l, p.feedback_delay_mode_r, 1);     // "Manual"
    set_both(p.feedback_pitch_shift_l, p.feedback_pitch_shift_r, 0.0); // no glide
}

// The echo settings with a 10 ms delay, compressing above the threshold: the gain smoothing state
// (the "Envelope" source) moves with the input's level.
void set_compressed_echo(TorvellinParams& p, double threshold_db) {
    set_echo(p);
    set_both(p.threshold_l, p.threshold_r, threshold_db);
    set_both(p.ratio_l, p.ratio_r, 0.75);
    set_both(p.feedback_delay_time_l, p.feedback_delay_time_r, 10.0);
}

// Positions of the samples above a threshold that are larger than both neighbours.
std::vector<std::size_t> peaks(const Signal& s, double threshold) {
    std::vector<std::size_t> at;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (std::fabs(s[i]) > threshold && std::fabs(s[i]) > std::fabs(s[i - 1]) &&
            std::fabs(s[i]) >= std::fabs(s[i + 1])) {
            at.push_back(i);
        }
    }
    return at;
}

struct SpacingCase {
    const char* name;
    std::uint32_t sync_mode; // 0 "Free", 1 "Host", 2 "Pitch"
    double time_ms;
    std::uint32_t division;
    std::uint32_t pitch;
    double tempo;
    double expected_ms;
};

TEST(EngineFeedback, EchoSpacingPerSyncMode) {
    const SpacingCase cases[] = {
        {"free 10 ms", 0, 10.0, 15, 48, 120.0, 10.0},
        {"free 2.5 ms", 0, 2.5, 15, 48, 120.0, 2.5},
        {"host 1/64 at 120", 1, 20.0, 5, 48, 120.0, 31.25},
        {"host 1/64 at 60", 1, 20.0, 5, 48, 60.0, 62.5},
        {"host 1/8 at a bad tempo", 1, 20.0, 15, 48, 1000.0, 250.0},
        {"pitch A4", 2, 20.0, 15, 39, 120.0, 1000.0 / 440.0},
        {"pitch C4", 2, 20.0, 15, 48, 120.0, 1000.0 / (440.0 * std::exp2(-9.0 / 12.0))},
    };
    for (const SpacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        set_echo(h.params());
        set_both(h.params().feedback_delay_sync_mode_l, h.params().feedback_delay_sync_mode_r,
                 c.sync_mode);
        set_both(h.params().feedback_delay_time_l, h.params().feedback_delay_time_r, c.time_ms);
        set_both(h.params().feedback_division_l, h.params().feedback_division_r, c.division);
        set_both(h.params().feedback_delay_pitch_l, h.params().feedback_delay_pitch_r, c.pitch);
        h.tempo = c.tempo;
        h.activate();
        const double d = std::round(c.expected_ms * 0.001 * h.rate());
        Signal x(static_cast<std::size_t>(d) * 4 + 500, 0.0);
        x[100] = 0.8;
        const Channels out = h.run({x, x}, 2, 512);
        const std::vector<std::size_t> at = peaks(out[0], 0.02);
        ASSERT_GE(at.size(), 3u);
        // The feedback value written each sample is the previous sample's output: one sample
        // more than the delay itself.
        EXPECT_EQ(at[0], 100u);
        EXPECT_EQ(at[1] - at[0], static_cast<std::size_t>(d) + 1);
        EXPECT_EQ(at[2] - at[1], static_cast<std::size_t>(d) + 1);
        EXPECT_NEAR(out[0][at[1]] / out[0][at[0]], 0.5, 0.01);
        EXPECT_NEAR(h.meter(0x58), c.expected_ms, 1e-4);
        EXPECT_NEAR(h.meter(0x59), c.expected_ms, 1e-4);
    }
}

TEST(EngineFeedback, GlideMovesTheDelayWithItsTimeConstant) {
    Harness h;
    set_echo(h.params());
    set_both(h.params().feedback_delay_time_l, h.params().feedback_delay_time_r, 20.0);
    set_both(h.params().feedback_pitch_shift_l, h.params().feedback_pitch_shift_r, 100.0);
    h.activate();
    const double start = h.engine().feedback_line().delay_a();
    ASSERT_EQ(start, std::round(0.020 * 44100.0));
    // Switch to "Off": the target is 0 and the delay glides down with a 50 ms time constant.
    set_both(h.params().feedback_delay_mode_l, h.params().feedback_delay_mode_r, 0);
    const std::size_t tau = static_cast<std::size_t>(0.05 * 44100.0);
    h.run({Signal(tau, 0.0), Signal(tau, 0.0)}, 2, 147);
    EXPECT_NEAR(h.engine().feedback_line().delay_a() / start, std::exp(-1.0), 1e-3);
    EXPECT_EQ(h.meter(0x58), 0.0f);
    h.run({Signal(44100, 0.0), Signal(44100, 0.0)}, 2, 512);
    EXPECT_EQ(h.engine().feedback_line().delay_a(), 0.0);
}

// One side's delay follows its envelope, the other stays on its fixed time: the modulated delay
// moves in whole samples (no glide) and stays on the time its meter shows, and the fixed one never
// leaves its target, whichever side is which.
TEST(EngineFeedback, ModulatedDelayMovesInWholeSamplesBesideAFixedOne) {
    for (std::size_t modulated : {0u, 1u}) {
        SCOPED_TRACE(modulated == 0 ? "A modulated" : "B modulated");
        Harness h;
        TorvellinParams& p = h.params();
        set_compressed_echo(p, -40.0);
        (modulated == 0 ? p.feedback_delay_mode_l : p.feedback_delay_mode_r).set_index(5);
        (modulated == 0 ? p.feedback_auto_mod_l : p.feedback_auto_mod_r).set_value(50.0);
        h.activate();
        const double fixed = std::round(0.010 * h.rate());
        const Signal x = noise(22050, 0.7, 3);
        const Signal quiet(300, 0.0);
        double moved_from_base = 0.0;
        for (int round = 0; round < 4; ++round) {
            h.run({round % 2 == 0 ? x : quiet, round % 2 == 0 ? x : quiet}, 2, 97);
            const dsp::DelayLine& line = h.engine().feedback_line();
            const double moving = modulated == 0 ? line.delay_a() : line.delay_b();
            const double still = modulated == 0 ? line.delay_b() : line.delay_a();
            EXPECT_EQ(still, fixed);
            EXPECT_EQ(moving, std::floor(moving));
            const double shown_ms = h.meter(0x58 + static_cast<std::uint32_t>(modulated));
            EXPECT_NEAR(moving, shown_ms * 0.001 * h.rate(), 0.5 + 1e-3);
            EXPECT_NEAR(h.meter(0x59 - static_cast<std::uint32_t>(modulated)), 10.0, 1e-4);
            moved_from_base = std::max(moved_from_base, std::fabs(moving - fixed));
        }
        // The envelope of loud noise above the threshold moves the delay by many samples.
        EXPECT_GT(moved_from_base, 20.0);
    }
}

// A side's modulation source by its formula, from the states a step leaves.
double expected_source(std::uint32_t kind, const ModuleState& s) {
    const auto clamp01 = [](double x) { return std::clamp(x, 0.0, 1.0); };
    switch (kind) {
    case 2: // "Crest"
        return clamp01(std::log(std::max(s.peak / std::max(s.mean_square, 0x1p-1022), 1.0)) /
                       std::log(400.0));
    case 3: // "Peak"
        return clamp01((10.0 * std::log10(std::max(s.peak, 1e-12)) + 60.0) / 60.0);
    case 4: // "RMS"
        return clamp01((10.0 * std::log10(std::max(s.mean_square, 1e-12)) + 60.0) / 60.0);
    default: // "Envelope"
        return std::min(std::fabs(s.attack_state) / 24.0, 1.0);
    }
}

// Every modulation source, each beside another one on the other side: a side's delay moves to
// exp(source x depth + ln base) ms, with the source taken from the states of the sample before.
TEST(EngineFeedback, ModulatedDelayFollowsEachSource) {
    struct SourceCase {
        const char* name;
        std::uint32_t kind[2]; // L, R
    };
    const SourceCase cases[] = {
        {"Crest beside Peak", {2, 3}},
        {"RMS beside Crest", {4, 2}},
        {"Peak beside Envelope", {3, 5}},
        {"Envelope beside RMS", {5, 4}},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        TorvellinParams& p = h.params();
        set_compressed_echo(p, -20.0);
        set_both(p.feedback_auto_mod_l, p.feedback_auto_mod_r, 50.0);
        p.feedback_delay_mode_l.set_index(c.kind[0]);
        p.feedback_delay_mode_r.set_index(c.kind[1]);
        h.activate();
        h.run({noise(4410, 0.7, 5), noise(4410, 0.5, 6)}, 2, 97);
        const ModuleState before[2] = {h.engine().module_state(0), h.engine().module_state(1)};
        h.run({Signal(1, 0.0), Signal(1, 0.0)}, 2, 1);
        const dsp::DelayLine& line = h.engine().feedback_line();
        for (std::size_t m = 0; m < 2; ++m) {
            const double source = expected_source(c.kind[m], before[m]);
            EXPECT_GT(source, 0.05) << "side " << m;
            EXPECT_LT(source, 0.95) << "side " << m;
            const double ms = 10.0 * std::exp(source * 0.5 * std::log(10000.0));
            const double shown = h.meter(0x58 + static_cast<std::uint32_t>(m));
            EXPECT_NEAR(shown, ms, ms * 1e-6) << "side " << m;
            const double delay = m == 0 ? line.delay_a() : line.delay_b();
            EXPECT_NEAR(delay, ms * 0.001 * h.rate(), 0.5 + 1e-6) << "side " << m;
        }
    }
}

TEST(EngineFeedback, ExternalFeedFreezesTheLine) {
    Harness h;
    set_echo(h.params());
    h.params().sidechain_feed.set_index(1);
    set_both(h.params().feed_mix_l, h.params().feed_mix_r, 0.0);
    h.activate();
    // With Feed Mix 0 the "DynEq" audio is the sidechain alone (through the 20 Hz high-pass).
    const Signal sc = sine(4000, 1000.0, 44100.0, 0.5);
    const Signal zero(4000, 0.0);
    const std::uint64_t before = h.engine().feedback_line().write_index();
    const Channels out = h.run({zero, zero, sc, sc}, 2, 256);
    EXPECT_EQ(h.engine().feedback_line().write_index(), before);
    EXPECT_NEAR(out[0][3999], sc[3999], 0.015);
    // The delay meters read the base times while the feed is external.
    EXPECT_NEAR(h.meter(0x58), 20.0, 1e-4);
}

} // namespace
} // namespace torvellin::testing
