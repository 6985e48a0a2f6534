// Range kinds: (range, plain) -> normalized -> plain round trips, NaN handling, degenerate bounds,
// and the bounds/step counts that the host and the knob widgets read.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "veska/params/param_info.hpp"

namespace veska {
namespace {

// Tables of ranges and inputs are run through normalize, which maps a plain value into [0, 1], and
// denormalize, which maps a position back. Both clamp out-of-range input and read NaN as 0, and a
// range whose bounds allow no mapping collapses to its minimum. A Reversed range holds a pointer
// to an inner range and mirrors the position, while its bounds and step count are the inner ones.
// The tests share only the constants below, so they can run in any order.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
// The full 64-bit span does not fit in a signed 64-bit integer, which makes these two limits the
// hardest bounds for denormalize and step_count.
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();

// Reversed ranges point at ranges that live as long as the program.
constexpr ParamRange LINEAR_0_10 = ParamRange::linear(0.0, 10.0);
// Namespace scope is what lets this be constexpr: the address of an object with automatic storage
// is not a constant expression.
constexpr ParamRange REVERSED_LINEAR = ParamRange::reversed(LINEAR_0_10);
constexpr ParamRange REVERSED_TWICE = ParamRange::reversed(REVERSED_LINEAR);
constexpr ParamRange LOG_FREQ = ParamRange::logarithmic(20.0, 20000.0);
constexpr ParamRange REVERSED_LOG = ParamRange::reversed(LOG_FREQ);
constexpr ParamRange INTEGER_0_4 = ParamRange::integer(0, 4);
constexpr ParamRange REVERSED_INTEGER = ParamRange::reversed(INTEGER_0_4);

// One row of the round trip. The back value differs from plain wherever the range clamps or
// rounds: plain 25 on linear(-10, 10) normalizes to 1.0 and comes back as 10.
struct RoundTripCase {
    const char* label;
    ParamRange range;
    double plain;
    double normalized; // expected normalize(plain)
    double back;       // expected denormalize(normalized)
};

// Tolerance of a few ulps where exp/log/pow are involved; exact elsewhere.
void expect_close(double expected, double actual) {
    // Exact matches leave early, which also covers equal infinities, whose difference would be
    // NaN.
    if (expected == actual) {
        return;
    }
    // The relative part grows with the expected value, 2e-10 at 20000, and the absolute part keeps
    // some tolerance when 0 is expected. A NaN on one side fails here, because no comparison with
    // it holds.
    EXPECT_NEAR(expected, actual, std::fabs(expected) * 1e-14 + 1e-15);
}

TEST(ParamRange, RoundTripsEveryKind) {
    // Expected positions follow from each kind's law. Descending linear(10, 0) at 2.5 gives (2.5 -
    // 10) / (0 - 10) = 0.75. Skewed raises the proportion to the factor, so 25 of 100 with 0.5
    // gives sqrt(0.25) = 0.5. Centred ranges do this on each side of the centre separately and
    // give each side half the interval: 0.5 on [-1, 1] with factor 2 gives 0.5 + 0.5 * 0.25 =
    // 0.625. Integer 1.4 of 4 keeps its fraction as 0.35 and is rounded only on the way back.
    const RoundTripCase cases[] = {
        {"linear low", ParamRange::linear(-10, 10), -10.0, 0.0, -10.0},
        {"linear mid", ParamRange::linear(-10, 10), 0.0, 0.5, 0.0},
        {"linear 3/4", ParamRange::linear(-10, 10), 5.0, 0.75, 5.0},
        {"linear high", ParamRange::linear(-10, 10), 10.0, 1.0, 10.0},
        {"linear above clamps", ParamRange::linear(-10, 10), 25.0, 1.0, 10.0},
        {"linear below clamps", ParamRange::linear(-10, 10), -25.0, 0.0, -10.0},
        {"linear +inf clamps", ParamRange::linear(-10, 10), INF, 1.0, 10.0},
        {"linear -inf clamps", ParamRange::linear(-10, 10), -INF, 0.0, -10.0},
        {"linear min == max", ParamRange::linear(3, 3), 3.0, 0.0, 3.0},
        {"linear descending", ParamRange::linear(10, 0), 2.5, 0.75, 2.5},
        {"log low", LOG_FREQ, 20.0, 0.0, 20.0},
        {"log geometric mean", LOG_FREQ, std::sqrt(20.0 * 20000.0), 0.5, std::sqrt(20.0 * 20000.0)},
        {"log high", LOG_FREQ, 20000.0, 1.0, 20000.0},
        {"log below min", LOG_FREQ, 1.0, 0.0, 20.0},
        {"log negative", LOG_FREQ, -5.0, 0.0, 20.0},
        {"log above max", LOG_FREQ, 1e9, 1.0, 20000.0},
        {"log min 0 is degenerate", ParamRange::logarithmic(0, 100), 50.0, 0.0, 0.0},
        {"log negative min", ParamRange::logarithmic(-1, 100), 50.0, 0.0, -1.0},
        {"log min == max", ParamRange::logarithmic(5, 5), 5.0, 0.0, 5.0},
        {"skewed quarter", ParamRange::skewed(0, 100, 0.5), 25.0, 0.5, 25.0},
        {"skewed ends", ParamRange::skewed(0, 100, 0.5), 100.0, 1.0, 100.0},
        {"skewed square", ParamRange::skewed(0, 100, 2.0), 50.0, 0.25, 50.0},
        {"skewed min == max", ParamRange::skewed(7, 7, 2.0), 7.0, 0.0, 7.0},
        {"centred: centre", ParamRange::skewed_centered(-1, 1, 2.0, 0.0), 0.0, 0.5, 0.0},
        {"centred: above", ParamRange::skewed_centered(-1, 1, 2.0, 0.0), 0.5, 0.625, 0.5},
        {"centred: below", ParamRange::skewed_centered(-1, 1, 2.0, 0.0), -0.5, 0.375, -0.5},
        {"centred: top", ParamRange::skewed_centered(-1, 1, 2.0, 0.0), 1.0, 1.0, 1.0},
        {"centred: bottom", ParamRange::skewed_centered(-1, 1, 2.0, 0.0), -1.0, 0.0, -1.0},
        {"centred: off-centre centre", ParamRange::skewed_centered(0, 100, 2.0, 25.0), 25.0, 0.5,
         25.0},
        {"centred: centre at min is linear", ParamRange::skewed_centered(0, 10, 2.0, 0.0), 2.5,
         0.25, 2.5},
        {"centred: centre at max is linear", ParamRange::skewed_centered(0, 10, 2.0, 10.0), 2.5,
         0.25, 2.5},
        {"centred: centre beyond max clamps", ParamRange::skewed_centered(0, 10, 2.0, 50.0), 2.5,
         0.25, 2.5},
        {"centred: min == max", ParamRange::skewed_centered(4, 4, 2.0, 4.0), 4.0, 0.0, 4.0},
        {"integer step", ParamRange::integer(0, 4), 1.0, 0.25, 1.0},
        {"integer top", ParamRange::integer(-2, 2), 2.0, 1.0, 2.0},
        {"integer fraction rounds back", ParamRange::integer(0, 4), 1.4, 0.35, 1.0},
        {"integer min == max", ParamRange::integer(3, 3), 3.0, 0.0, 3.0},
        {"enum middle", ParamRange::enumeration(5), 2.0, 0.5, 2.0},
        {"enum last", ParamRange::enumeration(5), 4.0, 1.0, 4.0},
        {"enum beyond last", ParamRange::enumeration(5), 9.0, 1.0, 4.0},
        {"enum of one", ParamRange::enumeration(1), 0.0, 0.0, 0.0},
        {"enum of zero", ParamRange::enumeration(0), 3.0, 0.0, 0.0},
        {"reversed linear", REVERSED_LINEAR, 2.5, 0.75, 2.5},
        {"reversed linear top", REVERSED_LINEAR, 10.0, 0.0, 10.0},
        {"reversed twice", REVERSED_TWICE, 2.5, 0.25, 2.5},
        {"reversed log", REVERSED_LOG, 20000.0, 0.0, 20000.0},
        {"reversed integer", REVERSED_INTEGER, 1.0, 0.75, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const double n = c.range.normalize(c.plain);
        expect_close(c.normalized, n);
        // Denormalize receives the computed position, not the tabulated one, so an error in
        // normalize also shows up here.
        expect_close(c.back, c.range.denormalize(n));
    }
}

TEST(ParamRange, NormalizeOfNaNIsZeroForEveryKind) {
    // A Reversed range must not turn the NaN answer into 1.0.
    const ParamRange ranges[] = {
        ParamRange::linear(-1, 1),
        LOG_FREQ,
        ParamRange::skewed(0, 1, 0.3),
        ParamRange::skewed_centered(-1, 1, 0.5, 0),
        ParamRange::integer(0, 10),
        ParamRange::enumeration(4),
        REVERSED_LINEAR,
        REVERSED_TWICE,
        REVERSED_LOG,
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(static_cast<int>(r.tag));
        EXPECT_EQ(r.normalize(NaN), 0.0);
        // Negating a NaN changes only its sign bit, which must not affect the answer.
        EXPECT_EQ(r.normalize(-NaN), 0.0);
    }
}

TEST(ParamRange, DenormalizeClampsItsArgumentAndReadsNaNAsZero) {
    struct Case {
        const char* label;
        ParamRange range;
        double normalized;
        double plain;
    };
    // Rounding happens on the plain value, after scaling. For integer(-3, 0) position 0.5 is -3 +
    // 1.5 = -1.5, which goes to -2, whereas rounding halves upward would give -1. For
    // enumeration(4) the scale is 3, so 0.5 gives 1.5 and index 2, while 0.49 gives 1.47 and index
    // 1. Logarithmic ranges with a bound that is not positive answer their minimum at any
    // position.
    const Case cases[] = {
        {"linear NaN", ParamRange::linear(-10, 10), NaN, -10.0},
        {"linear above 1", ParamRange::linear(-10, 10), 1.5, 10.0},
        {"linear below 0", ParamRange::linear(-10, 10), -0.5, -10.0},
        {"linear +inf", ParamRange::linear(-10, 10), INF, 10.0},
        {"log NaN", LOG_FREQ, NaN, 20.0},
        {"log min 0 at 1", ParamRange::logarithmic(0, 100), 1.0, 0.0},
        {"log negative max", ParamRange::logarithmic(1, -100), 0.5, 1.0},
        // NaN becomes 0 before the reversal, so a reversed range answers its top.
        {"reversed NaN", REVERSED_LINEAR, NaN, 10.0},
        {"reversed above 1", REVERSED_LINEAR, 7.0, 0.0},
        {"integer half rounds away from zero", ParamRange::integer(0, 3), 0.5, 2.0},
        {"integer negative half rounds away from zero", ParamRange::integer(-3, 0), 0.5, -2.0},
        {"integer huge span", ParamRange::integer(I64_MIN, I64_MAX), 1.0,
         static_cast<double>(I64_MAX)},
        {"enum of one", ParamRange::enumeration(1), 0.7, 0.0},
        {"enum rounds", ParamRange::enumeration(4), 0.5, 2.0},
        {"enum rounds down", ParamRange::enumeration(4), 0.49, 1.0},
        {"skewed NaN", ParamRange::skewed(0, 100, 2), NaN, 0.0},
        {"centred at 0.5 is centre", ParamRange::skewed_centered(0, 100, 3.0, 25.0), 0.5, 25.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expect_close(c.plain, c.range.denormalize(c.normalized));
    }
}

TEST(ParamRange, LogarithmicWithMinZeroIsDegenerateEverywhere) {
    // A logarithmic law needs the ratio max / min, which does not exist for a minimum of 0. The
    // range therefore answers 0 in both directions, even for an infinite plain value.
    const ParamRange r = ParamRange::logarithmic(0.0, 100.0);
    for (double plain : {0.0, 1e-300, 1.0, 50.0, 100.0, 1e9, INF}) {
        EXPECT_EQ(r.normalize(plain), 0.0) << plain;
    }
    for (double t : {0.0, 0.25, 0.5, 1.0}) {
        EXPECT_EQ(r.denormalize(t), 0.0) << t;
    }
}

TEST(ParamRange, NormalizedValuesStayInsideTheUnitInterval) {
    // Extreme factors and plain values must never leak outside [0, 1] or become NaN.
    const ParamRange ranges[] = {
        ParamRange::skewed(0, 1, -2.0),   ParamRange::skewed_centered(0, 1, -1.0, 0.5),
        ParamRange::linear(-INF, INF),    ParamRange::linear(0, NaN),
        ParamRange::logarithmic(NaN, 10), ParamRange::integer(0, 1),
        ParamRange::enumeration(3),       REVERSED_LOG,
    };
    // These inputs break the raw formulas: 0.3 raised to -2 is about 11.1, and an infinite span
    // makes the linear quotient NaN.
    for (const auto& r : ranges) {
        for (double plain : {-INF, -1e300, -1.0, 0.0, 0.3, 1.0, 1e300, INF}) {
            const double n = r.normalize(plain);
            // NaN fails both comparisons, so this single condition rejects it along with values
            // outside the interval.
            EXPECT_TRUE(n >= 0.0 && n <= 1.0)
                << static_cast<int>(r.tag) << " " << plain << " " << n;
        }
    }
}

TEST(ParamRange, ReversedWithoutInnerRangeActsAsUnitRange) {
    // A declaration mistake must not dereference null; it reads as a reversed [0, 1].
    ParamRange broken;
    // Only the tag is set, so inner keeps its default. The mirror still applies to positions, 1 -
    // 0.25 = 0.75, but the bounds stay 0 and 1 in ascending order.
    broken.tag = ParamRange::Tag::Reversed;
    EXPECT_EQ(broken.normalize(0.25), 0.75);
    EXPECT_EQ(broken.denormalize(0.25), 0.75);
    EXPECT_EQ(broken.min_value(), 0.0);
    EXPECT_EQ(broken.max_value(), 1.0);
    EXPECT_EQ(broken.step_count(), 0u);
}

TEST(ParamRange, ReversedCycleTerminates) {
    static ParamRange loop;
    loop.tag = ParamRange::Tag::Reversed;
    // The range is its own inner range, so following the pointers never reaches a plain kind and
    // the walk needs a limit of its own. The assertions ask only for a result inside the unit
    // interval and leave the depth of that limit open.
    loop.inner = &loop;
    const double n = loop.normalize(0.5);
    EXPECT_TRUE(n >= 0.0 && n <= 1.0);
    const double p = loop.denormalize(0.5);
    EXPECT_TRUE(p >= 0.0 && p <= 1.0);
}

TEST(ParamRange, BoundsAndStepCounts) {
    struct Case {
        const char* label;
        ParamRange range;
        double min;
        double max;
        std::uint32_t steps;
    };
    // The shift is done on a 64-bit value because 1 << 40 would overflow a 32-bit int. The highest
    // index, 2^40 - 1, is still exact as a double.
    constexpr ParamRange BIG_ENUM = ParamRange::enumeration(std::uint64_t{1} << 40);
    // Steps are the intervals between values, so integer(-5, 5) has 10 and an enumeration of 149
    // has 148. Continuous, empty and descending ranges report 0. The count is 32 bits wide and
    // saturates: integer(-1, 4294967294) spans exactly 4294967295 and just fits, while larger
    // spans are held at that same number.
    const Case cases[] = {
        {"linear", ParamRange::linear(-10, 10), -10.0, 10.0, 0},
        {"descending linear keeps its bounds", ParamRange::linear(10, -10), 10.0, -10.0, 0},
        {"log", LOG_FREQ, 20.0, 20000.0, 0},
        {"skewed", ParamRange::skewed(1, 2, 3), 1.0, 2.0, 0},
        {"centred", ParamRange::skewed_centered(-5, 5, 2, 1), -5.0, 5.0, 0},
        {"integer", ParamRange::integer(-5, 5), -5.0, 5.0, 10},
        {"integer empty", ParamRange::integer(3, 3), 3.0, 3.0, 0},
        {"integer descending", ParamRange::integer(5, 0), 5.0, 0.0, 0},
        {"integer saturates", ParamRange::integer(I64_MIN, I64_MAX), static_cast<double>(I64_MIN),
         static_cast<double>(I64_MAX), 4294967295u},
        {"integer just fits", ParamRange::integer(-1, 4294967294), -1.0, 4294967294.0, 4294967295u},
        {"enum", ParamRange::enumeration(149), 0.0, 148.0, 148},
        {"enum of one", ParamRange::enumeration(1), 0.0, 0.0, 0},
        {"enum of zero", ParamRange::enumeration(0), 0.0, 0.0, 0},
        {"huge enum saturates", BIG_ENUM, 0.0, static_cast<double>((std::uint64_t{1} << 40) - 1),
         4294967295u},
        {"reversed reports inner bounds", REVERSED_INTEGER, 0.0, 4.0, 4},
        {"reversed twice", REVERSED_TWICE, 0.0, 10.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.range.min_value(), c.min);
        EXPECT_EQ(c.range.max_value(), c.max);
        EXPECT_EQ(c.range.step_count(), c.steps);
    }
}

TEST(ParamRange, IntegerAndEnumDenormalizeToWholeNumbers) {
    const ParamRange ranges[] = {ParamRange::integer(-7, 13), ParamRange::enumeration(11),
                                 REVERSED_INTEGER};
    for (const auto& r : ranges) {
        // Dividing a whole counter reaches 0.0 and 1.0 exactly, which repeatedly adding 0.001
        // would not guarantee.
        for (int i = 0; i <= 1000; ++i) {
            const double plain = r.denormalize(i / 1000.0);
            // ASSERT ends the test at the first bad position, where EXPECT could report up to a
            // thousand.
            ASSERT_EQ(plain, std::trunc(plain)) << i;
            ASSERT_GE(plain, r.min_value());
            ASSERT_LE(plain, r.max_value());
        }
    }
}

TEST(ParamRange, ContinuousRoundTripSweep) {
    // normalize(denormalize(t)) == t across the unit interval for the continuous kinds.
    const ParamRange ranges[] = {
        ParamRange::linear(-60, 12),
        LOG_FREQ,
        ParamRange::skewed(0.1, 5000, 0.3),
        ParamRange::skewed_centered(-100, 100, 0.4, 10),
        REVERSED_LOG,
    };
    for (const auto& r : ranges) {
        for (int i = 0; i <= 200; ++i) {
            const double t = i / 200.0;
            // The tolerance applies to the position, not the plain value. With factor 0.3,
            // denormalize raises t to 1 / 0.3, so small positions land very close to the minimum
            // of 0.1 and lose digits when normalize subtracts it again. Integer and enum ranges
            // are left out because their rounding cannot be undone.
            EXPECT_NEAR(r.normalize(r.denormalize(t)), t, 1e-12)
                << static_cast<int>(r.tag) << " t=" << t;
        }
    }
}

} // namespace
} // namespace veska
