// The level detector: a sine's mean square, held peak and crest factor, a held peak that rises at
// once and falls with the averaging time, reset and process against step, and pairs that give
// each lane the bits of one detector.
#include "dsp/level_detector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "block_testing.hpp"

namespace {

using namespace dsp_testing;

constexpr double FS = 48000.0;

dsp::LevelDetector<double> detector(double seconds) {
    dsp::LevelDetector<double> d;
    d.set_coefficient(dsp::time_constant_coefficient(seconds, FS));
    return d;
}

TEST(LevelDetector, SineReadsHalfItsSquareAsMeanAndItsSquareAsPeak) {
    struct Case {
        double amplitude;
        double frequency;
        double seconds;
    };
    for (const Case& c : {Case{1.0, 1000.0, 0.3}, Case{0.1, 220.0, 0.3}, Case{2.0, 3000.0, 0.05}}) {
        SCOPED_TRACE(::testing::Message() << c.amplitude << " at " << c.frequency << " Hz");
        dsp::LevelDetector<double> d = detector(c.seconds);
        dsp::LevelDetector<double>::Reading r{};
        for (const double x :
             sine(static_cast<std::size_t>(3.0 * FS), c.frequency, FS, c.amplitude)) {
            r = d.step(x);
        }
        const double square = c.amplitude * c.amplitude;
        EXPECT_NEAR(r.mean_square, square / 2.0, 0.01 * square);
        EXPECT_NEAR(r.peak, square, 0.02 * square);
        EXPECT_LE(r.peak, square);
        EXPECT_NEAR(r.crest, 2.0, 0.04);
    }
}

TEST(LevelDetector, HeldPeakRisesAtOnceAndFallsWithTheAveragingTime) {
    const double seconds = 0.01;
    dsp::LevelDetector<double> d = detector(seconds);
    const auto r = d.step(0.5);
    EXPECT_EQ(r.power, 0.25);
    EXPECT_EQ(r.peak, 0.25);
    EXPECT_LT(r.mean_square, 0.01);
    EXPECT_EQ(r.crest, 0.25 / r.mean_square);
    // After one averaging time of silence the peak has fallen to 1/e of itself.
    double peak = 0.0;
    for (int i = 0; i < static_cast<int>(seconds * FS); ++i) {
        peak = d.step(0.0).peak;
    }
    EXPECT_NEAR(peak / 0.25, std::exp(-1.0), 1e-3);
    // A steady input reads a crest factor of 1; a coefficient of 0 follows the square at once.
    for (int i = 0; i < 20000; ++i) {
        d.step(-0.3);
    }
    EXPECT_NEAR(d.crest(), 1.0, 1e-9);
    dsp::LevelDetector<double> instant;
    const auto now = instant.step(3.0);
    EXPECT_EQ(now.mean_square, 9.0);
    EXPECT_EQ(now.peak, 9.0);
    EXPECT_EQ(now.crest, 1.0);
    // Silence from the start: the crest factor's floor, not a division by zero.
    EXPECT_EQ(detector(0.1).step(0.0).crest, 1.0);
}

TEST(LevelDetector, ResetEqualsAFreshDetectorAndProcessEqualsStep) {
    const auto x = rough_signal(3000, 4);
    const dsp::LevelDetector<double> fresh = detector(0.02);
    dsp::LevelDetector<double> used = fresh;
    for (const double v : x) {
        used.step(v);
    }
    used.reset();
    dsp::LevelDetector<double> stepped = fresh;
    std::vector<dsp::LevelDetector<double>::Reading> processed(x.size());
    used.process(x, processed);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const auto r = stepped.step(x[i]);
        ASSERT_EQ(bits_of(processed[i].mean_square), bits_of(r.mean_square)) << i;
        ASSERT_EQ(bits_of(processed[i].peak), bits_of(r.peak)) << i;
        ASSERT_EQ(bits_of(processed[i].crest), bits_of(r.crest)) << i;
    }
}

TEST(LevelDetectorPair, EachLaneGivesTheBitsOfOneDetector) {
    const auto x0 = rough_signal(4000, 5);
    const auto x1 = sine(4000, 700.0, FS, 0.8);
    const double k[2] = {dsp::time_constant_coefficient(0.3, FS), 0.0};
    dsp::LevelDetector<dsp::Duo> both;
    both.set_coefficient(pair_of(k[0], k[1]));
    LaneRecord<3> record;
    for (std::size_t i = 0; i < x0.size(); ++i) {
        const auto r = both.step(pair_of(x0[i], x1[i]));
        record.pairs.push_back({r.mean_square, r.peak, r.crest});
    }
    for (int lane = 0; lane < 2; ++lane) {
        dsp::LevelDetector<double> one;
        one.set_coefficient(k[lane]);
        for (const double v : lane == 0 ? x0 : x1) {
            const auto r = one.step(v);
            record.singles[lane].push_back({r.mean_square, r.peak, r.crest});
        }
    }
    record.expect_lanes_match();
}

} // namespace
