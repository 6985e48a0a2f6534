// The two-lane exp, log, decibel and tanh: their error bounds against long double references over
// dense sweeps, the library's answers outside their ranges, and lanes that do not see each other.
#include "dsp/lane_math.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

#include "dsp/math.hpp"
#include "veska/core/numeric.hpp"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

using PairFn = __m128d (*)(__m128d);

// Lane 0 is the low half of the register and lane 1 the high half. _mm_store_pd needs a 16-byte
// aligned address, hence the alignas.
double lane(__m128d v, int k) {
    alignas(16) double out[2];
    _mm_store_pd(out, v);
    return out[k];
}

// Error of y in units in the last place of the double nearest to the exact value.
double ulps(double y, long double exact) {
    const double nearest = static_cast<double>(exact);
    // Zero has no binary exponent to scale by, so an exact answer that rounds to 0 accepts only a
    // zero of either sign and counts anything else as infinitely wrong.
    if (nearest == 0.0) {
        return y == 0.0 ? 0.0 : INF;
    }
    int e = 0;
    std::frexp(nearest, &e); // nearest = m 2^e with m in [0.5, 1)
    // For an exact value of 1.0, frexp gives m = 0.5 and e = 1, so one unit is 2^-52, the spacing
    // of doubles just above 1. The difference is taken from the unrounded reference, so even a
    // correctly rounded y can read up to 0.5.
    const long double ulp = std::ldexp(1.0L, e - 53);
    return static_cast<double>(std::fabs(static_cast<long double>(y) - exact) / ulp);
}

// One function, its long double reference and the interval to sample. The bound is relative, in
// units of the last place, so it asks the same of results of very different size.
struct Sweep {
    const char* name;
    PairFn fn;
    std::function<long double(long double)> exact;
    double lo;
    double hi;
    bool logarithmic; // sample log-uniformly (positive ranges)
    double bound_ulps;
};

double worst_error(const Sweep& s, int points) {
    // The fixed seed gives each sweep the same sequence of t on every run, so a failure can be
    // reproduced.
    std::mt19937_64 gen(1234);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double worst = 0.0;
    for (int i = 0; i < points; i += 2) {
        double x[2];
        for (double& v : x) {
            const double t = u(gen);
            // Equal steps in the logarithm give each octave the same share of points: from 2^-1000
            // to 2^1000, t = 0.5 lands near 1, where uniform sampling would leave almost
            // everything within a few octaves of the top. Both ends must be above 0 for this.
            v = s.logarithmic ? std::exp(std::log(s.lo) + t * (std::log(s.hi) - std::log(s.lo)))
                              : s.lo + t * (s.hi - s.lo);
        }
        const __m128d y = s.fn(_mm_set_pd(x[1], x[0]));
        for (int k = 0; k < 2; ++k) {
            // The reference is evaluated at the double the lane received, so rounding made while
            // choosing x never counts as error of the function.
            const double e = ulps(lane(y, k), s.exact(static_cast<long double>(x[k])));
            if (e > worst) {
                worst = e;
            }
        }
    }
    return worst;
}

TEST(LaneMath, ErrorsStayWithinTheDocumentedBounds) {
    // The exp sweep stops at ±700, where results near 1e304 and 1e-304 are still normal doubles.
    // The decibel sweep starts just above 1e-12; that value and smaller ones are compared with the
    // scalar function in a separate test.
    const Sweep sweeps[] = {
        {"exp near 0", dsp::exp_pair, [](long double x) { return std::exp(x); }, -1.0, 1.0, false,
         1.0},
        {"exp wide", dsp::exp_pair, [](long double x) { return std::exp(x); }, -700.0, 700.0, false,
         1.0},
        {"log near 1", dsp::log_pair, [](long double x) { return std::log(x); }, 0.5, 2.0, true,
         1.5},
        {"log wide", dsp::log_pair, [](long double x) { return std::log(x); }, 0x1p-1000, 0x1p1000,
         true, 1.5},
        {"dB of powers", dsp::power_to_db_pair, [](long double p) { return 10.0L * std::log10(p); },
         1.01e-12, 1e15, true, 2.0},
        {"tanh small", dsp::tanh_pair, [](long double x) { return std::tanh(x); }, 1e-9, 0.5, true,
         3.0},
        {"tanh", dsp::tanh_pair, [](long double x) { return std::tanh(x); }, -25.0, 25.0, false,
         3.0},
    };
    for (const Sweep& s : sweeps) {
        SCOPED_TRACE(s.name);
        EXPECT_LE(worst_error(s, 200000), s.bound_ulps);
    }
}

TEST(LaneMath, NearOneTheLogarithmsAreAbsolutelyTight) {
    // Relative bounds mean little where the answer passes through 0: there the bound is absolute.
    for (double x = 0.999; x <= 1.001; x += 1.37e-6) {
        const __m128d v = _mm_set1_pd(x);
        // At x = 0.999 the logarithm is about -0.001 and its last place is 2^-62, so 2^-53 allows
        // 512 units there, yet it is only half a unit of 1.0. The subtraction runs in long double
        // and adds no double rounding.
        EXPECT_LE(std::fabs(lane(dsp::log_pair(v), 0) - std::log(static_cast<long double>(x))),
                  0x1p-53);
        EXPECT_LE(std::fabs(lane(dsp::power_to_db_pair(v), 0) -
                            10.0L * std::log10(static_cast<long double>(x))),
                  2e-15);
    }
}

