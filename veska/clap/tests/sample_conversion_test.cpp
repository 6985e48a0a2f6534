// The output conversion's contract, value by value: below the smallest normal of the host's type
// a sample becomes 0, anything else is narrowed or kept as the engine made it. The rest of the
// process callback is in the end-to-end tests.
#include "veska/clap/sample_conversion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Float = std::numeric_limits<float>;
using Double = std::numeric_limits<double>;

TEST(SampleConversion, NarrowingGivesZeroWhereTheFloatWouldBeSubnormal) {
    struct Case {
        double in;
        float out;
    };
    const Case cases[] = {
        {Float::min(), Float::min()},
        {-Float::min(), -Float::min()},
        {Float::min() * (1.0 - 0x1p-30), Float::min()}, // rounds up to the smallest normal
        {Float::min() * 0.75, 0.0f},
        {-1e-39, 0.0f},
        {Float::denorm_min(), 0.0f},
        {Double::denorm_min(), 0.0f}, // a subnormal double
        {0.3, 0.3f},
        {-1e30, -1e30f},
        {Double::infinity(), Float::infinity()},
    };
    std::vector<double> in;
    for (const Case& c : cases) {
        in.push_back(c.in);
    }
    in.push_back(Double::quiet_NaN());
    std::vector<float> out(in.size(), 9.0f);
    {
        const veska::DenormalGuard flushing;
        veska::narrow_to_float(flushing, in, out.data());
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].in);
        EXPECT_EQ(out[i], cases[i].out);
    }
    EXPECT_TRUE(std::isnan(out.back()));
}

TEST(SampleConversion, FlushingZeroesOnlySubnormalDoubles) {
    struct Case {
        double in;
        double out;
    };
    const Case cases[] = {
        {Double::min(), Double::min()},
        {-Double::min(), -Double::min()},
        {Double::min() / 2, 0.0},
        {-Double::denorm_min(), 0.0},
        {Float::min() / 2, Float::min() / 2}, // subnormal as a float, not as a double
        {0.3, 0.3},
        {-Double::infinity(), -Double::infinity()},
    };
    std::vector<double> samples;
    for (const Case& c : cases) {
        samples.push_back(c.in);
    }
    {
        const veska::DenormalGuard flushing;
        veska::flush_subnormals(flushing, samples);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].in);
        EXPECT_EQ(samples[i], cases[i].out);
        EXPECT_NE(std::fpclassify(samples[i]), FP_SUBNORMAL);
    }
}

} // namespace
