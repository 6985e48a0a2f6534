// Smoother styles: coefficients, the Linear landing (exact, no overshoot, mid-ramp retarget),
// the Exponential and Logarithmic laws, and the non-finite guards.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "veska/params/smoother.hpp"

namespace veska {
namespace {

// A Smoother moves its current value towards the target passed to next(), by a rule that depends
// on its style and a coefficient derived from smoothing time and sample rate. The Linear style
// also remembers its step and last target, and works out a new step only when the target differs
// from the remembered one. NaN stands for no target: since it equals nothing, the next call has to
// compute a step. Both reset() and set_sample_rate() put the smoother back in that state.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// At 1000 Hz a time of k ms is exactly k samples, which keeps the expected values readable.
constexpr double RATE_1K = 1000.0;

// The constructor assumes 44100 Hz, so the rate is set before any next() call and the first step
// already uses it.
Smoother at_rate(SmoothingStyle style, double initial, double rate) {
    Smoother s(style, initial);
    s.set_sample_rate(rate);
    return s;
}

TEST(Smoother, Coefficients) {
    struct Case {
        const char* label;
        SmoothingStyle style;
        double rate;
        double coefficient;
    };
    // Linear uses 1 / samples, capped at 1 when the time is one sample or less. Exponential and
    // Logarithmic use 1 - exp(-1 / samples), so half a sample gives 1 - exp(-2) and not a full
    // jump. Five milliseconds at 44100 Hz are 220.5 samples, and the fraction is kept. Times that
    // are zero, negative or NaN give 1.
    const Case cases[] = {
        {"none", SmoothingStyle::none(), 48000.0, 1.0},
        {"none ignores its time", {SmoothingStyle::Kind::None, 50.0}, 48000.0, 1.0},
        {"linear 10 samples", SmoothingStyle::linear(10.0), RATE_1K, 0.1},
        {"linear exactly one sample", SmoothingStyle::linear(1.0), RATE_1K, 1.0},
        {"linear below one sample", SmoothingStyle::linear(0.5), RATE_1K, 1.0},
        {"linear zero time", SmoothingStyle::linear(0.0), RATE_1K, 1.0},
        {"exponential 5 ms", SmoothingStyle::exponential(5.0), 44100.0,
         1.0 - std::exp(-1.0 / 220.5)},
        {"exponential half a sample", SmoothingStyle::exponential(0.5), RATE_1K,
         1.0 - std::exp(-2.0)},
        {"exponential zero time", SmoothingStyle::exponential(0.0), RATE_1K, 1.0},
        {"exponential negative time", SmoothingStyle::exponential(-3.0), RATE_1K, 1.0},
        {"exponential NaN time", SmoothingStyle::exponential(NaN), RATE_1K, 1.0},
        {"logarithmic 10 samples", SmoothingStyle::logarithmic(10.0), RATE_1K,
         1.0 - std::exp(-0.1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_DOUBLE_EQ(Smoother::coefficient_for(c.style, c.rate), c.coefficient);
        // The instance must hold the same coefficient that the static function computes.
        EXPECT_DOUBLE_EQ(at_rate(c.style, 0.0, c.rate).coefficient(), c.coefficient);
    }
}

TEST(Smoother, StartsAt44100WithNoTarget) {
    const Smoother s(SmoothingStyle::exponential(5.0), 3.0);
    EXPECT_EQ(s.current(), 3.0);
    EXPECT_EQ(s.sample_rate(), 44100.0);
    EXPECT_EQ(s.step(), 0.0);
    // With no remembered target, the first next() call computes a step whatever target it
    // receives.
    EXPECT_TRUE(std::isnan(s.last_target()));
    EXPECT_DOUBLE_EQ(s.coefficient(), 1.0 - std::exp(-1.0 / 220.5));
    EXPECT_EQ(s.style(), SmoothingStyle::exponential(5.0));
}

TEST(Smoother, NoneJumpsToTarget) {
    Smoother s(SmoothingStyle::none(), 0.0);
    EXPECT_EQ(s.next(0.7), 0.7);
    EXPECT_EQ(s.next(-3.0), -3.0);
}

TEST(Smoother, LinearRampLandsExactlyWithoutOvershoot) {
    struct Case {
        double from;
        double to;
        double samples; // smoothing time at 1000 Hz
    };
    const Case cases[] = {
        {0.0, 1.0, 10.0},     {0.0, 0.3, 7.0},      {-5.0, 3.3, 13.0},  {1e6, -1e6, 100.0},
        {20.0, 20000.0, 3.5}, {0.1, 0.1000001, 50}, {-1.0, -1e-9, 9.0}, {440.0, 439.0, 1000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " in " << c.samples);
        Smoother s = at_rate(SmoothingStyle::linear(c.samples), c.from, RATE_1K);
        const bool rising = c.to > c.from;
        double previous = c.from;
        int calls = 0;
        // Landing is tested with exact equality, and the call limit turns a ramp that never lands
        // into a failure instead of an endless loop. The longest case here needs about 1000 calls.
        while (s.current() != c.to && calls < 10000) {
            const double v = s.next(c.to);
            ++calls;
            // Monotone towards the target and never beyond it.
            if (rising) {
                ASSERT_GE(v, previous);
                ASSERT_LE(v, c.to);
            } else {
                ASSERT_LE(v, previous);
                ASSERT_GE(v, c.to);
            }
            previous = v;
        }
        EXPECT_EQ(s.current(), c.to);
        // About n samples: never later than one sample after the smoothing time.
        EXPECT_LE(calls, static_cast<int>(std::ceil(c.samples)) + 1);
        // Once landed it stays put.
        EXPECT_EQ(s.next(c.to), c.to);
        EXPECT_EQ(s.next(c.to), c.to);
    }
}

TEST(Smoother, LinearStepsAreEvenAlongTheRamp) {
    Smoother s = at_rate(SmoothingStyle::linear(4.0), 0.0, RATE_1K);
    EXPECT_DOUBLE_EQ(s.next(8.0), 2.0);
    EXPECT_DOUBLE_EQ(s.next(8.0), 4.0);
    // The step stays at 8 / 4 = 2 for the whole ramp. Taking a quarter of the remaining distance
    // on each call would give 2 and then 3.5 instead of 4.
    EXPECT_DOUBLE_EQ(s.step(), 2.0);
    EXPECT_EQ(s.last_target(), 8.0);
    EXPECT_DOUBLE_EQ(s.next(8.0), 6.0);
    EXPECT_EQ(s.next(8.0), 8.0);
}

TEST(Smoother, LinearRetargetMidRampStartsFromCurrentValue) {
    Smoother s = at_rate(SmoothingStyle::linear(10.0), 0.0, RATE_1K);
    for (int i = 0; i < 5; ++i) {
        s.next(1.0);
    }
    const double mid = s.current();
    ASSERT_NEAR(mid, 0.5, 1e-12);
    // New step = (0 - mid) / 10, not the original 0.1 reversed and not (0 - start) / 10.
    EXPECT_DOUBLE_EQ(s.next(0.0), mid - mid * 0.1);
    EXPECT_DOUBLE_EQ(s.step(), -mid * 0.1);
    int calls = 1;
    while (s.current() != 0.0 && calls < 100) {
        // From about 0.5 the new step is about -0.05, so ten calls reach 0. The last one must land
        // there and not go below, and the limit of 11 calls leaves one spare for rounding.
        ASSERT_GE(s.next(0.0), 0.0);
        ++calls;
    }
    EXPECT_EQ(s.current(), 0.0);
    EXPECT_LE(calls, 11);
}

TEST(Smoother, ResetAndRerateForgetTheLinearStep) {
    Smoother s = at_rate(SmoothingStyle::linear(10.0), 0.0, RATE_1K);
    s.next(1.0);
    s.next(1.0);
    // After the reset the step is (1 - 0.5) / 10 = 0.05, giving 0.55. Keeping the old step of 0.1
    // would give 0.6.
    s.reset(0.5);
    EXPECT_EQ(s.current(), 0.5);
    EXPECT_TRUE(std::isnan(s.last_target()));
    // Same target as before, but the step is recomputed from the snapped value.
    EXPECT_DOUBLE_EQ(s.next(1.0), 0.55);

    s.set_sample_rate(2000.0); // 20 samples now; current and step stay until the next call
    EXPECT_DOUBLE_EQ(s.current(), 0.55);
    EXPECT_DOUBLE_EQ(s.step(), 0.05);
    EXPECT_TRUE(std::isnan(s.last_target()));
    // The coefficient is now 1 / 20 and the remaining distance 0.45, so the new step is 0.0225.
    // The step left over from before the rate change was 0.05.
    EXPECT_DOUBLE_EQ(s.next(1.0), 0.55 + 0.45 * 0.05);
}

TEST(Smoother, LinearSnapsInsideTolerance) {
    // Far slower than the remaining distance, but within max(|target| * 1e-6, 1e-8).
    Smoother s = at_rate(SmoothingStyle::linear(1e6), 1000.0 - 5e-4, RATE_1K);
    // The tolerance here is 1000 * 1e-6 = 1e-3 and the distance only 5e-4, so one call lands
    // although the step would be about 5e-10.
    EXPECT_EQ(s.next(1000.0), 1000.0);
    // For a target of 0 the relative part vanishes, and the fixed 1e-8 is what covers the distance
    // of 5e-9.
    Smoother near_zero = at_rate(SmoothingStyle::linear(1e6), 5e-9, RATE_1K);
    EXPECT_EQ(near_zero.next(0.0), 0.0);
}

TEST(Smoother, ExponentialFollowsItsLawAndNeverSnaps) {
    Smoother s = at_rate(SmoothingStyle::exponential(10.0), 0.0, RATE_1K);
    const double c = s.coefficient();
    EXPECT_DOUBLE_EQ(s.next(1.0), c);
    // Each call covers the fraction c of what remains, so the second adds c times (1 - c).
    EXPECT_DOUBLE_EQ(s.next(1.0), c + (1.0 - c) * c);
    // After n samples about 63 % of the way (1 - 1/e).
    Smoother t = at_rate(SmoothingStyle::exponential(10.0), 0.0, RATE_1K);
    for (int i = 0; i < 10; ++i) {
        t.next(1.0);
    }
    // The remaining distance shrinks by exp(-0.1) per call, which makes exp(-1) after ten calls.
    EXPECT_NEAR(t.current(), 1.0 - std::exp(-1.0), 1e-12);

    // A distance of 1e-9 is well inside the tolerance at which Linear would snap, yet this style
    // must stay below the target.
    Smoother close = at_rate(SmoothingStyle::exponential(10.0), 1.0 - 1e-9, RATE_1K);
    EXPECT_LT(close.next(1.0), 1.0);
}

TEST(Smoother, LogarithmicMovesGeometrically) {
    Smoother s = at_rate(SmoothingStyle::logarithmic(10.0), 100.0, RATE_1K);
    const double c = s.coefficient();
    // The value is multiplied by (target / current) raised to c. With c about 0.095, the first
    // call goes from 100 to about 124.5.
    EXPECT_NEAR(s.next(1000.0), 100.0 * std::pow(10.0, c), 1e-9);
    // Falling works the same way.
    Smoother down = at_rate(SmoothingStyle::logarithmic(10.0), 1000.0, RATE_1K);
    EXPECT_NEAR(down.next(100.0), 1000.0 * std::pow(0.1, c), 1e-9);
}

TEST(Smoother, LogarithmicJumpsWhenEitherSideIsNotPositive) {
    struct Case {
        double from;
        double to;
    };
    // The geometric law needs a ratio of two positive numbers. When the current value or the
    // target is zero or negative, next() goes straight to the target.
    const Case cases[] = {{100.0, 0.0}, {100.0, -5.0}, {0.0, 5.0}, {-1.0, 5.0}};
    for (const auto& c : cases) {
        Smoother s = at_rate(SmoothingStyle::logarithmic(10.0), c.from, RATE_1K);
        EXPECT_EQ(s.next(c.to), c.to) << c.from << " -> " << c.to;
    }
}

TEST(Smoother, NonFiniteTargetChangesNothing) {
    const SmoothingStyle styles[] = {SmoothingStyle::none(), SmoothingStyle::linear(10.0),
                                     SmoothingStyle::exponential(10.0),
                                     SmoothingStyle::logarithmic(10.0)};
    for (const auto& style : styles) {
        SCOPED_TRACE(static_cast<int>(style.kind));
        Smoother s = at_rate(style, 2.0, RATE_1K);
        for (double target : {NaN, INF, -INF}) {
            // The guard has to cover None as well, which would otherwise take the bad target over
            // directly.
            EXPECT_EQ(s.next(target), 2.0);
            EXPECT_EQ(s.current(), 2.0);
        }
        // A rejected target is not remembered either, so the next finite one starts a fresh step.
        EXPECT_TRUE(std::isnan(s.last_target()));
    }
}

TEST(Smoother, NonFiniteCurrentRestartsAtTarget) {
    // None is left out because it jumps to a finite target in any case.
    const SmoothingStyle styles[] = {SmoothingStyle::linear(10.0),
                                     SmoothingStyle::exponential(10.0),
                                     SmoothingStyle::logarithmic(10.0)};
    for (const auto& style : styles) {
        SCOPED_TRACE(static_cast<int>(style.kind));
        for (double broken : {NaN, INF, -INF}) {
            Smoother s = at_rate(style, 0.0, RATE_1K);
            // The reset accepts a non-finite value as it is, and the recovery happens in the
            // following next() call.
            s.reset(broken);
            EXPECT_EQ(s.next(3.0), 3.0);
            EXPECT_EQ(s.current(), 3.0);
            // The restart records no target, so the next call works out a new step. For Linear
            // that goes from 3 towards 4 by 0.1.
            EXPECT_TRUE(std::isnan(s.last_target()));
            // And it smooths normally from there.
            EXPECT_NE(s.next(4.0), 4.0);
        }
    }
}

TEST(Smoother, CopyIsAnIndependentSnapshot) {
    Smoother live = at_rate(SmoothingStyle::exponential(10.0), 0.0, RATE_1K);
    live.next(1.0);
    Smoother copy = live;
    EXPECT_EQ(copy.current(), live.current());
    EXPECT_EQ(copy.coefficient(), live.coefficient());
    EXPECT_EQ(copy.sample_rate(), RATE_1K);
    const double before = live.current();
    // Only the copy is advanced, so a shared state would show up as a change in the live smoother.
    copy.next(1.0);
    EXPECT_EQ(live.current(), before);
    EXPECT_GT(copy.current(), before);

    // The target of the assignment starts with another style and value, which shows that both are
    // replaced.
    Smoother other(SmoothingStyle::none(), 9.0);
    other = live;
    EXPECT_EQ(other.style(), SmoothingStyle::exponential(10.0));
    EXPECT_EQ(other.current(), before);
}

} // namespace
} // namespace veska