TEST(LaneMath, OutsideTheirRangesTheLanesAnswerWhatTheLibraryAnswers) {
    struct Case {
        const char* name;
        PairFn fn;
        std::function<double(double)> library;
        double x;
    };
    // exp(710) is above the largest double and exp(-750) below the smallest subnormal, so the
    // library gives infinity and 0. Both signs of zero are listed for tanh because the sign of the
    // result is checked too.
    const Case cases[] = {
        {"exp overflow", dsp::exp_pair, [](double x) { return std::exp(x); }, 710.0},
        {"exp underflow", dsp::exp_pair, [](double x) { return std::exp(x); }, -750.0},
        {"exp inf", dsp::exp_pair, [](double x) { return std::exp(x); }, INF},
        {"exp -inf", dsp::exp_pair, [](double x) { return std::exp(x); }, -INF},
        {"log 0", dsp::log_pair, [](double x) { return std::log(x); }, 0.0},
        {"log negative", dsp::log_pair, [](double x) { return std::log(x); }, -2.0},
        {"log huge", dsp::log_pair, [](double x) { return std::log(x); }, 1e305},
        {"log inf", dsp::log_pair, [](double x) { return std::log(x); }, INF},
        {"dB inf", dsp::power_to_db_pair, [](double x) { return 10.0 * std::log10(x); }, INF},
        {"dB huge", dsp::power_to_db_pair, [](double x) { return 10.0 * std::log10(x); }, 1e305},
        {"tanh inf", dsp::tanh_pair, [](double x) { return std::tanh(x); }, INF},
        {"tanh -inf", dsp::tanh_pair, [](double x) { return std::tanh(x); }, -INF},
        {"tanh 30", dsp::tanh_pair, [](double x) { return std::tanh(x); }, 30.0},
        {"tanh -23", dsp::tanh_pair, [](double x) { return std::tanh(x); }, -23.0},
        {"tanh 0", dsp::tanh_pair, [](double x) { return std::tanh(x); }, 0.0},
        {"tanh -0", dsp::tanh_pair, [](double x) { return std::tanh(x); }, -0.0},
        {"exp 0", dsp::exp_pair, [](double x) { return std::exp(x); }, 0.0},
        {"log 1", dsp::log_pair, [](double x) { return std::log(x); }, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case sits in lane 0 beside an ordinary 0.5, which all four functions accept, so one
        // exceptional lane must be enough to get the library's answer.
        const double y = lane(c.fn(_mm_set_pd(0.5, c.x)), 0);
        const double want = c.library(c.x);
        // NaN compares unequal to itself, so it needs its own check.
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(y));
        } else {
            EXPECT_EQ(y, want);
            // -0.0 == 0.0 holds, so equality alone would let tanh(-0.0) lose its sign.
            EXPECT_EQ(std::signbit(y), std::signbit(want));
        }
    }
    // The decibel function is absent here because its NaN case is compared with power_to_db below,
    // by an equality that can hold only if the answer is a number.
    for (PairFn fn : {dsp::exp_pair, dsp::log_pair, dsp::tanh_pair}) {
        EXPECT_TRUE(std::isnan(lane(fn(_mm_set_pd(0.5, NaN)), 0)));
    }
}

TEST(LaneMath, DecibelsFollowPowerToDbAtTheFloor) {
    for (double p : {0.0, -1.0, 1e-12, 5e-13, NaN, -INF}) {
        EXPECT_EQ(lane(dsp::power_to_db_pair(_mm_set1_pd(p)), 1), dsp::power_to_db(p)) << p;
    }
    EXPECT_EQ(lane(dsp::power_to_db_pair(_mm_set1_pd(1.0)), 0), 0.0);
    // The tolerance is just under three units in the last place of 20.
    EXPECT_NEAR(lane(dsp::power_to_db_pair(_mm_set1_pd(100.0)), 0), 20.0, 1e-14);
}

