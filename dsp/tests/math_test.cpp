// The small numeric helpers: NaN handling and the edges the engine relies on.
#include "dsp/math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

TEST(DspMath, ClampIgnoresNaNBoundsAndMapsNaNToTheLowBound) {
    EXPECT_EQ(dsp::clamp(5.0, 0.0, 1.0), 1.0);
    EXPECT_EQ(dsp::clamp(-5.0, 0.0, 1.0), 0.0);
    EXPECT_EQ(dsp::clamp(0.25, 0.0, 1.0), 0.25);
    // NaN fails both x < lo and x > hi, so a clamp built on those tests alone would let it
    // through. Here it must come out as the low bound.
    EXPECT_EQ(dsp::clamp(NaN, 20.0, 20000.0), 20.0);
    EXPECT_EQ(dsp::clamp(INF, 20.0, 20000.0), 20000.0);
    // The NaN low bound is ignored while the high bound still applies, so 3.0 becomes 2.0.
    EXPECT_EQ(dsp::clamp(3.0, NaN, 2.0), 2.0);
}

TEST(DspMath, SignOfFollowsTheSignBit) {
    EXPECT_EQ(dsp::sign_of(2.0), 1.0);
    EXPECT_EQ(dsp::sign_of(0.0), 1.0);
    // -0.0 < 0.0 is false, so a comparison with zero could not give -1 here. The same goes for the
    // negated NaN below, where unary minus flips the sign bit.
    EXPECT_EQ(dsp::sign_of(-0.0), -1.0);
    EXPECT_EQ(dsp::sign_of(-INF), -1.0);
    EXPECT_EQ(dsp::sign_of(-NaN), -1.0);
}

TEST(DspMath, DecibelConversions) {
    EXPECT_EQ(dsp::db_to_gain(0.0), 1.0);
    // Gains are amplitudes, with 20 dB to a factor of ten, so one half is -6.02 dB. power_to_db
    // works on powers, with 10 dB to a factor of ten, which makes 0.001 come out as -30.
    EXPECT_NEAR(dsp::db_to_gain(-6.020599913279624), 0.5, 1e-15);
    EXPECT_NEAR(dsp::db_to_gain(20.0), 10.0, 1e-13);
    EXPECT_EQ(dsp::power_to_db(1.0), 0.0);
    EXPECT_NEAR(dsp::power_to_db(0.001), -30.0, 1e-12);
    EXPECT_EQ(dsp::power_to_db(1e-12), -120.0); // at the floor
    EXPECT_EQ(dsp::power_to_db(0.0), -120.0);
    EXPECT_EQ(dsp::power_to_db(-1.0), -120.0);
    EXPECT_EQ(dsp::power_to_db(NaN), -120.0);
    EXPECT_GT(dsp::power_to_db(1.0000001e-12), -120.0);
}

TEST(DspMath, TimeConstantCoefficient) {
    // After one time constant a step has covered 1 - 1/e.
    const double k = dsp::time_constant_coefficient(0.01, 48000.0);
    double y = 0.0;
    for (int n = 0; n < 480; ++n) {
        // The distance to 1 shrinks by k in each step, so y ends at 1 - k^480. The 480 steps are
        // 0.01 s at 48000 Hz, one time constant.
        y = 1.0 + k * (y - 1.0);
    }
    EXPECT_NEAR(y, 1.0 - std::exp(-1.0), 1e-12);
    // A coefficient of 0 makes the recursion above reach its target in one step, which is the
    // answer for times that are zero, negative or NaN.
    EXPECT_EQ(dsp::time_constant_coefficient(0.0, 48000.0), 0.0);
    EXPECT_EQ(dsp::time_constant_coefficient(-1.0, 48000.0), 0.0);
    EXPECT_EQ(dsp::time_constant_coefficient(NaN, 48000.0), 0.0);
}

TEST(DspMath, IntegerHelpers) {
    EXPECT_EQ(dsp::nearest_u64(2.5), 3u);
    // Converting a negative, NaN or too large double straight to an unsigned integer is undefined
    // in C++. The helper must give 0 for the first two and the maximum for 1e30, which is beyond
    // 2^64.
    EXPECT_EQ(dsp::nearest_u64(-2.5), 0u);
    EXPECT_EQ(dsp::nearest_u64(NaN), 0u);
    EXPECT_EQ(dsp::nearest_u64(1e30), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(dsp::nearest_u64(3527.9999), 3528u);

    EXPECT_EQ(dsp::next_power_of_two(0), 1u);
    EXPECT_EQ(dsp::next_power_of_two(1), 1u);
    EXPECT_EQ(dsp::next_power_of_two(1025), 2048u);
    // 2^63 is the largest power of two in 64 bits, so for arguments above it the result is smaller
    // than the argument.
    EXPECT_EQ(dsp::next_power_of_two(std::numeric_limits<std::uint64_t>::max()),
              std::uint64_t{1} << 63);
    EXPECT_TRUE(dsp::is_power_of_two(64));
    EXPECT_FALSE(dsp::is_power_of_two(0));
    EXPECT_FALSE(dsp::is_power_of_two(96));

    // The stages are the whole part of log2 of the factor, with 0 treated like 1: a factor of 3
    // gives one stage and 64 = 2^6 gives six.
    const std::uint32_t stages[] = {0, 0, 1, 1, 2};
    for (std::uint64_t f = 0; f < 5; ++f) {
        EXPECT_EQ(dsp::oversampling_stages(f), stages[f]) << f;
    }
    EXPECT_EQ(dsp::oversampling_stages(64), 6u);
}

} // namespace
