// The one-pole low-pass and the DC tracker built on it: their gains at DC and at the cutoff, the
// tracker's step response, reset and process against step, and pairs that give each lane the
// bits of one filter.
#include "dsp/one_pole.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "block_testing.hpp"
#include "dsp/dc_tracker.hpp"

namespace {

using namespace dsp_testing;

struct Corner {
    double fc;
    double fs;
};
const Corner CORNERS[] = {{20.0, 44100.0}, {100.0, 48000.0}, {480.0, 48000.0}, {1000.0, 192000.0}};

// The filter's steady gain for a sine of frequency f, in dB (its high-pass complement with hp).
double gain_db(double pole, double f, double fs, bool hp) {
    dsp::OnePole<double> filter;
    filter.set_pole(pole);
    const auto x = sine(static_cast<std::size_t>(60.0 * fs / f), f, fs);
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double low = filter.step(x[i]);
        y[i] = hp ? x[i] - low : low;
    }
    return db(steady_amplitude(y, f, fs));
}

TEST(OnePole, UnityAtDcMinus3DbAtTheCutoffAndFallingAbove) {
    for (const Corner& c : CORNERS) {
        SCOPED_TRACE(::testing::Message() << c.fc << " Hz at " << c.fs);
        const double pole = dsp::OnePole<double>::pole_for(c.fc, c.fs);
        dsp::OnePole<double> filter;
        filter.set_pole(pole);
        double y = 0.0;
        for (int i = 0; i < 200000; ++i) {
            y = filter.step(1.0);
        }
        EXPECT_NEAR(y, 1.0, 1e-12);
        EXPECT_NEAR(gain_db(pole, c.fc, c.fs, false), -3.0103, 0.01);
        double previous = 0.0;
        for (const double f : {c.fc / 8.0, c.fc / 2.0, c.fc, c.fc * 2.0, c.fc * 8.0}) {
            const double g = gain_db(pole, f, c.fs, false);
            EXPECT_LT(g, previous) << f << " Hz";
            previous = g;
        }
        // An octave well above the cutoff costs about 6 dB more.
        EXPECT_NEAR(gain_db(pole, c.fc * 8.0, c.fs, false) - gain_db(pole, c.fc * 4.0, c.fs, false),
                    -6.0, 0.3);
    }
}

TEST(OnePole, ZeroPolePassesTheInput) {
    dsp::OnePole<double> filter;
    filter.set_pole(0.0);
    for (const double x : {0.25, -3.0, 1e300, 0.0}) {
        EXPECT_EQ(filter.step(x), x);
    }
}

TEST(OnePole, ResetEqualsAFreshFilterAndProcessEqualsStep) {
    const auto x = rough_signal(3000, 1);
    const double pole = dsp::OnePole<double>::pole_for(300.0, 48000.0);
    dsp::OnePole<double> fresh;
    fresh.set_pole(pole);
    dsp::OnePole<double> used = fresh;
    for (const double v : x) {
        used.step(v);
    }
    used.reset();
    std::vector<double> stepped(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        stepped[i] = fresh.step(x[i]);
    }
    std::vector<double> processed(x.size());
    used.process(x, processed);
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(bits_of(processed[i]), bits_of(stepped[i])) << i;
    }
}

TEST(DcTracker, RemovesDcWithAFirstOrderHighPass) {
    const double pole = dsp::OnePole<double>::pole_for(1.592, 48000.0);
    dsp::DcTracker<double> tracker;
    tracker.set_pole(pole);
    // A unit step: k at once, then k per sample less.
    double expected = pole;
    for (int i = 0; i < 100; ++i) {
        EXPECT_NEAR(tracker.step(1.0), expected, 1e-12) << i;
        expected *= pole;
    }
    for (int i = 0; i < 2000000; ++i) {
        tracker.step(1.0);
    }
    EXPECT_NEAR(tracker.step(1.0), 0.0, 1e-9);
    for (const Corner& c : {Corner{20.0, 48000.0}, Corner{30.0, 44100.0}}) {
        EXPECT_NEAR(gain_db(dsp::OnePole<double>::pole_for(c.fc, c.fs), c.fc, c.fs, true), -3.0103,
                    0.05);
        EXPECT_NEAR(gain_db(dsp::OnePole<double>::pole_for(c.fc, c.fs), c.fc * 50.0, c.fs, true),
                    0.0, 0.05);
    }
}

// Each lane of a pair filters on its own: two different signals with two different poles give
// the bits of two single filters, special values included.
TEST(OnePolePair, EachLaneGivesTheBitsOfOneFilter) {
    const auto x0 = rough_signal(4000, 2);
    const auto x1 = rough_signal(4000, 3);
    const double poles[2] = {dsp::OnePole<double>::pole_for(120.0, 48000.0),
                             dsp::OnePole<double>::pole_for(9000.0, 44100.0)};
    dsp::OnePole<dsp::Duo> low_pair;
    dsp::DcTracker<dsp::Duo> tracker_pair;
    low_pair.set_pole(pair_of(poles[0], poles[1]));
    tracker_pair.set_pole(pair_of(poles[1], poles[0]));
    LaneRecord<2> record;
    for (std::size_t i = 0; i < x0.size(); ++i) {
        const dsp::Duo x = pair_of(x0[i], x1[i]);
        record.pairs.push_back({low_pair.step(x), tracker_pair.step(x)});
    }
    for (int k = 0; k < 2; ++k) {
        dsp::OnePole<double> single;
        single.set_pole(poles[k]);
        dsp::DcTracker<double> tracker;
        tracker.set_pole(poles[1 - k]);
        for (const double x : k == 0 ? x0 : x1) {
            record.singles[k].push_back({single.step(x), tracker.step(x)});
        }
    }
    record.expect_lanes_match();
}

} // namespace
