// The two-stage gain smoother: a step up comes out with the attack time and a step down with the
// release time, stages without a time or bypassed pass their input, process against step, and
// pairs that give each lane the bits of one smoother.
#include "dsp/gain_smoother.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "block_testing.hpp"
#include "dsp/math.hpp"

namespace {

using namespace dsp_testing;

constexpr double FS = 48000.0;

dsp::GainSmoother<double>::Times times(double attack_ms, double release_ms) {
    return {release_ms, dsp::time_constant_coefficient(release_ms * 0.001, FS), attack_ms,
            dsp::time_constant_coefficient(attack_ms * 0.001, FS),
            attack_ms > 0.0 && release_ms > 0.0};
}

// The smoothed reduction after n samples of a steady reduction r.
double hold(dsp::GainSmoother<double>& s, double r, std::size_t n,
            const dsp::GainSmoother<double>::Times& t) {
    double u = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        u = s.step(r, t);
    }
    return u;
}

TEST(GainSmoother, RisesWithTheAttackTimeAndFallsWithTheRelease) {
    const auto t = times(10.0, 100.0);
    dsp::GainSmoother<double> s;
    // After one attack time a step of 12 dB has come 1 - 1/e of its way; the release stage has
    // let it through at once.
    EXPECT_NEAR(hold(s, 12.0, 480, t), 12.0 * (1.0 - std::exp(-1.0)), 1e-9);
    EXPECT_EQ(s.release, 12.0);
    hold(s, 12.0, 48000, t);
    EXPECT_NEAR(s.attack, 12.0, 1e-9);
    // After one release time back at 0 dB, 1/e of it is left; the attack stage follows at once.
    EXPECT_NEAR(hold(s, 0.0, 4800, t), 12.0 * std::exp(-1.0), 1e-9);
    EXPECT_EQ(s.attack, s.release);
    s.reset();
    EXPECT_EQ(s.attack, 0.0);
    EXPECT_EQ(s.release, 0.0);
}

TEST(GainSmoother, StagesWithoutATimeOrBypassedPassTheirInput) {
    struct Case {
        const char* name;
        double attack_ms;
        double release_ms;
        bool attack_bypass;
        bool release_bypass;
        double up;   // the output after one sample of a step from 0 up to 6 dB
        double down; // the output after one sample at 0 dB from a settled 6 dB
    };
    const double ka = dsp::time_constant_coefficient(0.01, FS);
    const double kr = dsp::time_constant_coefficient(0.1, FS);
    const Case cases[] = {
        {"both stages", 10.0, 100.0, false, false, 6.0 * (1.0 - ka), 6.0 * kr},
        {"no attack time", 0.0, 100.0, false, false, 6.0, 6.0 * kr},
        {"no release time", 10.0, 0.0, false, false, 6.0 * (1.0 - ka), 0.0},
        {"attack bypassed", 10.0, 100.0, true, false, 6.0, 6.0 * kr},
        {"release bypassed", 10.0, 100.0, false, true, 6.0 * (1.0 - ka), 0.0},
        {"both bypassed", 10.0, 100.0, true, true, 6.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = times(c.attack_ms, c.release_ms);
        dsp::GainSmoother<double> s;
        s.set_bypass(c.release_bypass, c.attack_bypass);
        EXPECT_NEAR(s.step(6.0, t), c.up, 1e-12);
        hold(s, 6.0, 100000, t);
        EXPECT_NEAR(s.step(0.0, t), c.down, 1e-12);
        // A bypassed stage's state follows as the stage would, so that lifting the bypass finds it
        // where it would have been.
        dsp::GainSmoother<double> bypassed;
        bypassed.set_bypass(c.release_bypass, c.attack_bypass);
        dsp::GainSmoother<double> plain;
        for (const double r : {6.0, 6.0, 0.0, 3.0, 9.0, 1.0}) {
            bypassed.step(r, t);
            plain.step(r, t);
        }
        EXPECT_EQ(bits_of(bypassed.release), bits_of(plain.release));
        if (!c.release_bypass) {
            EXPECT_EQ(bits_of(bypassed.attack), bits_of(plain.attack));
        }
    }
}

TEST(GainSmoother, ProcessEqualsStep) {
    std::vector<double> reductions;
    for (const double x : rough_signal(2000, 8)) {
        reductions.push_back(std::fabs(x) * 10.0);
    }
    const auto t = times(5.0, 50.0);
    dsp::GainSmoother<double> stepped;
    dsp::GainSmoother<double> processed;
    std::vector<double> out(reductions.size());
    processed.process(reductions, t, out);
    for (std::size_t i = 0; i < reductions.size(); ++i) {
        ASSERT_EQ(bits_of(out[i]), bits_of(stepped.step(reductions[i], t))) << i;
    }
}

// Two lanes with their own times and bypasses, the times changing every sample as the engine's
// automatic times do: every lane the bits of its own smoother, for every pairing of the bypasses.
TEST(GainSmootherPair, EachLaneGivesTheBitsOfOneSmoother) {
    const auto signal = rough_signal(3000, 9);
    const auto other = sine(3000, 50.0, FS, 20.0);
    for (int bypass = 0; bypass < 16; ++bypass) {
        const bool release_bypass[2] = {(bypass & 1) != 0, (bypass & 2) != 0};
        const bool attack_bypass[2] = {(bypass & 4) != 0, (bypass & 8) != 0};
        SCOPED_TRACE(bypass);
        dsp::GainSmoother<dsp::Duo> both;
        both.set_bypass(mask_of(release_bypass[0], release_bypass[1]),
                        mask_of(attack_bypass[0], attack_bypass[1]));
        dsp::GainSmoother<double> one[2];
        for (int lane = 0; lane < 2; ++lane) {
            one[lane].set_bypass(release_bypass[lane], attack_bypass[lane]);
        }
        LaneRecord<1> record;
        for (std::size_t i = 0; i < signal.size(); ++i) {
            const double r[2] = {signal[i] * 20.0, other[i]};
            // Lane 1's times reach 0 now and then.
            const auto t0 = times(1.0 + static_cast<double>(i % 7), 40.0);
            const auto t1 = times(static_cast<double>(i % 5), static_cast<double>(i % 3) * 30.0);
            const dsp::GainSmoother<dsp::Duo>::Times t{
                pair_of(t0.release_ms, t1.release_ms),
                pair_of(t0.release_coefficient, t1.release_coefficient),
                pair_of(t0.attack_ms, t1.attack_ms),
                pair_of(t0.attack_coefficient, t1.attack_coefficient), t0.positive && t1.positive};
            record.pairs.push_back({both.step(pair_of(r[0], r[1]), t)});
            record.singles[0].push_back({one[0].step(r[0], t0)});
            record.singles[1].push_back({one[1].step(r[1], t1)});
        }
        record.expect_lanes_match();
    }
}

} // namespace