// The small-argument exp skips the table only where both lanes reduce to it with k = 0: it must
// give exp_pair's bits everywhere, on both sides of that boundary (|x| near ln 2 / 64) and with
// one lane inside it and one outside.
TEST(LaneMath, SmallArgumentExpGivesExpPairBitForBit) {
    // Comparing bit patterns tells -0.0 from 0.0, which EXPECT_EQ on doubles would not. For NaN
    // only its presence must agree, not its payload.
    const auto same = [](__m128d x) {
        const __m128d a = dsp::exp_pair_small(x);
        const __m128d b = dsp::exp_pair(x);
        for (int k = 0; k < 2; ++k) {
            const double ya = lane(a, k);
            const double yb = lane(b, k);
            if (std::isnan(yb)) {
                EXPECT_TRUE(std::isnan(ya));
            } else {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(ya), std::bit_cast<std::uint64_t>(yb))
                    << std::hexfloat << lane(x, k);
            }
        }
    };
    // About 0.01083. The near values reach 1.5 times as far, so roughly a third of them fall
    // outside the boundary, while the tiny ones stay well inside.
    const double boundary = std::log(2.0) / 64.0;
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> near(-1.5 * boundary, 1.5 * boundary);
    std::uniform_real_distribution<double> tiny(-1e-4, 1e-4);
    for (int i = 0; i < 200000; ++i) {
        // This pair mixes a lane that may lie outside with one that is inside; the next call puts
        // both inside.
        same(_mm_set_pd(near(gen), tiny(gen)));
        same(_mm_set1_pd(tiny(gen)));
    }
    for (double x : {boundary, -boundary, std::nextafter(boundary, 0.0),
                     std::nextafter(-boundary, 0.0), 0.0, -0.0, 1e-300, -3.0, 700.0, NaN, -INF}) {
        // 1e-5 is inside the boundary, so each value is tried as the high lane, as the low lane
        // and in both at once.
        same(_mm_set_pd(x, 1e-5));
        same(_mm_set_pd(1e-5, x));
        same(_mm_set1_pd(x));
    }
}

TEST(LaneMath, EachLaneDependsOnlyOnItsOwnArgument) {
    // -2.5 makes log_pair return NaN, which is why the comparison below has a NaN branch.
    const double xs[] = {0.3, -2.5, 17.0, 1e-7, 650.0};
    const double others[] = {0.0, NaN, INF, -800.0, 1e300, 0.7};
    for (PairFn fn : {dsp::exp_pair, dsp::log_pair, dsp::power_to_db_pair, dsp::tanh_pair}) {
        for (double x : xs) {
            // The baseline has x in both lanes; the neighbours then bring in NaN, infinity,
            // overflow and underflow, and the result must stay equal to it in either position.
            const double alone = lane(fn(_mm_set1_pd(x)), 0);
            for (double other : others) {
                const double first = lane(fn(_mm_set_pd(other, x)), 0);
                const double second = lane(fn(_mm_set_pd(x, other)), 1);
                if (std::isnan(alone)) {
                    EXPECT_TRUE(std::isnan(first) && std::isnan(second));
                } else {
                    EXPECT_EQ(first, alone);
                    EXPECT_EQ(second, alone);
                }
            }
        }
    }
}

TEST(LaneMath, RoundingHalfAwayMatchesTheScalarRule) {
    // Adding 0.5 to this value rounds up to 1.0 in double, so a plain floor(x + 0.5) would give 1
    // for a number below one half.
    const double largest_below_half = 0.49999999999999994;
    // 2.5 separates the rules: half away from zero gives 3, half to even gives 2. From 2^51 up to
    // 2^52 doubles are 0.5 apart, so 2^52 - 0.5 is the last with a fraction; from 2^52 on every
    // double is an integer.
    const double xs[] = {0.0,
                         largest_below_half,
                         0.5,
                         1.0,
                         1.5,
                         2.5,
                         3.4999999999999996,
                         std::nextafter(2.5, 0.0),
                         1234567.5,
                         0x1p51 + 0.5,
                         0x1p52 - 0.5,
                         0x1p52 - 1.0,
                         0x1p52};
    for (double x : xs) {
        const __m128d y = dsp::round_half_away_pair(_mm_set_pd(x, 7.5));
        EXPECT_EQ(lane(y, 1), veska::round_half_away(x)) << std::hexfloat << x;
        EXPECT_EQ(lane(y, 0), 8.0);
    }
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> dist(0.0, 1e7);
    for (int i = 0; i < 100000; ++i) {
        // Every other value an exact half, where the two roundings part.
        const double x = i % 2 == 0 ? dist(gen) : std::floor(dist(gen)) + 0.5;
        // ASSERT stops at the first mismatch instead of reporting up to 100000 of them.
        ASSERT_EQ(lane(dsp::round_half_away_pair(_mm_set1_pd(x)), 0), veska::round_half_away(x))
            << std::hexfloat << x;
    }
}

TEST(LaneMath, TanhIsOddAndMonotone) {
    // -1 is the lower limit of tanh, so the first comparison holds for any valid result.
    double previous = -1.0;
    for (double x = -30.0; x <= 30.0; x += 0.01237) {
        const double y = lane(dsp::tanh_pair(_mm_set1_pd(x)), 0);
        // Exact equality, with no tolerance: a negated argument must give the same magnitude to
        // the last bit.
        EXPECT_EQ(y, -lane(dsp::tanh_pair(_mm_set1_pd(-x)), 0));
        // Equality is allowed because tanh rounds to exactly -1 or 1 in double well before ±30, so
        // neighbouring points there share one value.
        EXPECT_GE(y, previous);
        EXPECT_LE(std::fabs(y), 1.0);
        previous = y;
    }
}

} // namespace
